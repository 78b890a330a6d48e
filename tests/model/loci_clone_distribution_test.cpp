// The exact truncated clone distribution against long-double sums of
// lgammal terms, its derivatives against central differences, and the
// M-step against the parameters that made its weights.
#include "model/loci_clone_distribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::near;

// The untruncated log probability of n clones in long double, by lgammal.
long double log_probability(CloneDistributionKind kind, const CloneParameters& t, int n) {
  const long double mean = t.mean;
  const long double r = t.dispersal;
  const long double k = n;
  if (kind == CloneDistributionKind::kPoisson)
    return -mean + k * std::log(mean) - std::lgamma(k + 1);
  return std::lgamma(r + k) - std::lgamma(r) - std::lgamma(k + 1) + r * std::log(r / (r + mean)) +
         k * std::log(mean / (r + mean));
}

// q[1..max_clones] in long double, the tail summed term by term until its
// terms are 1e-25 of it and past the mode.
std::vector<long double> reference_q(CloneDistributionKind kind, const CloneParameters& t,
                                     int max_clones) {
  const long double none = 1.0L - std::exp(log_probability(kind, t, 0));
  std::vector<long double> q(static_cast<std::size_t>(max_clones) + 1, 0.0L);
  for (int n = 1; n < max_clones; ++n) q[n] = std::exp(log_probability(kind, t, n)) / none;
  long double tail = 0.0L;
  for (int n = max_clones;; ++n) {
    const long double term = std::exp(log_probability(kind, t, n));
    tail += term;
    if (n > 10 * (t.mean + 10) && term < 1e-25L * tail) break;
  }
  q[max_clones] = tail / none;
  return q;
}

struct DistributionCase {
  CloneDistributionKind kind;
  double mean;
  double dispersal;
};

std::vector<DistributionCase> distribution_cases() {
  std::vector<DistributionCase> cases;
  for (double mean : {0.1, 0.8, 2.5, 10.0, 100.0})
    cases.push_back({CloneDistributionKind::kPoisson, mean, 1.0});
  for (double dispersal : {0.3, 1.0, 5.0, 20.0})
    for (double mean : {0.1, 1.0, 5.0, 30.0, 100.0})
      cases.push_back({CloneDistributionKind::kNegativeBinomial, mean, dispersal});
  return cases;
}

std::string describe(const DistributionCase& c, int max_clones) {
  return std::string(c.kind == CloneDistributionKind::kPoisson ? "Poisson" : "NB") + " mean " +
         std::to_string(c.mean) + " dispersal " + std::to_string(c.dispersal) + " max_clones " +
         std::to_string(max_clones);
}

// Each q[n] to 1e-13 of the long-double value (a few roundings of the
// rising product over 20 steps), and the classes summing to 1 within 1e-15
// plus one rounding per class.
TEST(LociCloneDistribution, MatchesLongDoubleLogGammaTerms) {
  for (const DistributionCase& c : distribution_cases())
    for (int max_clones : {1, 6, 20}) {
      SCOPED_TRACE(describe(c, max_clones));
      const CloneParameters theta{c.mean, c.dispersal};
      const CloneDistributionValues v = truncated_clone_distribution(c.kind, theta, max_clones);
      const std::vector<long double> ref = reference_q(c.kind, theta, max_clones);
      double total = 0.0;
      for (int n = 1; n <= max_clones; ++n) {
        EXPECT_TRUE(near(static_cast<double>(ref[n]), v.q[n], 1e-13, 1e-300)) << "n " << n;
        total += v.q[n];
      }
      EXPECT_TRUE(near(1.0, total, 0.0, 1e-15 + max_clones * 1.2e-16));
    }
}

// The probabilities alone: to 1e-13 of the long-double values, and bit for
// bit those of the distribution with its derivatives, also where the tail
// runs to its term limit (a mean of 1e4 with a dispersal near its floor)
// and where it is taken as 1 minus the rest (large means).
TEST(LociCloneDistribution, ProbabilitiesAloneAreTheDistributionsOwn) {
  std::vector<DistributionCase> cases = distribution_cases();
  const std::size_t checked_against_reference = cases.size();
  cases.push_back({CloneDistributionKind::kNegativeBinomial, 1e4, 1e-6});
  cases.push_back({CloneDistributionKind::kNegativeBinomial, 1e4, 0.02});
  cases.push_back({CloneDistributionKind::kNegativeBinomial, 1e-6, 20.0});
  cases.push_back({CloneDistributionKind::kPoisson, 1e4, 1.0});
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (int max_clones : {1, 6, 20}) {
      const DistributionCase& c = cases[i];
      SCOPED_TRACE(describe(c, max_clones));
      const CloneParameters theta{c.mean, c.dispersal};
      const std::vector<double> q = truncated_clone_probabilities(c.kind, theta, max_clones);
      const CloneDistributionValues v = truncated_clone_distribution(c.kind, theta, max_clones);
      ASSERT_EQ(v.q.size(), q.size());
      for (int n = 1; n <= max_clones; ++n) EXPECT_EQ(v.q[n], q[n]) << "n " << n;
      if (i >= checked_against_reference) continue;
      const std::vector<long double> ref = reference_q(c.kind, theta, max_clones);
      for (int n = 1; n <= max_clones; ++n)
        EXPECT_TRUE(near(static_cast<double>(ref[n]), q[n], 1e-13, 1e-300)) << "n " << n;
    }
}

// Derivatives against central differences with steps of 1e-6 of each
// parameter (truncation near 1e-12 x mean^2 relative, 2e-8 at a mean of 100):
// 1e-7 relative, with a floor of 1e-8 q / parameter for the difference's
// own rounding (1e-16 q over a step of 1e-6 of the parameter), where the
// derivative is near 0.
TEST(LociCloneDistribution, DerivativesMatchCentralDifferences) {
  for (const DistributionCase& c : distribution_cases())
    for (int max_clones : {1, 6, 20}) {
      SCOPED_TRACE(describe(c, max_clones));
      const CloneParameters theta{c.mean, c.dispersal};
      const CloneDistributionValues v = truncated_clone_distribution(c.kind, theta, max_clones);
      const double hm = 1e-6 * c.mean;
      const double hr = 1e-6 * c.dispersal;
      const auto mean_up =
          truncated_clone_distribution(c.kind, {c.mean + hm, c.dispersal}, max_clones);
      const auto mean_down =
          truncated_clone_distribution(c.kind, {c.mean - hm, c.dispersal}, max_clones);
      const auto disp_up =
          truncated_clone_distribution(c.kind, {c.mean, c.dispersal + hr}, max_clones);
      const auto disp_down =
          truncated_clone_distribution(c.kind, {c.mean, c.dispersal - hr}, max_clones);
      for (int n = 1; n <= max_clones; ++n) {
        const double by_mean = (mean_up.q[n] - mean_down.q[n]) / (2 * hm);
        const double by_disp = (disp_up.q[n] - disp_down.q[n]) / (2 * hr);
        EXPECT_TRUE(near(by_mean, v.d_mean[n], 1e-7, 1e-8 * v.q[n] / c.mean)) << "n " << n;
        EXPECT_TRUE(near(by_disp, v.d_dispersal[n], 1e-7, 1e-8 * v.q[n] / c.dispersal))
            << "n " << n;
      }
    }
}

TEST(LociCloneDistribution, WorksOutAgainOnlyWhenTheParametersChange) {
  LociCloneDistribution d(CloneDistributionKind::kNegativeBinomial, 20);
  const double first = d.at({2.5, 1.0}).q[3];
  d.at({2.5, 1.0});
  EXPECT_EQ(d.computations(), 1);
  const double second = d.at({2.5, 2.0}).q[3];
  EXPECT_EQ(d.computations(), 2);
  EXPECT_NE(first, second);

  LociCloneDistribution handed({0.0, 0.5, 0.3, 0.2});
  EXPECT_TRUE(handed.fixed());
  EXPECT_EQ(handed.at({7.0, 3.0}).q[2], 0.3);
  EXPECT_EQ(handed.computations(), 0);
}

// Weights proportional to q(theta) at a known theta: the cross-entropy is
// largest there, so the M-step must return theta (to 1e-6 relative, well
// inside what the Newton steps reach). NB 5 / 0.3 puts 0.1186 on the last
// class of 20.
TEST(LociCloneDistribution, MStepReturnsTheParametersThatMadeTheWeights) {
  struct Case {
    DistributionCase d;
    int max_clones;
  };
  const Case cases[] = {
      {{CloneDistributionKind::kNegativeBinomial, 5.0, 0.3}, 20},
      {{CloneDistributionKind::kNegativeBinomial, 2.5, 1.0}, 20},
      {{CloneDistributionKind::kNegativeBinomial, 1.0, 4.0}, 6},
      {{CloneDistributionKind::kNegativeBinomial, 0.4, 12.0}, 20},
      {{CloneDistributionKind::kPoisson, 2.5, 1.0}, 20},
      {{CloneDistributionKind::kPoisson, 0.8, 1.0}, 6},
      {{CloneDistributionKind::kPoisson, 7.0, 1.0}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.d, c.max_clones));
    const CloneParameters truth{c.d.mean, c.d.dispersal};
    const CloneDistributionValues v = truncated_clone_distribution(c.d.kind, truth, c.max_clones);
    std::vector<double> weight(v.q.size());
    for (std::size_t n = 0; n < v.q.size(); ++n) weight[n] = 500.0 * v.q[n];
    if (c.max_clones == 20 && c.d.mean == 5.0) {
      // (1 - sum of f_0..f_19) / (1 - f_0), summed from lgamma terms apart.
      ASSERT_TRUE(near(0.11856747606308964, v.q[20], 1e-12, 0.0));
    }
    const CloneParameters fit =
        clone_distribution_m_step(c.d.kind, weight, c.max_clones, {1.5, 2.0});
    EXPECT_TRUE(near(truth.mean, fit.mean, 1e-6, 0.0));
    if (c.d.kind == CloneDistributionKind::kNegativeBinomial) {
      EXPECT_TRUE(near(truth.dispersal, fit.dispersal, 1e-6, 0.0));
    }
  }
}

// With one parameter held, the M-step keeps it exactly and fits the other:
// against a golden-section search of the objective over the other's log.
TEST(LociCloneDistribution, MStepWithAParameterHeldFitsTheOther) {
  struct Case {
    CloneHold hold;
    CloneParameters start;  // the held parameter's value, the other's start
  };
  const CloneParameters truth{2.5, 1.0};
  const CloneDistributionValues v =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, truth, 20);
  std::vector<double> weight(v.q.size());
  for (std::size_t n = 0; n < v.q.size(); ++n) weight[n] = 500.0 * v.q[n];
  const Case cases[] = {
      {CloneHold::kMean, {2.5, 3.0}},      {CloneHold::kMean, {1.7, 3.0}},
      {CloneHold::kMean, {4.2, 0.5}},      {CloneHold::kDispersal, {1.5, 1.0}},
      {CloneHold::kDispersal, {1.5, 0.3}}, {CloneHold::kDispersal, {1.5, 6.0}},
  };
  for (const Case& c : cases) {
    const bool mean_held = c.hold == CloneHold::kMean;
    SCOPED_TRACE(std::string(mean_held ? "mean " : "dispersal ") +
                 std::to_string(mean_held ? c.start.mean : c.start.dispersal));
    const CloneParameters fit = clone_distribution_m_step(CloneDistributionKind::kNegativeBinomial,
                                                          weight, 20, c.start, c.hold);
    auto objective = [&](double log_other) {
      CloneParameters at = c.start;
      (mean_held ? at.dispersal : at.mean) = std::exp(log_other);
      return clone_objective(CloneDistributionKind::kNegativeBinomial, at, 20, weight);
    };
    double a = std::log(0.01);
    double b = std::log(mean_held ? kDispersalCap : 50.0);
    const double golden = (std::sqrt(5.0) - 1) / 2;
    while (b - a > 1e-10) {
      const double x1 = b - golden * (b - a);
      const double x2 = a + golden * (b - a);
      (objective(x1) < objective(x2) ? a : b) = objective(x1) < objective(x2) ? x1 : x2;
    }
    const double other = std::exp((a + b) / 2);
    if (mean_held) {
      EXPECT_EQ(c.start.mean, fit.mean);
      EXPECT_TRUE(near(other, fit.dispersal, 1e-6, 0.0));
    } else {
      EXPECT_EQ(c.start.dispersal, fit.dispersal);
      EXPECT_TRUE(near(other, fit.mean, 1e-6, 0.0));
    }
    if (c.start.mean == truth.mean) {
      EXPECT_TRUE(near(truth.dispersal, fit.dispersal, 1e-6, 0.0));
    }
  }
}

}  // namespace
}  // namespace qdl
