// The model's class probabilities: for each number of clones n, the
// probability that a sample of n clones shows each genotype class, worked
// out by enumerating every clone composition.
#pragma once

#include <array>

#include "core/analysis_state.h"
#include "core/detection_rule.h"
#include "core/output_sink.h"

namespace qdl {

// prob[s1][s2][s3][n]: the probability that a sample carrying exactly n
// clones shows codon states (s1, s2, s3); slots 1..max_clones are used.
using ClassProbabilities = GenotypeArray<std::array<double, kMoiSlots>>;

// Fills prob for n = 1..max_clones from freq, lose_minority_clones,
// detection_limit and Ln_factorial, by summing the multinomial probability
// of every composition of n clones over the eight haplotypes into the class
// it shows; every other slot is set to 0. This is the reference definition
// of the model. Stops the run, with the composition and the frequencies, on
// a composition probability outside [0, 1]. Requires 0 <= max_clones <= 20.
void enumerate_class_probabilities(const AnalysisState& state, ClassProbabilities& prob,
                                   OutputSink& out);

}  // namespace qdl
