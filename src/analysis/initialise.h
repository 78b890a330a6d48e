// Initialise: the clean start of every replicate.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "core/settings.h"

namespace qdl {

// Resets `tables`, marks the haplotypes of the model for data_type in
// haplotype_allowed, draws random starting frequencies into freq, sets
// NB_mean 0.3 and NB_disp 3.2 (in the convergence check with MOI unknown,
// NB_mean log-uniform on [0.1, 10) and NB_disp on [0.1, 20) instead, drawn
// after the frequencies), checks the numeric conventions the likelihood
// relies on, fills Ln_factorial and checks 1001 draws of the random source.
// Stops the run on a data_type outside 1..4 and on any failed check.
void Initialise(const Settings& settings, ReplicateTables& tables, RandomSource& random,
                OutputSink& out);

// Marks haplotype_allowed with the haplotypes in the model.
void set_haplotype_allowed(ReplicateTables& tables, const HaplotypeArray<bool>& in_model);

// Marks haplotype_allowed for `data_type`; false when data_type is not 1..4.
[[nodiscard]] bool set_haplotype_allowed(ReplicateTables& tables, int data_type);

// Ln_factorial[n] = ln(n!) for n = 0..5000, summed upwards from ln(1) = 0;
// the data file reader lengthens it when more samples are kept.
void fill_Ln_factorial(ReplicateTables& tables);

}  // namespace qdl
