// The observation table: counting samples into observed, its summary, and
// the log of its multinomial coefficient.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// The slot of observed that a sample of MOI `moi` is counted in: slot 1 when
// clonality_known is 'n'; when it is 'p', kUnknownMoiSlot for a sample
// without an MOI (99); else the slot `moi`.
[[nodiscard]] int observation_slot(const AnalysisParameters& params, int moi);

// Adds one sample with codes i1, i2, i3 and MOI `moi` to observed, in its
// observation_slot.
void count_observation(AnalysisState& state, int i1, int i2, int i3, int moi);

// The number of samples in one slot of observed.
[[nodiscard]] int slot_total(const ObservationTable& observed, int slot);

// Sums observed into n_field_records and total_clones, writes the summary
// (with the table by MOI for data_type 1) and the small-sample warning, and
// lengthens Ln_factorial to n_field_records when it is shorter.
void summarise_observations(AnalysisState& state, OutputSink& out);

// ln of the multinomial coefficient of observed: one multinomial over the 27
// classes of slot 1 for unknown MOI, one per MOI slot for known MOI; for
// partly known MOI one over the classes of the samples without an MOI plus
// one over the cells (class, MOI) of those with one. Writes its line; stops
// the run when clonality_known is not 'y', 'n' or 'p'.
double ln_multinomial_coefficient(const AnalysisState& state, OutputSink& out);

}  // namespace qdl
