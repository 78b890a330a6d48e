// The reports written after the last line of the data file: frequencies by
// direct counting with their intervals, and the prevalence of each marker.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "data/direct_counts.h"
#include "data/field_data_summary.h"

namespace qdl {

// Writes the MOI-1, low-MOI and unambiguous blocks for the codons (and
// haplotypes) analysed under data_type, each count with its estimate, and
// keeps every estimate written in the estimate tables of `summary`.
void report_direct_counts(const AnalysisParameters& params, const DirectCounts& counts,
                          FieldDataSummary& summary, OutputSink& out);

// Writes the prevalence of each form at each codon analysed and the joint
// prevalence of the combinations of forms, then flushes the report.
void report_prevalence(const AnalysisParameters& params, const DirectCounts& counts,
                       OutputSink& out);

// Writes the frequency count / total with its 95% interval from the binomial
// profile log-likelihood, walked outwards on a grid of step 0.001; for a
// total of 0 writes that nothing can be estimated. Returns what it wrote.
DirectEstimate estimate_freq_CI(int count, int total, OutputSink& out);

}  // namespace qdl
