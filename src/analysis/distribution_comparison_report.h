// The report section of the comparison of distributions of clones per
// infection.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "estimate/estimates.h"

namespace qdl {

// Writes the section: each fit with its maximum log-likelihood, free
// parameters, AIC, Akaike weight and fitted distribution; the haplotype
// estimates and clone distributions side by side; the likelihood-ratio
// test; which distribution the data support and how strongly; and the
// limits of the fits that have them besides the analysis's own.
void write_distribution_comparison(const AnalysisState& state, const DistributionComparison& c,
                                   OutputSink& out);

}  // namespace qdl
