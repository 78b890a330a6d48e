// The report of one replicate: its estimates and, after the limit search,
// its confidence limits.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "core/settings.h"

namespace qdl {

// Records line, maximum log-likelihood with and without the log multinomial
// coefficient (kept in ln_multinomial_coeff), the eight estimates and, for
// unknown MOI, the clone distribution fitted at the estimate.
void report_estimate(const Settings& settings, AnalysisState& state, OutputSink& out);

// The estimates with their 95% limits and, for unknown MOI, the limits of
// the clone distribution, with the distribution recomputed at the limits of
// NB_mean for a fitted negative binomial.
void report_limits(const Settings& settings, AnalysisState& state, OutputSink& out);

}  // namespace qdl
