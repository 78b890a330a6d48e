// Bookkeeping and summaries of the convergence and accuracy checks.
#pragma once

#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"

namespace qdl {

// Widens LnL_range and estimate_range with best_LnL and freq; replicate 1
// sets them.
void update_convergence(AnalysisState& state, int replicate);

// Counts, per haplotype, whether haplotype_CI holds true_freq and writes one
// line per haplotype.
void update_accuracy(AnalysisState& state, OutputSink& out);

void write_convergence_summary(const AnalysisState& state, OutputSink& out);

// Turns the coverage counts into proportions of required_reps and writes
// them.
void write_accuracy_summary(AnalysisState& state, OutputSink& out);

}  // namespace qdl
