// The comparison of the three distributions of clones per infection on one
// data set: each fit, the likelihood-ratio test of the negative binomial
// against the Poisson, and which distribution the data support.
#pragma once

#include <array>

#include "core/analysis_state.h"

namespace qdl {

// One distribution fitted to the data.
struct FittedDistribution {
  int distribution_type;  // 2 Poisson, 1 negative binomial with dispersal 20, 0 negative binomial
  double max_LnL;         // with the log multinomial coefficient, as best_LnL
  int free_parameters;    // haplotype frequencies less one, NB_mean, and NB_disp for type 0
  double AIC;             // 2 free_parameters - 2 max_LnL
  double delta_AIC;       // AIC less the smallest AIC of the three
  double akaike_weight;   // exp(-delta_AIC / 2), the three summing to 1
  double NB_mean;
  double NB_disp;                            // 20 for type 1; not used by the Poisson
  double conditional_mean;                   // mean number of clones per infected host
  std::array<double, kMoiSlots> clone_freq;  // entries 1..max_clones
  HaplotypeTable freq;
  bool has_limits;  // the limits below were searched
  HaplotypeArray<LimitTriple> haplotype_CI;
  LimitTriple NB_mean_CI;
  LimitTriple NB_disp_CI;
};

// Index of each distribution in DistributionComparison::fits.
constexpr int kPoissonFit = 0;
constexpr int kDispersal20Fit = 1;
constexpr int kNegativeBinomialFit = 2;
constexpr int kComparedDistributions = 3;

// How strongly the data prefer the supported distribution to the next best,
// by the difference of their AIC.
enum class SupportStrength { weak, moderate, strong, very_strong };

// Each strength as the report words it and as QDLresults.json names it.
struct SupportStrengthNames {
  const char* report;
  const char* key;
};

constexpr std::array<SupportStrengthNames, 4> kSupportStrengthNames = {{
    {"weakly", "weak"},
    {"moderately", "moderate"},
    {"strongly", "strong"},
    {"very strongly", "very_strong"},
}};
static_assert(kSupportStrengthNames.size() ==
                  static_cast<std::size_t>(SupportStrength::very_strong) + 1,
              "names for every SupportStrength");

constexpr const SupportStrengthNames& support_strength_names(SupportStrength s) {
  return kSupportStrengthNames[static_cast<std::size_t>(s)];
}

struct DistributionComparison {
  std::array<FittedDistribution, kComparedDistributions> fits;
  int supported;  // index of the smallest AIC; ties go to the earlier, simpler one
  SupportStrength strength;
  // 2 (max_LnL of the negative binomial - max_LnL of the Poisson), or 0 when
  // the negative binomial fits no better: the Poisson is the limit of the
  // negative binomial as its dispersal grows without end.
  double LR_statistic;
  // P(statistic >= observed) under the Poisson for an equal mixture of
  // chi-square with 0 and with 1 degree of freedom.
  double LR_p_value;
};

// How far the AIC of the next best fit lies above the smallest: the
// smallest delta_AIC of the fits other than the supported one.
inline double next_best_delta_AIC(const DistributionComparison& comparison) {
  const FittedDistribution& best = comparison.fits[static_cast<std::size_t>(comparison.supported)];
  double runner_up = -1.0;
  for (const FittedDistribution& fit : comparison.fits)
    if (&fit != &best && (runner_up < 0.0 || fit.delta_AIC < runner_up)) runner_up = fit.delta_AIC;
  return runner_up;
}

// The distribution_type of each fit, in fits order.
constexpr std::array<int, kComparedDistributions> kComparedTypes = {2, 1, 0};

}  // namespace qdl
