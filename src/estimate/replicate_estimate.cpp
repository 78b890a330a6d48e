// estimate_replicate: the estimating climb and the estimates it leaves for
// the report and the limit searches.
#include "estimate/replicate_estimate.h"

#include "estimate/confidence_limits.h"
#include "estimate/polish.h"

namespace qdl {

void estimate_replicate(AnalysisState& state, OutputSink& out) {
  CalcLnLObjective objective;
  estimate_replicate(objective, state, out);
}

void estimate_replicate(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out) {
  const AnalysisParameters& p = state.params;
  ReplicateTables& t = state.tables;
  t.precision_levels = p.ML_precision;
  t.best_LnL = climb_to_maximum(objective, state, Hold::nothing(), 0.0, out);
  t.precision_levels = p.CI_precision;
  record_estimates(state);
}

}  // namespace qdl
