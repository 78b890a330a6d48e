// The coordinate hill-climb over the haplotype frequencies and, for unknown
// MOI, NB_mean and NB_disp.
#pragma once

#include "core/analysis_state.h"
#include "core/hold.h"
#include "core/output_sink.h"
#include "estimate/objective.h"

namespace qdl {

// Maximises calc_LnL with the parameter named by `hold` held, over
// precision_levels levels. Returns the best log-likelihood, leaving the
// parameters that gave it; returns at once, without undoing the move, the
// first log-likelihood above `threshold`. Stops the run on a frequency table
// that fails its checks.
double hillclimb(AnalysisState& state, Hold hold, double threshold, OutputSink& out);

// The same climb on any objective.
double hillclimb(LikelihoodObjective& objective, AnalysisState& state, Hold hold, double threshold,
                 OutputSink& out);

}  // namespace qdl
