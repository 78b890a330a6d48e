// The distribution of the number of clones per infected host, clone_freq,
// from NB_mean and NB_disp, and its report at the confidence limits.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// Probability of `count` clones under a negative binomial of mean temp_mean
// and dispersal temp_disp. Stops the run on a result outside [0, 1] or NaN.
double neg_binomial(int count, double temp_mean, double temp_disp, OutputSink& out);

// Fills clone_freq[0..max_clones] for distribution_type 0, 1 or 2, folds the
// mass above max_clones into the last class (warning when it exceeds 5%),
// and conditions on at least one clone. Stops the run on any value or total
// out of range.
void NBdistribution(AnalysisState& state, OutputSink& out);

// The clone distribution at the estimate: sets NB_mean and NB_disp to the
// best members of NB_mean_CI and NB_disp_CI, recomputes clone_freq there
// (NBdistribution, with its warnings and stops), keeps classes 1 to
// max_clones in fitted_clone_freq and their conditional_mean in the best
// member of conditional_mean_CI.
void fit_clone_distribution_at_estimate(AnalysisState& state, OutputSink& out);

// The mean number of clones per infected host: entries 1 to max_clones of
// clone_freq weighted by their number of clones, added in that order.
double conditional_mean(const AnalysisState& state);

// The mean number of clones per infected host under a negative binomial of
// mean m and dispersal k, cut at max_clones with the mass beyond it in the
// last class, worked out in the arithmetic that holds as k or m goes to 0.
// Writes nothing and never stops: for searches that only need the mean.
double neg_binomial_conditional_mean(double m, double k, int max_clones);

// Recomputes the distribution at the lower limit, the estimate and the upper
// limit of NB_mean (with the matching NB_disp), fills clone_freq_CI, and
// writes the report: the conditional mean at the estimate with the limits
// already in conditional_mean_CI, then the classes at the three points.
// Leaves NB_mean, NB_disp and clone_freq at the upper limit.
void report_clone_freq_at_CI(AnalysisState& state, OutputSink& out);

}  // namespace qdl
