// Bookkeeping and summaries of the convergence and accuracy checks.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// Widens LnL_range and estimate_range with best_LnL and freq; replicate 1
// sets them.
void update_convergence(AnalysisState& state, int replicate);

// Counts, per haplotype, whether haplotype_CI holds true_freq and writes one
// line per haplotype.
void update_accuracy(AnalysisState& state, OutputSink& out);

void write_convergence_summary(const AnalysisState& state, OutputSink& out);

// Writes the coverage of each haplotype: the share of required_reps whose
// interval held its true frequency.
void write_accuracy_summary(const AnalysisState& state, OutputSink& out);

}  // namespace qdl
