// The mean number of clones per infected host and its limits by its own
// profile. For a Poisson the conditional mean rises with the Poisson mean
// alone, so its limits must be the conditional means of the mean's own
// limits, worked out here by the truncated sum written afresh. For a
// negative binomial the profile at each limit must sit on the threshold,
// and at the estimate on the maximum.
#include "estimate/loci_conditional_mean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/random_source.h"
#include "estimate/loci_em.h"
#include "estimate/loci_limits.h"
#include "model/loci_observations.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::near;

constexpr int kMaxClones = 8;

// Hosts over three loci: n clones (1 + a Poisson draw of mean 1.2), each
// of one of four haplotypes.
LociObservations drawn_hosts(int hosts, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::discrete_distribution<int> haplotype({0.4, 0.0, 0.0, 0.1, 0.0, 0.0, 0.2, 0.3});
  std::poisson_distribution<int> extra(1.2);
  LociObservations data;
  data.loci = 3;
  for (int i = 0; i < hosts; ++i) {
    const int n = std::min(kMaxClones, 1 + extra(rng));
    unsigned mutant = 0;
    unsigned wildtype = 0;
    for (int j = 0; j < n; ++j) {
      const auto h = static_cast<unsigned>(haplotype(rng));
      mutant |= h;
      wildtype |= ~h;
    }
    LociSample s;
    for (int l = 0; l < 3; ++l) {
      const unsigned bit = 1u << (2 - l);
      s.calls.push_back((mutant & bit) && (wildtype & bit) ? LocusCall::kBoth
                        : (mutant & bit)                   ? LocusCall::kMutant
                                                           : LocusCall::kWildtype);
    }
    data.samples.push_back(s);
  }
  return data;
}

// The conditional mean of a Poisson of mean `mean` given at least one
// clone, truncated at max_clones with the tail on the last class, summed
// term by term.
double poisson_conditional_mean(double mean, int max_clones) {
  long double term = std::exp(-static_cast<long double>(mean));
  const long double none = term;
  long double below = 0.0L;
  long double sum = 0.0L;
  for (int n = 1; n < max_clones; ++n) {
    term *= mean / n;
    below += term;
    sum += n * term;
  }
  const long double tail = 1.0L - none - below;
  return static_cast<double>((sum + max_clones * tail) / (1.0L - none));
}

struct Fitted {
  LociLikelihood core;
  LociCloneDistribution clones;
  LociFit maximum;
};

Fitted fitted(CloneDistributionKind kind) {
  const LociObservations data = drawn_hosts(300, 41u);
  Fitted f{LociLikelihood(3, kMaxClones, MoiKnowledge::kUnknown, group_loci_classes(data)),
           LociCloneDistribution(kind, kMaxClones),
           {}};
  SeededRandom random(3u);
  f.maximum = estimate_loci_maximum(f.core, f.clones, {1.0, 1.0}, 2, random, LociEmOptions{}).fit;
  return f;
}

TEST(LociConditionalMean, SumsTheTruncatedDistribution) {
  for (double mean : {0.05, 1.0, 2.5, 9.0})
    EXPECT_TRUE(
        near(poisson_conditional_mean(mean, kMaxClones),
             clone_conditional_mean(CloneDistributionKind::kPoisson, {mean, 1.0}, kMaxClones),
             1e-13, 0.0))
        << mean;
}

TEST(LociConditionalMean, MeanForConditionalMeanInvertsIt) {
  for (const auto kind :
       {CloneDistributionKind::kPoisson, CloneDistributionKind::kNegativeBinomial})
    for (double target : {1.05, 2.0, 4.5}) {
      const double mean = mean_for_conditional_mean(kind, 0.7, target, kMaxClones);
      EXPECT_TRUE(near(target, clone_conditional_mean(kind, {mean, 0.7}, kMaxClones), 1e-12, 0.0))
          << target;
    }
}

// Tolerance: each limit is found to 1e-7 in the conditional mean, and the
// mean's to 1e-7 in the mean, a slope of about 1 apart.
TEST(LociConditionalMean, PoissonLimitsAreThoseOfTheMean) {
  Fitted f = fitted(CloneDistributionKind::kPoisson);
  LociLimitOptions options;
  options.tolerance = 1e-8;
  const LociInterval mean =
      clone_parameter_limits(f.core, f.clones, f.maximum, CloneHold::kMean, options);
  const LociInterval conditional = conditional_mean_limits(f.core, f.clones, f.maximum, options);
  ASSERT_TRUE(mean.lower.found && mean.upper.found);
  ASSERT_TRUE(conditional.searched && conditional.lower.found && conditional.upper.found);
  EXPECT_TRUE(near(poisson_conditional_mean(f.maximum.point.theta.mean, kMaxClones),
                   conditional.estimate, 1e-12, 0.0));
  EXPECT_TRUE(near(poisson_conditional_mean(mean.lower.value, kMaxClones), conditional.lower.value,
                   0.0, 1e-6));
  EXPECT_TRUE(near(poisson_conditional_mean(mean.upper.value, kMaxClones), conditional.upper.value,
                   0.0, 1e-6));
}

// Tolerance: the profile is maximised over the dispersal by golden section
// to about 1e-5 in its logarithm and over the frequencies by EM to a rise
// below 1e-9, so it sits within 1e-5 of the threshold at each limit.
TEST(LociConditionalMean, NegativeBinomialProfileSitsOnTheThresholdAtEachLimit) {
  Fitted f = fitted(CloneDistributionKind::kNegativeBinomial);
  const LociLimitOptions options;
  const LociInterval conditional = conditional_mean_limits(f.core, f.clones, f.maximum, options);
  ASSERT_TRUE(conditional.searched && conditional.lower.found && conditional.upper.found);
  EXPECT_LT(conditional.lower.value, conditional.estimate);
  EXPECT_GT(conditional.upper.value, conditional.estimate);
  const LociPoint warm = profile_start(f.core, f.maximum.point);
  const double at_estimate =
      conditional_mean_profile_fit(f.core, CloneDistributionKind::kNegativeBinomial,
                                   conditional.estimate, warm, options.em)
          .log_likelihood;
  EXPECT_TRUE(near(f.maximum.log_likelihood, at_estimate, 0.0, 1e-5));
  for (double limit : {conditional.lower.value, conditional.upper.value}) {
    const double profile =
        conditional_mean_profile_fit(f.core, CloneDistributionKind::kNegativeBinomial, limit, warm,
                                     options.em)
            .log_likelihood;
    EXPECT_TRUE(near(f.maximum.log_likelihood - options.drop, profile, 0.0, 1e-5)) << limit;
  }
}

TEST(LociConditionalMean, NotSearchedWhenEveryMoiIsKnown) {
  LociObservations data = drawn_hosts(20, 5u);
  for (LociSample& s : data.samples) s.moi = 2;
  LociLikelihood core(3, kMaxClones, MoiKnowledge::kKnown, group_loci_classes(data));
  LociCloneDistribution clones(CloneDistributionKind::kPoisson, kMaxClones);
  const LociFit maximum{{std::vector<double>(8, 0.125), {1.0, 1.0}}, 0.0, 0, true};
  EXPECT_FALSE(conditional_mean_limits(core, clones, maximum, LociLimitOptions{}).searched);
}

}  // namespace
}  // namespace qdl
