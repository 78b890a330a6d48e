// The model's class probabilities: for each number of clones n, the
// probability that a sample of n clones shows each genotype class, worked
// out by enumerating every clone composition.
#pragma once

#include <array>

#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"

namespace qdl {

// prob[s1][s2][s3][n]: the probability that a sample carrying exactly n
// clones shows codon states (s1, s2, s3); slots 1..max_clones are used.
using ClassProbabilities = GenotypeArray<std::array<double, kMoiSlots>>;

// The state a codon shows (0 wildtype, 1 mixed, 2 mutant) when `mutants` of
// `clones` clones carry its mutant form. With lose_minority_clones 'y' a
// form carried by a proportion of clones strictly below detection_limit is
// missed; otherwise any clone of a form makes it seen.
int codon_state(int mutants, int clones, char lose_minority_clones, double detection_limit);

// Fills prob for n = 1..max_clones from freq, lose_minority_clones,
// detection_limit and Ln_factorial, by summing the multinomial probability
// of every composition of n clones over the eight haplotypes into the class
// it shows; every other slot is set to 0. This is the reference definition
// of the model. Stops the run, with the composition and the frequencies, on
// a composition probability outside [0, 1]. Requires 0 <= max_clones <= 20.
void enumerate_class_probabilities(const AnalysisState& state, ClassProbabilities& prob,
                                   OutputSink& out);

}  // namespace qdl
