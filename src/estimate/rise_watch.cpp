/*
 * Passes the wrapped objective's log-likelihood through, throwing EstimateRose at the current
 * point once it exceeds best_LnL plus kMargin.
 */
#include "estimate/rise_watch.h"

namespace qdl {

double RiseWatch::evaluate(AnalysisState& state, OutputSink& out) {
  const double LL = inner_.evaluate(state, out);
  const ReplicateTables& t = state.tables;
  if (LL > t.best_LnL + kMargin) throw EstimateRose{t.freq, t.NB_mean, t.NB_disp, LL};
  return LL;
}

}  // namespace qdl
