// Simulated data sets for the accuracy check.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "core/random_source.h"

namespace qdl {

// The shares of hosts carrying 1, 2, 3, ... clones that
// simulation_transmission_intensity `intensity` ('L' low, otherwise high)
// names: entry n for n clones, entry 0 unused, as many entries as the
// column has.
std::vector<double> transmission_clone_shares(char intensity);

// Draws generating frequencies into freq and simulates `number_of_records`
// infected hosts with clone numbers from the table of
// simulation_transmission_intensity, counting each host's blood-sample
// genotype into observed and the realised haplotype shares into true_freq.
// With partly known MOI it ends with the numbers of samples with and without
// a measured MOI. Stops the run when a draw cannot be placed.
void simulate_data(AnalysisState& state, int number_of_records, RandomSource& random,
                   OutputSink& out);

}  // namespace qdl
