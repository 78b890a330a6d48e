// Profile-likelihood limits of NB_mean and NB_disp, the second half of
// find_CI for samples of unknown MOI.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "estimate/objective.h"

namespace qdl {

// Mean numbers of clones above 5 occur where transmission is high: the
// ceiling of the upper NB_mean search doubles up to this value.
inline constexpr double kMeanCeilingLimit = 100.0;
// The lower end of the NB_disp bracket. A dispersal of 0 puts every host
// at no clone at all, and the searches never try it.
inline constexpr double kDispFloor = 1e-6;

// Fills the limits of NB_mean_CI, NB_disp_at_lower_mean and
// NB_disp_at_upper_mean and, for distribution_type 0, the limits of
// NB_disp_CI and of conditional_mean_CI. Each limit is the last trial value
// of its bisection, or its bracket's end when the profile never leaves the
// region there. When the profile at the top of NB_mean's bracket still lies
// inside the region, the bracket is doubled up to a mean of 100, with a
// warning; if the profile is inside there too, NB_mean_upper_beyond_search
// is set and the upper entry is no limit.
void find_clone_distribution_limits(LikelihoodObjective& objective, AnalysisState& state,
                                    OutputSink& out);

}  // namespace qdl
