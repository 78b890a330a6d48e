// The convergence and accuracy checks: per-replicate bookkeeping and the
// summaries written after the last replicate.
#include "simulate/self_checks.h"

#include <cassert>

namespace qdl {

// LnL_range keeps the largest maximum log-likelihood in [0] and the smallest in [1].
// estimate_range keeps the lowest estimate in [0] and the highest in [1], as the convergence
// summary prints them.
void update_convergence(AnalysisState& state, int replicate) {
  assert(replicate >= 1);
  const ReplicateTables& t = state.tables;
  SelfCheckRecords& c = state.checks;
  // Replicate 1 sets both ends of each range to its own value, so no range starts from stale
  // numbers.
  if (replicate == 1) {
    c.LnL_range = {t.best_LnL, t.best_LnL};
  } else {
    if (t.best_LnL > c.LnL_range[0]) c.LnL_range[0] = t.best_LnL;
    if (t.best_LnL < c.LnL_range[1]) c.LnL_range[1] = t.best_LnL;
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const double f = t.freq[i][j][k];
        auto& range = c.estimate_range[i][j][k];
        if (replicate == 1) {
          range = {f, f};
        } else {
          if (f < range[0]) range[0] = f;
          if (f > range[1]) range[1] = f;
        }
      }
}

void update_accuracy(AnalysisState& state, OutputSink& out) {
  // Reads the limits and true frequencies of the replicate just analysed. It is called after the
  // limit search that fills haplotype_CI.
  const ReplicateTables& t = state.tables;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const LimitTriple& ci = t.haplotype_CI[i][j][k];
        const double truth = t.true_freq[i][j][k];
        // Both limits belong to the interval: a haplotype outside the model
        // has limits 0 and true frequency 0, and is held.
        const bool inside = ci[kLower] <= truth && truth <= ci[kUpper];
        // CI_coverage counts, per haplotype, the replicates whose limits hold the true frequency;
        // it is turned into proportions only in the summary.
        if (inside) state.checks.CI_coverage[i][j][k] += 1.0;
        // Writes 1 or 0 for whether the true frequency lies inside the limits, together with the
        // best estimate and the true value.
        out.write(
            "for haplotype[%d][%d][%d] best estimate is %f true freq is %f and whether falls "
            "into CI is %d \n",
            i, j, k, ci[kBest], truth, inside ? 1 : 0);
      }
}

void write_convergence_summary(const AnalysisState& state, OutputSink& out) {
  const SelfCheckRecords& c = state.checks;
  out.write(
      "\n\nPrograme has run %d replicates to check it always converges on the same set of ML "
      "estimates\n",
      state.params.required_reps);
  out.write("irrespective of starting estimates of haplotype frequency\n");
  // The spread between these two shows whether replicates from different starting estimates
  // reached the same maximum.
  out.write("largest ML was %f lowest was %f\n", c.LnL_range[0], c.LnL_range[1]);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        out.write("lowest estimate of haplotype[%d][%d][%d] was %f highest was %f\n", i, j, k,
                  c.estimate_range[i][j][k][0], c.estimate_range[i][j][k][1]);
}

void write_accuracy_summary(const AnalysisState& state, OutputSink& out) {
  assert(state.params.required_reps >= 1);
  // The counts become proportions of required_reps; the assert keeps a count of zero replicates
  // out.
  const HaplotypeTable coverage = coverage_proportions(state.checks, state.params.required_reps);
  // Each line carries the same literal label without indices, so the lines can be told apart only
  // by the order of kHaplotypes.
  for (const Haplotype& h : kHaplotypes)
    out.write(
        "a proportion %f of true haplotype[ii1][ii2][ii3] frequencies falls within 95 percent "
        "CI\n",
        entry(coverage, h));
}

}  // namespace qdl
