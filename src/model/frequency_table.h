// Operations on the haplotype frequency table freq: validation, rescaling
// around held entries, saving and restoring, and the diagnostic dump.
#pragma once

#include "core/analysis_state.h"
#include "core/hold.h"
#include "core/output_sink.h"
#include "core/random_source.h"

namespace qdl {

// The sum of the eight entries of a frequency table, added in haplotype
// order.
double freq_total(const HaplotypeTable& freq);

// 1 when every entry of freq lies in [0, 1] and the table sums into
// [0.999999, 1.000001], else 0 after writing a line for each bad entry and
// for a bad total. A NaN entry or total fails. Never stops the run.
[[nodiscard]] int check_freq(const AnalysisState& state, OutputSink& out);

// Multiplies every entry other than the one `hold` holds and the one just
// `moved` by one factor so that freq sums to 1 again. Stops the run when the
// held total or the variable total lies below 0 or above 1 by more than
// rounding can take it; held entries summing to 1 or just above leave the others at 0.
// Returns false, changing nothing, when there is nothing to rescale (every
// entry not held is 0 while the held entries do not sum to exactly 1); true
// otherwise.
[[nodiscard]] bool normalise_freqs(AnalysisState& state, Hold hold, Haplotype moved,
                                   OutputSink& out);

// Direction 0 copies freq into freq_backup, 1 copies it back; any other
// direction stops the run.
void backup_freqs(AnalysisState& state, int direction, OutputSink& out);

// Draws eight fractions into freq in haplotype order, zeroes the haplotypes
// outside the model and divides every entry by the sum. All eight are drawn
// whatever the data_type; should every draw of the model be 0 all eight are
// drawn again rather than divided by zero. Returns the sum of the divided
// entries, for the caller's check.
double draw_model_frequencies(ReplicateTables& tables, RandomSource& random);

// Writes freq and its total between two rules of asterisks.
void dump_diagnoses(const AnalysisState& state, OutputSink& out);

}  // namespace qdl
