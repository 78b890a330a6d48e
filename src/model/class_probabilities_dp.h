// The model's class probabilities worked out exactly by adding clones one
// at a time, for the numbers of clones a log-likelihood needs.
#pragma once

#include <array>

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "model/class_probabilities.h"

namespace qdl {

// wanted[n] marks the numbers of clones n (1..max_clones) whose class
// probabilities are wanted; slot 0 and slots above max_clones are ignored.
using CloneNumberSet = std::array<bool, kMoiSlots>;

// Fills prob for every wanted n with the probabilities that
// enumerate_class_probabilities gives: both are sums of the same products
// of frequencies, only grouped differently, so they agree to rounding, and
// a class is exactly 0 just when no composition of n clones shows it. Every
// other slot is set to 0. Reads freq, max_clones, lose_minority_clones and
// detection_limit; allocates nothing (its workspace, about 175 kB, is on
// the stack). A table with a frequency outside [0, 1] (or NaN), or summing
// well above 1, is handed to the enumeration instead, which stops the run
// with its lines when a composition probability lies outside [0, 1].
void class_probabilities_by_adding_clones(const AnalysisState& state, const CloneNumberSet& wanted,
                                          ClassProbabilities& prob, OutputSink& out);

}  // namespace qdl
