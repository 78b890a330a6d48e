// Fitting the Poisson, the negative binomial with dispersal 20 and the
// negative binomial to one data set, and weighing them against each other.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "estimate/estimates.h"

namespace qdl {

// Fits the three distributions of clones per infection to observed, each by
// the estimating hill-climb. The distribution_type of the parameters is not
// fitted again: its estimates and limits are taken from the analysis already
// in `state` (best_LnL, haplotype_CI, NB_mean_CI, NB_disp_CI). The other two start from those
// estimates; their limits are searched only when `limits_for_all`. The climbs and searches run on
// copies of the state and write their lines to `out`; `state` gains only their count of likelihood
// evaluations. Needs clonality_known 'n' or 'p'. Stops the run where a climb or a limit search
// would.
DistributionComparison compare_distributions(AnalysisState& state, bool limits_for_all,
                                             OutputSink& out);

// Fills in the AIC of each fit, the differences, the Akaike weights, the
// supported distribution with its strength, and the likelihood-ratio test of
// the negative binomial against the Poisson, from max_LnL and
// free_parameters of the three fits.
void weigh_distributions(DistributionComparison& comparison);

// P(T >= statistic) for T an equal mixture of chi-square with 0 and with 1
// degree of freedom: 1 at 0, else half the chi-square(1) tail.
double boundary_mixture_p_value(double statistic);

// The strength of support for a distribution whose AIC lies `delta_AIC`
// below that of the next best: below 2 weak, below 6 moderate, below 10
// strong, else very strong.
SupportStrength support_strength(double delta_AIC);

}  // namespace qdl
