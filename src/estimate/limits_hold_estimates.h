// The rule that every reported estimate lies inside its own 95% limits.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// After find_CI: each haplotype frequency of the model and, for unknown MOI,
// NB_mean (and NB_disp for the negative binomial) must satisfy
// lower <= best <= upper. The estimate is the maximum of the likelihood, so
// it lies inside every profile-likelihood region; limits that leave it out
// come from a search that went wrong, and reporting them would publish a
// wrong interval. Such limits stop the run with a line naming the parameter.
void check_limits_hold_estimates(const AnalysisState& state, OutputSink& out);

}  // namespace qdl
