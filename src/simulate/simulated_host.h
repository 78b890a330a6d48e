// One simulated infected host: the haplotypes of its clones, the genotype
// its blood sample shows, and the count of that sample into observed.
#pragma once

#include <array>

#include "core/analysis_state.h"
#include "core/detection_rule.h"
#include "core/output_sink.h"
#include "core/random_source.h"

namespace qdl {

// Genotype codes of a blood sample at codons 1, 2 and 3.
using SampleCodes = std::array<int, 3>;

// Draws the haplotype of each of `clones` clones from freq (one draw per
// clone), adds 1 per clone to its haplotype's true_freq entry (a count, not
// yet a share) and counts the host's blood sample into observed as a field
// sample with an MOI of `clones` is counted. With partly known MOI one more
// draw decides whether the sample's MOI is measured, with probability
// measured_moi_share; a sample without it is counted as one without an MOI.
// Stops the run when a draw lies above the cumulative freq.
void simulate_host(AnalysisState& state, int clones, RandomSource& random, OutputSink& out);

}  // namespace qdl
