// Profile-likelihood confidence limits of the haplotype frequencies and of
// the clone distribution's parameters.
#pragma once

#include <functional>

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "estimate/objective.h"

namespace qdl {

// Fills the lower and upper limits of haplotype_CI and, for unknown MOI, of
// NB_mean_CI and NB_disp_CI, with NB_disp_at_lower_mean and
// NB_disp_at_upper_mean. Restores freq to the estimates after each
// haplotype; leaves NB_mean and NB_disp where the last climb left them.
void find_CI(AnalysisState& state, OutputSink& out);

// The same search on any objective.
void find_CI(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out);

// find_CI, watched: when a log-likelihood of the searches lies above
// best_LnL by more than 1e-6, the estimate was not the maximum. The search
// then moves to that point, polishes it, makes it the estimate (best_LnL,
// the best entries of haplotype_CI, NB_mean_CI and NB_disp_CI), writes the
// line saying by how much the maximum rose, calls `estimate_moved` to
// report the new estimate, and searches the limits again from there.
void find_CI_from_maximum(AnalysisState& state, OutputSink& out,
                          const std::function<void()>& estimate_moved);

// The same search on any objective.
void find_CI_from_maximum(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out,
                          const std::function<void()>& estimate_moved);

// Copies freq, NB_mean and NB_disp into the best entries of haplotype_CI,
// NB_mean_CI and NB_disp_CI (the last two only for unknown MOI).
void record_estimates(AnalysisState& state);

}  // namespace qdl
