// Helpers for the tests of the likelihood model: setting the frequency table
// in table order, NaN text of either sign, and class probabilities worked
// out a second way, sequence by sequence.
#pragma once

#include <array>
#include <string>

#include "model/class_probabilities.h"

namespace qdl::test {

// freq from eight values in table order [0][0][0], [0][0][1], ..., [1][1][1].
void set_freq(AnalysisState& state, const std::array<double, 8>& values);

// freq entry h of table order.
double freq_at(const AnalysisState& state, int h);

// The text with each printed NaN, whatever its sign and padding, shown as
// " nan": compare unsigned_nan(actual) with unsigned_nan(expected).
std::string unsigned_nan(const std::string& text);

// prob[s1][s2][s3][n] for n = 1..max_clones (max_clones at most 6), every
// other slot 0, by visiting every ordered sequence of the haplotypes of n
// clones (8^n of them): each has probability the product of their
// frequencies, and its class follows from the number of clones carrying the
// mutant form at each codon, with the detection rule written out afresh.
ClassProbabilities class_probabilities_by_sequences(const HaplotypeTable& freq, int max_clones,
                                                    char lose_minority_clones,
                                                    double detection_limit);

}  // namespace qdl::test
