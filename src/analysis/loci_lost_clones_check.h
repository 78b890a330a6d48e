// Whether the analysis of loci can follow the clones that the detection
// rule loses, and the refusal, saying what would fit, when it cannot.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// Reads lose_minority_clones, detection_limit and max_clones. Returns when
// no clone is lost at any number of clones up to max_clones, so that the
// closed formula is exact. Otherwise writes the refusal and stops the run:
// beyond the track pass's cost guard over `loci` loci it names the most
// loci at this limit, the highest limit for these loci and the max_clones
// at which nothing is lost; within it, what would run instead.
void refuse_lost_clones_beyond_reach(const AnalysisParameters& p, int loci, OutputSink& out);

}  // namespace qdl
