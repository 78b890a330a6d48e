// The log-likelihood of the observation table under the current haplotype
// frequencies and, when the MOI is unknown, the current clone distribution.
#pragma once

#include "run/analysis_state.h"
#include "run/output_sink.h"

namespace qdl {

// The log-likelihood of observed, including the log multinomial
// coefficient, or -1e30 when an observed genotype is impossible. Counts the
// call in counters.LnL_evaluations. For unknown MOI it recomputes clone_freq.
// Stops the run on any probability or total out of range and on a non-zero
// frequency of a haplotype outside the model.
double calc_LnL(AnalysisState& state, OutputSink& out);

}  // namespace qdl
