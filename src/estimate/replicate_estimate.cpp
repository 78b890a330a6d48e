// estimate_replicate: the estimating climb and the estimates it leaves for
// the report and the limit searches.
#include "estimate/replicate_estimate.h"

#include "estimate/hillclimb.h"

namespace qdl {

void estimate_replicate(AnalysisState& state, OutputSink& out) {
  CalcLnLObjective objective;
  estimate_replicate(objective, state, out);
}

void estimate_replicate(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out) {
  const AnalysisParameters& p = state.params;
  ReplicateTables& t = state.tables;
  t.precision_levels = p.ML_precision;
  t.best_LnL = hillclimb(objective, state, 9, 9, 9, 0.0, out);
  t.precision_levels = p.CI_precision;
  for (const Haplotype& h : kHaplotypes) entry(t.haplotype_CI, h)[kBest] = entry(t.freq, h);
  if (clone_distribution_fitted(p)) {
    t.NB_mean_CI[kBest] = t.NB_mean;
    t.NB_disp_CI[kBest] = t.NB_disp;
  }
}

}  // namespace qdl
