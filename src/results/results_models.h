// QDLmodels.tsv: the comparison of distributions of clones per infection,
// one row per distribution.
#pragma once

#include <string>

#include "results/run_results.h"

namespace qdl {

// Tab-separated text with a header row; one row per distribution in the
// order Poisson, negative binomial with dispersal 20, negative binomial:
// distribution, distribution_type, free_parameters, max_log_likelihood,
// AIC, delta_AIC, akaike_weight, supported (TRUE for the one the data
// support), NB_mean, NB_disp (NA for the Poisson), mean_clones, the
// likelihood-ratio statistic and p-value of the negative binomial against
// the Poisson (the same on every row), the haplotype estimates freq_000 ...
// of the haplotypes in the model, and the fitted shares clones_1 ...
// clones_<max_clones>. Numbers have 17 significant digits. Only the header
// when there is no comparison.
std::string models_tsv(const RunResults& results);

}  // namespace qdl
