// The last step of every maximisation: the climb's point refined by a
// local optimiser, so that an estimate or a profile point is the top of
// its likelihood surface and not where the climb's steps ran out.
#pragma once

#include "core/analysis_state.h"
#include "core/hold.h"
#include "core/output_sink.h"
#include "estimate/objective.h"

namespace qdl {

// Refines the current point, with the parameter named by `hold` held, by
// BOBYQA in
// coordinates free of bounds: the log-ratios of the free frequencies to the
// largest, log NB_mean and log NB_disp (at most log 20). `reached` is the
// log-likelihood of the current point. Leaves the better of the two points
// and returns its log-likelihood; stops refining as soon as a value lies
// above `threshold`. Writes nothing.
double polish(LikelihoodObjective& objective, AnalysisState& state, Hold hold, double reached,
              double threshold, OutputSink& out);

// hillclimb with the parameter named by `hold` held, then, unless
// the climb already rose above `threshold`, polish: the maximisation that
// every estimate and every profile point of the limit searches uses.
double climb_to_maximum(LikelihoodObjective& objective, AnalysisState& state, Hold hold,
                        double threshold, OutputSink& out);

}  // namespace qdl
