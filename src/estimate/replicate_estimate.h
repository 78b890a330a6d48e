// The maximum-likelihood estimate of one replicate, the step between the
// data and the confidence limits.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "estimate/objective.h"

namespace qdl {

// Climbs from the current freq, NB_mean and NB_disp over ML_precision
// levels with nothing held and polishes the point it reaches, keeps the
// maximum in best_LnL, sets
// precision_levels to CI_precision for the limit searches, and copies the
// estimates into the best members of haplotype_CI and, when the MOI is not
// known, of NB_mean_CI and NB_disp_CI.
void estimate_replicate(AnalysisState& state, OutputSink& out);

// The same estimate of any objective.
void estimate_replicate(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out);

}  // namespace qdl
