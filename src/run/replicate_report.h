// The report of one replicate: its estimates and, after the limit search,
// its confidence limits.
#pragma once

#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"

namespace qdl {

// Records line, maximum log-likelihood with and without the log multinomial
// coefficient, the eight estimates and, for unknown MOI, the fitted clone
// distribution (recomputed into clone_freq from the best NB_mean and
// NB_disp). Keeps the coefficient in ln_multinomial_coeff and, for unknown
// MOI, the fitted distribution in fitted_clone_freq and its mean in
// conditional_mean_CI.
void write_estimate_report(AnalysisState& state, OutputSink& out);

// The estimates with their 95% limits and, for unknown MOI, the limits of
// the clone distribution, with the distribution at the limits of NB_mean
// for a fitted negative binomial.
void write_limits_report(AnalysisState& state, OutputSink& out);

}  // namespace qdl
