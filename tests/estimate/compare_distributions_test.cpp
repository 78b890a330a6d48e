// The comparison of distributions: AIC, Akaike weights, the verdict and the
// likelihood-ratio test on worked numbers; and the three fits on real data,
// each the maximum its own analysis finds, the negative binomial never below
// its capped special case.
#include "estimate/compare_distributions.h"

#include <cmath>

#include "estimate/hillclimb.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;

TEST(CompareDistributions, MixtureTailIsHalfTheChiSquareTail) {
  // chi-square(1) quantiles 2.705543 (10%), 3.841459 (5%), 6.634897 (1%).
  EXPECT_EQ(boundary_mixture_p_value(0.0), 1.0);
  EXPECT_EQ(boundary_mixture_p_value(-1e-9), 1.0);
  EXPECT_TRUE(near(0.05, boundary_mixture_p_value(2.705543), 1e-5, 0.0));
  EXPECT_TRUE(near(0.025, boundary_mixture_p_value(3.841459), 1e-5, 0.0));
  EXPECT_TRUE(near(0.005, boundary_mixture_p_value(6.634897), 1e-5, 0.0));
}

TEST(CompareDistributions, WeighsTheFitsByAic) {
  struct Case {
    std::array<double, 3> max_LnL;  // Poisson, dispersal 20, negative binomial
    int supported;
    SupportStrength strength;
    double LR_statistic;
  };
  // Seven haplotype frequencies free, plus NB_mean, plus NB_disp for the
  // negative binomial: AIC = 2 * (8 or 9) - 2 max_LnL.
  const Case cases[] = {
      // AIC 216, 214, 212: the negative binomial by 2.
      {{-100.0, -99.0, -97.0}, kNegativeBinomialFit, SupportStrength::moderate, 6.0},
      // AIC 196, 198, 199.6: the Poisson by 2; the negative binomial below it.
      {{-90.0, -91.0, -90.8}, kPoissonFit, SupportStrength::moderate, 0.0},
      // AIC 116, 116, 126: a tie goes to the Poisson, weakly.
      {{-50.0, -50.0, -54.0}, kPoissonFit, SupportStrength::weak, 0.0},
      // AIC 236, 230.4, 218: the negative binomial very strongly.
      {{-110.0, -107.2, -100.0}, kNegativeBinomialFit, SupportStrength::very_strong, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_LnL[0]);
    DistributionComparison comparison{};
    for (int m = 0; m < kComparedDistributions; ++m) {
      comparison.fits[m].distribution_type = kComparedTypes[m];
      comparison.fits[m].max_LnL = c.max_LnL[m];
      comparison.fits[m].free_parameters = m == kNegativeBinomialFit ? 9 : 8;
    }
    weigh_distributions(comparison);
    EXPECT_EQ(comparison.supported, c.supported);
    EXPECT_EQ(comparison.strength, c.strength);
    double weights = 0.0;
    for (int m = 0; m < kComparedDistributions; ++m) {
      const FittedDistribution& f = comparison.fits[m];
      EXPECT_TRUE(near(2.0 * f.free_parameters - 2.0 * c.max_LnL[m], f.AIC, 1e-14, 0.0));
      EXPECT_TRUE(near(f.AIC - comparison.fits[c.supported].AIC, f.delta_AIC, 0.0, 1e-12));
      weights += f.akaike_weight;
      // Weights in the ratio of the likelihoods penalised by AIC.
      EXPECT_TRUE(near(std::exp(-0.5 * f.delta_AIC),
                       f.akaike_weight / comparison.fits[c.supported].akaike_weight, 1e-12, 0.0));
    }
    EXPECT_TRUE(near(1.0, weights, 1e-12, 0.0));
    EXPECT_TRUE(near(c.LR_statistic, comparison.LR_statistic, 0.0, 1e-12));
    EXPECT_TRUE(near(c.LR_statistic > 0 ? 0.5 * std::erfc(std::sqrt(c.LR_statistic / 2)) : 1.0,
                     comparison.LR_p_value, 1e-12, 0.0));
  }
}

TEST(CompareDistributions, SupportStrengthBands) {
  EXPECT_EQ(support_strength(0.0), SupportStrength::weak);
  EXPECT_EQ(support_strength(1.999), SupportStrength::weak);
  EXPECT_EQ(support_strength(2.0), SupportStrength::moderate);
  EXPECT_EQ(support_strength(5.999), SupportStrength::moderate);
  EXPECT_EQ(support_strength(6.0), SupportStrength::strong);
  EXPECT_EQ(support_strength(10.0), SupportStrength::very_strong);
}

// Codon 1 of 120 samples of unknown MOI, more mixed samples than a Poisson
// with these shares of pure ones would give.
void fill_unknown_moi(ObservationTable& observed) {
  observed[0][0][0][1] = 52;
  observed[2][0][0][1] = 30;
  observed[1][0][0][1] = 38;
}

// The estimate of `distribution_type` as the run driver finds it, from an
// even start.
std::unique_ptr<AnalysisState> analysed(int distribution_type, OutputSink& out) {
  auto state = test::make_state(1, 10, 'n');
  AnalysisParameters& p = state->params;
  p.distribution_type = distribution_type;
  p.ML_precision = 6;
  p.CI_precision = 3;
  ReplicateTables& t = state->tables;
  fill_unknown_moi(t.observed);
  t.freq[0][0][0] = t.freq[1][0][0] = 0.5;
  t.NB_mean = 0.3;
  t.NB_disp = 3.2;
  t.precision_levels = p.ML_precision;
  t.best_LnL = hillclimb(*state, Hold::nothing(), 0.0, out);
  for (const Haplotype& h : kHaplotypes)
    t.haplotype_CI[h.i][h.j][h.k][kBest] = t.freq[h.i][h.j][h.k];
  t.NB_mean_CI[kBest] = t.NB_mean;
  t.NB_disp_CI[kBest] = t.NB_disp;
  return state;
}

TEST(CompareDistributions, EachFitIsTheMaximumOfItsOwnAnalysis) {
  CapturedOutput out;
  auto main_analysis = analysed(2, out.sink());
  const DistributionComparison c = compare_distributions(*main_analysis, false, out.sink());
  for (int m = 0; m < kComparedDistributions; ++m) {
    SCOPED_TRACE(m);
    const FittedDistribution& fit = c.fits[m];
    EXPECT_EQ(fit.distribution_type, kComparedTypes[m]);
    EXPECT_EQ(fit.free_parameters, m == kNegativeBinomialFit ? 3 : 2);
    EXPECT_EQ(fit.has_limits, m == kPoissonFit);  // the analysis's own limits only
    auto own = analysed(fit.distribution_type, out.sink());
    // Two climbs from different starts meet at the maximum to within the
    // flatness of the top: steps of 1e-6 change it by about 1e-9.
    EXPECT_TRUE(near(own->tables.best_LnL, fit.max_LnL, 0.0, 1e-7));
    // Three classes fix two parameters: the negative binomial's maximum is a
    // ridge, the other two a point.
    if (m != kNegativeBinomialFit) {
      EXPECT_TRUE(near(own->tables.freq[1][0][0], fit.freq[1][0][0], 0.0, 1e-4));
      EXPECT_TRUE(near(own->tables.NB_mean, fit.NB_mean, 0.0, 1e-3));
    }
    double total = 0.0, mean = 0.0;
    for (int j = 1; j <= 10; ++j) {
      total += fit.clone_freq[j];
      mean += j * fit.clone_freq[j];
    }
    EXPECT_TRUE(near(1.0, total, 0.0, 1e-6));
    EXPECT_TRUE(near(mean, fit.conditional_mean, 1e-12, 0.0));
  }
  // The negative binomial holds the one with dispersal 20.
  EXPECT_GE(c.fits[kNegativeBinomialFit].max_LnL, c.fits[kDispersal20Fit].max_LnL - 1e-7);
}

}  // namespace
}  // namespace qdl
