// Operations on the haplotype frequency table freq: validation, rescaling
// around held entries, saving and restoring, and the diagnostic dump.
#pragma once

#include "run/analysis_state.h"
#include "run/output_sink.h"

namespace qdl {

// 1 when every entry of freq lies in [0, 1] and the table sums into
// [0.999999, 1.000001], else 0 after writing a line for each bad entry and
// for a bad total. A NaN entry or total fails. Never stops the run.
[[nodiscard]] int check_freq(const AnalysisState& state, OutputSink& out);

// Multiplies every entry whose code is neither held_code_1 nor held_code_2 by
// one factor so that freq sums to 1 again. Stops the run when the held total
// or the variable total lies outside [0, 1]. Returns false, changing
// nothing, when there is nothing to rescale (every entry not held is 0 while
// the held entries sum below 1); true otherwise.
[[nodiscard]] bool normalise_freqs(AnalysisState& state, int held_code_1, int held_code_2,
                                   OutputSink& out);

// Direction 0 copies freq into freq_backup, 1 copies it back; any other
// direction stops the run.
void backup_freqs(AnalysisState& state, int direction, OutputSink& out);

// Writes freq and its total between two rules of asterisks.
void dump_diagnoses(const AnalysisState& state, OutputSink& out);

}  // namespace qdl
