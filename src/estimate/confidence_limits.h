// Profile-likelihood confidence limits of the haplotype frequencies and of
// the clone distribution's parameters.
#pragma once

#include "estimate/objective.h"
#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"

namespace qdl {

// Fills the lower and upper limits of haplotype_CI and, for unknown MOI, of
// NB_mean_CI and NB_disp_CI, with NB_disp_at_lower_mean and
// NB_disp_at_upper_mean. Restores freq to the estimates after each
// haplotype; leaves NB_mean and NB_disp where the last climb left them.
void find_CI(AnalysisState& state, OutputSink& out);

// The same search on any objective.
void find_CI(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out);

}  // namespace qdl
