// Profile limits of a prevalence over L loci: the fitted prevalence against
// a direct simulation of infections, each limit against the profile worked
// out again at and beside it (and over a grid of clone distributions), and,
// with every MOI measured, against the frequency limits carried through the
// measured distribution of MOIs.
#include "estimate/prevalence_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/random_source.h"
#include "estimate/loci_em.h"
#include "estimate/loci_limits.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"
#include "model/loci_prevalence.h"
#include "support/loci_hosts.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::draw_loci_hosts;
using test::near;
using test::normalised;

const std::vector<double> kTruth = normalised({0.3, 0.05, 0.1, 0.02, 0.15, 0.08, 0.1, 0.2});

struct Fitted {
  LociLikelihood core;
  LociCloneDistribution clones;
  LociEstimate estimate;
};

Fitted fit(CloneDistributionKind kind, const CloneParameters& truth, MoiKnowledge moi, int hosts,
           std::uint32_t seed) {
  const int max_clones = 20;
  const std::vector<double> q = truncated_clone_distribution(kind, truth, max_clones).q;
  const LociObservations data =
      draw_loci_hosts(3, kTruth, q, hosts, moi == MoiKnowledge::kPartlyKnown ? 3 : 0, seed);
  Fitted f{LociLikelihood(3, max_clones, moi, group_loci_classes(data)),
           LociCloneDistribution(kind, max_clones),
           {}};
  SeededRandom random(seed);
  f.estimate = estimate_loci_maximum(f.core, f.clones, {1.0, 1.0}, 0, random, LociEmOptions{});
  return f;
}

// Infections drawn from the fitted frequencies and clone distribution,
// the carriers of each set counted: the fitted prevalence lies within four
// Monte-Carlo standard errors of the share (200,000 draws, seed fixed).
TEST(PrevalenceLimits, FittedPrevalenceMatchesSimulatedCarriers) {
  struct Case {
    CloneDistributionKind kind;
    CloneParameters truth;
  };
  const Case cases[] = {{CloneDistributionKind::kPoisson, {1.8, 1.0}},
                        {CloneDistributionKind::kNegativeBinomial, {2.5, 1.0}}};
  const std::vector<std::string> patterns = {"111", "1**", "0*1", "000"};
  for (const Case& c : cases) {
    Fitted f = fit(c.kind, c.truth, MoiKnowledge::kUnknown, 400, 11);
    const LociPoint& point = f.estimate.fit.point;
    const std::vector<double> q = f.clones.at(point.theta).q;
    std::mt19937 rng(3);
    std::discrete_distribution<int> haplotype(point.p.begin(), point.p.end());
    std::discrete_distribution<int> clones(q.begin(), q.end());
    const int draws = 200000;
    std::vector<std::vector<char>> sets;
    for (const std::string& pattern : patterns) sets.push_back(pattern_members(3, pattern));
    std::vector<int> carriers(sets.size(), 0);
    for (int i = 0; i < draws; ++i) {
      const int n = clones(rng);
      std::vector<char> carried(sets.size(), 0);
      for (int j = 0; j < n; ++j) {
        const std::size_t h = static_cast<std::size_t>(haplotype(rng));
        for (std::size_t s = 0; s < sets.size(); ++s) carried[s] |= sets[s][h];
      }
      for (std::size_t s = 0; s < sets.size(); ++s) carriers[s] += carried[s];
    }
    for (std::size_t s = 0; s < sets.size(); ++s) {
      SCOPED_TRACE(patterns[s]);
      const double share = static_cast<double>(carriers[s]) / draws;
      const double error = std::sqrt(share * (1 - share) / draws);
      EXPECT_TRUE(near(share, point_prevalence(f.core, f.clones, point, sets[s]), 0.0, 4 * error));
    }
  }
}

// The profile at a held prevalence, from the maximum's profile start.
double profile_at(Fitted& f, const std::vector<char>& inside, double prevalence) {
  return prevalence_profile_fit(f.core, f.clones.kind(),
                                profile_start(f.core, f.estimate.fit.point), inside, prevalence,
                                LociLimitOptions{}.em)
      .log_likelihood;
}

// Unknown MOI, Poisson and negative binomial, and partly measured MOI: each
// limit found, the
// estimate between them, the profile at the estimate the maximum (to 1e-6)
// and at each limit the threshold: within 1e-3 at the limit (regula falsi
// stops within 1e-6 in the prevalence, the profile's slope there is below
// a few hundred), at least the threshold 1e-4 inside and below it 1e-4
// outside. The profile's inner search is checked on a grid of means (and
// dispersals) around the one it chose: no held-sum EM there does better by
// more than 1e-6.
TEST(PrevalenceLimits, ProfileMeetsTheThresholdAtEachLimit) {
  struct Case {
    CloneDistributionKind kind;
    CloneParameters truth;
    MoiKnowledge moi;
    std::string pattern;
    std::uint32_t seed;
  };
  // The last but one draws from a negative binomial so close to a Poisson
  // that the fitted dispersal sits at its cap (checked below).
  const Case cases[] = {
      {CloneDistributionKind::kPoisson, {1.5, 1.0}, MoiKnowledge::kUnknown, "111", 23},
      {CloneDistributionKind::kPoisson, {1.5, 1.0}, MoiKnowledge::kUnknown, "0*1", 23},
      {CloneDistributionKind::kNegativeBinomial, {2.0, 2.0}, MoiKnowledge::kUnknown, "1*1", 23},
      {CloneDistributionKind::kNegativeBinomial, {1.5, 1e4}, MoiKnowledge::kUnknown, "111", 24},
      {CloneDistributionKind::kPoisson, {1.5, 1.0}, MoiKnowledge::kPartlyKnown, "1**", 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Fitted f = fit(c.kind, c.truth, c.moi, 300, c.seed);
    if (c.truth.dispersal > 1e3) {
      ASSERT_EQ(kDispersalCap, f.estimate.fit.point.theta.dispersal);
    }
    const std::vector<char> inside = pattern_members(3, c.pattern);
    const LociLimitOptions options;
    const LociInterval got = prevalence_limits(f.core, f.clones, f.estimate.fit, inside, options);
    ASSERT_TRUE(got.searched);
    ASSERT_TRUE(got.lower.found);
    ASSERT_TRUE(got.upper.found);
    EXPECT_LT(got.lower.value, got.estimate);
    EXPECT_GT(got.upper.value, got.estimate);
    const double maximum = f.estimate.fit.log_likelihood;
    const double threshold = maximum - options.drop;
    EXPECT_TRUE(near(maximum, profile_at(f, inside, got.estimate), 0.0, 1e-6));
    for (int side : {-1, 1}) {
      const double limit = side < 0 ? got.lower.value : got.upper.value;
      SCOPED_TRACE(limit);
      EXPECT_TRUE(near(threshold, profile_at(f, inside, limit), 0.0, 1e-3));
      EXPECT_GE(profile_at(f, inside, limit - side * 1e-4), threshold);
      EXPECT_LT(profile_at(f, inside, limit + side * 1e-4), threshold);
      const LociFit at = prevalence_profile_fit(f.core, f.clones.kind(),
                                                profile_start(f.core, f.estimate.fit.point), inside,
                                                limit, options.em);
      const bool nb = c.kind == CloneDistributionKind::kNegativeBinomial;
      for (double mean_factor : {0.9, 0.98, 0.995, 1.0, 1.005, 1.02, 1.1})
        for (double dispersal_factor : {0.9, 0.98, 1.0, 1.02, 1.1}) {
          if ((!nb && dispersal_factor != 1.0) || (mean_factor == 1.0 && dispersal_factor == 1.0))
            continue;
          CloneParameters theta = at.point.theta;
          theta.mean *= mean_factor;
          theta.dispersal *= dispersal_factor;
          if (theta.dispersal > kDispersalCap) continue;  // beyond the search's bounds
          const std::vector<double> q = f.clones.at(theta).q;
          LociCloneDistribution fixed(q);
          const LociHold hold{inside, set_frequency_for_prevalence(q, limit), CloneHold::kNone};
          const LociFit grid = loci_profile_fit(f.core, fixed, at.point, hold, options.em);
          EXPECT_LE(grid.log_likelihood, at.log_likelihood + 1e-6)
              << mean_factor << " " << dispersal_factor;
        }
    }
  }
}

// Every MOI measured: the prevalence is 1 - sum of w_n (1 - p)^n over the
// measured MOIs' shares w_n, counted here from the samples, and its limits
// are the set's frequency limits carried through it.
TEST(PrevalenceLimits, MeasuredMoiCarriesTheFrequencyLimits) {
  const int max_clones = 20;
  const std::vector<double> q =
      truncated_clone_distribution(CloneDistributionKind::kPoisson, {1.5, 1.0}, max_clones).q;
  const LociObservations data = draw_loci_hosts(3, kTruth, q, 300, 1, 41);
  std::vector<double> share(static_cast<std::size_t>(max_clones) + 1, 0.0);
  for (const LociSample& s : data.samples)
    share[static_cast<std::size_t>(*s.moi)] += 1.0 / static_cast<double>(data.samples.size());
  auto carried = [&](double p) {
    double rest = 0.0;
    for (std::size_t n = 1; n < share.size(); ++n)
      rest += share[n] * std::pow(1 - p, static_cast<double>(n));
    return 1 - rest;
  };
  LociLikelihood core(3, max_clones, MoiKnowledge::kKnown, group_loci_classes(data));
  LociCloneDistribution clones(CloneDistributionKind::kPoisson, max_clones);
  SeededRandom random(4);
  const LociEstimate e = estimate_loci_maximum(core, clones, {1.0, 1.0}, 0, random, {});
  for (const char* pattern : {"111", "1**", "01*"}) {
    SCOPED_TRACE(pattern);
    const std::vector<char> inside = pattern_members(3, pattern);
    const LociInterval frequency = set_limits(core, clones, e.fit, inside, {});
    const LociInterval got = prevalence_limits(core, clones, e.fit, inside, {});
    ASSERT_TRUE(got.searched && got.lower.found && got.upper.found);
    // A sum of 20 terms each good to a rounding: 1e-13.
    EXPECT_TRUE(near(carried(frequency.estimate), got.estimate, 1e-13, 1e-15));
    EXPECT_TRUE(near(carried(frequency.lower.value), got.lower.value, 1e-13, 1e-15));
    EXPECT_TRUE(near(carried(frequency.upper.value), got.upper.value, 1e-13, 1e-15));
    EXPECT_LT(got.lower.value, got.estimate);
    EXPECT_GT(got.upper.value, got.estimate);
  }
}

// One locus, Poisson, MOI unknown: with G(s) = (e^(mu s) - 1) / (e^mu - 1)
// (max_clones 40 leaves a tail below 1e-20 at these means) the mutant's
// frequency at prevalence pi is 1 - log1p((1 - pi)(e^mu - 1)) / mu, and the
// three classes have probabilities G(1 - p), G(p) and the rest. The profile
// is maximised over log mu by golden sections to 1e-9 and its limits found
// by bisection to 1e-10, all from these closed forms: the limits agree to
// 2e-6 (the search's 1e-6 in the prevalence and its inner stops).
double one_locus_profile(double wild, double both, double mutant, double pi) {
  auto at = [&](double log_mu) {
    const double mu = std::exp(log_mu);
    const double p = 1 - std::log1p((1 - pi) * std::expm1(mu)) / mu;
    auto g = [&](double s) { return std::expm1(mu * s) / std::expm1(mu); };
    const double gw = g(1 - p);
    const double gm = g(p);
    return wild * std::log(gw) + mutant * std::log(gm) + both * std::log(1 - gw - gm);
  };
  double a = std::log(0.01);
  double b = std::log(30.0);
  const double r = 0.5 * (std::sqrt(5.0) - 1);
  double c = b - r * (b - a);
  double d = a + r * (b - a);
  double fc = at(c);
  double fd = at(d);
  while (b - a > 1e-9) {
    if (fc > fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - r * (b - a);
      fc = at(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + r * (b - a);
      fd = at(d);
    }
  }
  return std::max(fc, fd);
}

TEST(PrevalenceLimits, OneLocusMatchesTheClosedFormProfile) {
  const double wild = 50;
  const double both = 40;
  const double mutant = 30;
  LociObservations data;
  data.loci = 1;
  for (auto [call, count] :
       {std::pair{LocusCall::kWildtype, wild}, std::pair{LocusCall::kBoth, both},
        std::pair{LocusCall::kMutant, mutant}})
    for (int i = 0; i < static_cast<int>(count); ++i) data.samples.push_back({{call}, {}});
  LociLikelihood core(1, 40, MoiKnowledge::kUnknown, group_loci_classes(data));
  LociCloneDistribution clones(CloneDistributionKind::kPoisson, 40);
  SeededRandom random(4);
  const LociEstimate e = estimate_loci_maximum(core, clones, {1.0, 1.0}, 0, random, {});
  // Two parameters for two free class shares: the maximum fits the shares.
  const double total = wild + both + mutant;
  const double saturated = wild * std::log(wild / total) + both * std::log(both / total) +
                           mutant * std::log(mutant / total);
  ASSERT_TRUE(near(saturated, e.fit.log_likelihood, 0.0, 1e-8));
  const LociLimitOptions options;
  const LociInterval got = prevalence_limits(core, clones, e.fit, {0, 1}, options);
  ASSERT_TRUE(got.lower.found && got.upper.found);
  // The estimate: the share of samples showing the mutant.
  EXPECT_TRUE(near((both + mutant) / total, got.estimate, 1e-8, 0.0));
  const double threshold = saturated - options.drop;
  for (int side : {-1, 1}) {
    double inside = got.estimate;
    double outside = side < 0 ? 1e-9 : 1 - 1e-9;
    ASSERT_LT(one_locus_profile(wild, both, mutant, outside), threshold);
    while (std::fabs(outside - inside) > 1e-10) {
      const double mid = 0.5 * (inside + outside);
      (one_locus_profile(wild, both, mutant, mid) >= threshold ? inside : outside) = mid;
    }
    EXPECT_TRUE(
        near(0.5 * (inside + outside), side < 0 ? got.lower.value : got.upper.value, 0.0, 2e-6))
        << side;
  }
}

// At most one clone a host (max_clones 1, MOI unknown): the prevalence is
// the frequency, and so are its limits.
TEST(PrevalenceLimits, OneCloneAtMostIsTheFrequency) {
  const LociObservations data = draw_loci_hosts(3, kTruth, {0.0, 1.0}, 200, 0, 9);
  LociLikelihood core(3, 1, MoiKnowledge::kUnknown, group_loci_classes(data));
  LociCloneDistribution clones(CloneDistributionKind::kPoisson, 1);
  SeededRandom random(4);
  const LociEstimate e = estimate_loci_maximum(core, clones, {1.0, 1.0}, 0, random, {});
  const std::vector<char> inside = pattern_members(3, "1*1");
  const LociInterval frequency = set_limits(core, clones, e.fit, inside, {});
  const LociInterval got = prevalence_limits(core, clones, e.fit, inside, {});
  ASSERT_TRUE(got.searched && got.lower.found && got.upper.found);
  EXPECT_EQ(frequency.estimate, got.estimate);
  EXPECT_EQ(frequency.lower.value, got.lower.value);
  EXPECT_EQ(frequency.upper.value, got.upper.value);
}

// A set no sample supports is not searched; the set of every haplotype has
// a prevalence of 1.
TEST(PrevalenceLimits, UnsupportedAndWholeSets) {
  const std::vector<double> truth = normalised({0.5, 0.3, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0});
  const std::vector<double> q =
      truncated_clone_distribution(CloneDistributionKind::kPoisson, {1.2, 1.0}, 12).q;
  const LociObservations data = draw_loci_hosts(3, truth, q, 100, 0, 8);
  LociLikelihood core(3, 12, MoiKnowledge::kUnknown, group_loci_classes(data));
  LociCloneDistribution clones(CloneDistributionKind::kPoisson, 12);
  SeededRandom random(4);
  const LociEstimate e = estimate_loci_maximum(core, clones, {1.0, 1.0}, 0, random, {});
  EXPECT_FALSE(prevalence_limits(core, clones, e.fit, pattern_members(3, "1**"), {}).searched);
  EXPECT_FALSE(prevalence_limits(core, clones, e.fit, {1, 0}, {}).searched);
  const LociInterval whole = prevalence_limits(core, clones, e.fit, pattern_members(3, "***"), {});
  ASSERT_TRUE(whole.searched);
  EXPECT_EQ(1.0, whole.estimate);
  EXPECT_EQ(1.0, whole.lower.value);
  EXPECT_EQ(1.0, whole.upper.value);
}

}  // namespace
}  // namespace qdl
