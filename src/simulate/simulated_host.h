// One simulated infected host: the haplotypes of its clones, the genotype
// its blood sample shows, and the count of that sample into observed.
#pragma once

#include <array>

#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"
#include "run/base/random_source.h"

namespace qdl {

// Genotype codes of a blood sample at codons 1, 2 and 3.
using SampleCodes = std::array<int, 3>;

// The genotype code of one codon in a host of `clones` clones of which
// `mutant_clones` carry the mutant form: 0 only wildtype seen, 1 both forms,
// 2 only mutant. With lose_minority_clones 'y' a form carried by a share of
// clones below detection_limit goes unseen; a share equal to the limit is
// still seen.
[[nodiscard]] int codon_state(int mutant_clones, int clones, const AnalysisParameters& params);

// Draws the haplotype of each of `clones` clones from freq (one draw per
// clone), adds 1 per clone to its haplotype's true_freq entry (a count, not
// yet a share) and counts the host's blood sample into observed as a field
// sample with an MOI of `clones` is counted. With partly known MOI one more
// draw decides whether the sample's MOI is measured, with probability
// measured_moi_share; a sample without it is counted as one without an MOI.
// Stops the run when a draw lies above the cumulative freq.
void simulate_host(AnalysisState& state, int clones, RandomSource& random, OutputSink& out);

}  // namespace qdl
