// Profile-likelihood limits of NB_mean and NB_disp, the second half of
// find_CI for samples of unknown MOI.
#pragma once

#include "estimate/objective.h"
#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"

namespace qdl {

// Fills the limits of NB_mean_CI, NB_disp_at_lower_mean and
// NB_disp_at_upper_mean and, for distribution_type 0, the limits of
// NB_disp_CI and of conditional_mean_CI. Each limit is the last trial value
// of its bisection, or its bracket's end when the profile never leaves the
// region there. Stops the
// run when the profile at NB_mean 5.0 still lies inside the region.
void find_clone_distribution_limits(LikelihoodObjective& objective, AnalysisState& state,
                                    OutputSink& out);

}  // namespace qdl
