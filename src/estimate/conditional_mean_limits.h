// Profile-likelihood limits of the mean number of clones per infected host
// under the negative binomial: the conditional mean held at each trial
// value while the frequencies and the dispersal climb.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "estimate/objective.h"

namespace qdl {

// Fills the limits of conditional_mean_CI for distribution_type 0 from its
// best member, between 1 and max_clones. A trial value lies inside the 95%
// region when its profile log-likelihood exceeds best_LnL - CI_LnL_drop; a
// limit the profile never reaches is the end of its bracket. Writes no line
// of its own; leaves NB_mean, NB_disp and freq where the last climb ended.
void find_conditional_mean_limits(LikelihoodObjective& objective, AnalysisState& state,
                                  OutputSink& out);

}  // namespace qdl
