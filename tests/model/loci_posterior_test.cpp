// Each class's posterior number of clones and carriage of a set of
// haplotypes, against closed forms and against a listing of every ordered
// draw of clones.
#include "model/loci_posterior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"
#include "support/loci_hosts.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::draw_loci_hosts;
using test::near;
using test::normalised;

LociSample sample(std::vector<LocusCall> calls, int moi) {
  LociSample s;
  s.calls = std::move(calls);
  if (moi > 0) s.moi = moi;
  return s;
}

constexpr LocusCall W = LocusCall::kWildtype;
constexpr LocusCall B = LocusCall::kBoth;
constexpr LocusCall M = LocusCall::kMutant;
constexpr LocusCall X = LocusCall::kMissing;

// Two loci, p(00, 01, 10, 11) = (0.4, 0.1, 0.3, 0.2). A sample pure
// mutant at locus 1 and missing at locus 2 holds only 10 and 11, total
// 0.5; with 3 measured clones P(calls) = 0.5^3 and P(calls, no 11) =
// 0.3^3, so it carries 11 with 1 - 0.216 = 0.784. A pure 00 sample with 2
// measured clones is a carrier of 00 for certain and of 11 never. Without
// an MOI, a pure 00 sample's posterior is q[k] 0.4^k / G(0.4): with q =
// (0.5, 0.3, 0.2) on 1..3, G(0.4) = 0.2 + 0.048 + 0.0128 = 0.2608, so
// P(1) = 0.2 / 0.2608, P(2) = 0.048 / 0.2608, P(3) = 0.0128 / 0.2608 and the
// mean (0.2 + 2 x 0.048 + 3 x 0.0128) / 0.2608 = 0.3344 / 0.2608. Worked by hand to 16 digits:
// 1e-14 relative.
TEST(LociPosterior, PureGenotypesMatchTheClosedForm) {
  LociObservations data;
  data.loci = 2;
  data.samples = {sample({M, X}, 3), sample({W, W}, 2), sample({W, W}, 0)};
  const std::vector<LociClass> classes = group_loci_classes(data);
  LociLikelihood core(2, 3, MoiKnowledge::kPartlyKnown, classes);
  const std::vector<double> p = {0.4, 0.1, 0.3, 0.2};
  const std::vector<double> q = {0.0, 0.5, 0.3, 0.2};
  const std::vector<LociMoiPosterior> post = loci_moi_posteriors(core, p, q);
  const std::vector<double> carries_11 = loci_carrier_probabilities(core, p, q, {0, 0, 0, 1});
  const std::vector<double> carries_00 = loci_carrier_probabilities(core, p, q, {1, 0, 0, 0});
  ASSERT_EQ(3u, classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const LociClass& c = classes[i];
    SCOPED_TRACE(c.table_index * 10 + c.moi);
    if (c.moi == 0) {
      EXPECT_FALSE(post[i].measured);
      const double g = 0.2608;
      EXPECT_TRUE(near(0.2 / g, post[i].probability[1], 1e-14, 0.0));
      EXPECT_TRUE(near(0.048 / g, post[i].probability[2], 1e-14, 0.0));
      EXPECT_TRUE(near(0.0128 / g, post[i].probability[3], 1e-14, 0.0));
      EXPECT_TRUE(near(0.3344 / g, post[i].mean, 1e-14, 0.0));
      EXPECT_TRUE(near(0.2 / g, post[i].single, 1e-14, 0.0));
      EXPECT_EQ(1.0, carries_00[i]);
      EXPECT_EQ(0.0, carries_11[i]);
    } else {
      EXPECT_TRUE(post[i].measured);
      EXPECT_EQ(c.moi, post[i].mean);
      EXPECT_EQ(1.0, post[i].probability[static_cast<std::size_t>(c.moi)]);
      EXPECT_EQ(c.moi == 1 ? 1.0 : 0.0, post[i].single);
    }
    if (c.moi == 3) {
      EXPECT_TRUE(near(0.784, carries_11[i], 1e-14, 0.0));
      EXPECT_EQ(0.0, carries_00[i]);
    }
    if (c.moi == 2) {
      EXPECT_EQ(1.0, carries_00[i]);
      EXPECT_EQ(0.0, carries_11[i]);
    }
  }
}

// For every class of calls (missing loci included) over L = 2 and 3 and
// every n up to max_clones 4: P(calls, n) and P(calls, n, some clone in the
// set) summed over every ordered draw of n clones, in long double.
struct Listing {
  std::map<std::pair<int, unsigned>, std::vector<long double>> joint;
  std::map<std::pair<int, unsigned>, long double> carrying;
};

// The class a host with `mutant` and `wildtype` seen shows, with `missing`
// loci unread: its table index and missing mask.
std::pair<int, unsigned> shown(int loci, unsigned mutant, unsigned wildtype, unsigned missing) {
  int index = 0;
  for (int l = 0; l < loci; ++l) {
    const unsigned bit = 1u << (loci - 1 - l);
    const int digit = (missing & bit)                      ? 1
                      : (mutant & bit) && (wildtype & bit) ? 1
                      : (mutant & bit)                     ? 2
                                                           : 0;
    index = 3 * index + digit;
  }
  return {index, missing};
}

Listing list_draws(int loci, const std::vector<double>& p, const std::vector<double>& q,
                   const std::vector<char>& inside) {
  Listing listing;
  const int haplotypes = 1 << loci;
  const int max_clones = static_cast<int>(q.size()) - 1;
  for (int n = 1; n <= max_clones; ++n) {
    std::vector<int> draw(static_cast<std::size_t>(n), 0);
    for (;;) {
      long double prob = q[static_cast<std::size_t>(n)];
      unsigned mutant = 0;
      unsigned wildtype = 0;
      bool carries = false;
      for (int h : draw) {
        prob *= p[static_cast<std::size_t>(h)];
        mutant |= static_cast<unsigned>(h);
        wildtype |= ~static_cast<unsigned>(h);
        carries = carries || inside[static_cast<std::size_t>(h)];
      }
      for (unsigned missing = 0; missing < (1u << loci); ++missing) {
        const auto key = shown(loci, mutant, wildtype, missing);
        std::vector<long double>& joint = listing.joint[key];
        joint.resize(static_cast<std::size_t>(max_clones) + 1, 0.0L);
        joint[static_cast<std::size_t>(n)] += prob;
        if (carries) listing.carrying[key] += prob;
      }
      int i = 0;
      for (; i < n && ++draw[static_cast<std::size_t>(i)] == haplotypes; ++i)
        draw[static_cast<std::size_t>(i)] = 0;
      if (i == n) break;
    }
  }
  return listing;
}

// Posterior MOI and carriage of simulated classes (a share of the calls
// missing) against the listing: both are ratios of sums of at most 4,096
// products, good to about 1e-15 in the listing, and the core's inclusion-
// exclusion keeps about 1e-12 relative on these classes.
TEST(LociPosterior, MatchesEveryDrawListed) {
  struct Case {
    int loci;
    std::vector<double> p;
    std::vector<char> inside;
  };
  const Case cases[] = {
      {2, normalised({0.35, 0.15, 0.3, 0.2}), {0, 1, 0, 1}},
      {3, normalised({0.3, 0.05, 0.1, 0.0, 0.15, 0.08, 0.12, 0.2}), {0, 0, 0, 0, 0, 1, 0, 1}},
      {3, normalised({0.3, 0.05, 0.1, 0.0, 0.15, 0.08, 0.12, 0.2}), {0, 0, 0, 1, 0, 0, 0, 0}},
  };
  const std::vector<double> q =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {2.0, 1.0}, 4).q;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loci);
    std::mt19937 rng(17);
    const LociObservations data = draw_loci_hosts(c.loci, c.p, q, 300, 0, 0.15, rng);
    LociLikelihood core(c.loci, 4, MoiKnowledge::kUnknown, group_loci_classes(data));
    const std::vector<LociMoiPosterior> post = loci_moi_posteriors(core, c.p, q);
    const std::vector<double> carriers = loci_carrier_probabilities(core, c.p, q, c.inside);
    const Listing listing = list_draws(c.loci, c.p, q, c.inside);
    for (std::size_t i = 0; i < core.classes().size(); ++i) {
      const LociClass& k = core.classes()[i];
      const auto key = std::make_pair(k.table_index, k.missing_mask);
      const std::vector<long double>& joint = listing.joint.at(key);
      long double total = 0.0L;
      long double weighted = 0.0L;
      for (std::size_t n = 1; n < joint.size(); ++n) {
        total += joint[n];
        weighted += static_cast<long double>(n) * joint[n];
      }
      for (std::size_t n = 1; n < joint.size(); ++n)
        EXPECT_TRUE(
            near(static_cast<double>(joint[n] / total), post[i].probability[n], 1e-11, 1e-15));
      EXPECT_TRUE(near(static_cast<double>(weighted / total), post[i].mean, 1e-11, 0.0));
      const auto carried = listing.carrying.find(key);
      const double expected =
          carried == listing.carrying.end() ? 0.0 : static_cast<double>(carried->second / total);
      EXPECT_TRUE(near(expected, carriers[i], 1e-11, 1e-14)) << k.table_index;
      EXPECT_GE(carriers[i], 0.0);
      EXPECT_LE(carriers[i], 1.0);
    }
  }
}

// A class whose calls show the set (mutant or mixed at locus 1, the set
// every haplotype mutant there) carries it for certain; one wildtype at
// locus 1 never does; a missing locus 1 lies strictly between.
TEST(LociPosterior, CarriersShownOrExcludedByTheCalls) {
  const int loci = 3;
  const std::vector<double> p = normalised({0.3, 0.05, 0.1, 0.02, 0.15, 0.08, 0.1, 0.2});
  const std::vector<double> q =
      truncated_clone_distribution(CloneDistributionKind::kPoisson, {1.8, 1.0}, 12).q;
  std::mt19937 rng(5);
  const LociObservations data = draw_loci_hosts(loci, p, q, 400, 0, 0.1, rng);
  LociLikelihood core(loci, 12, MoiKnowledge::kUnknown, group_loci_classes(data));
  const std::vector<char> mutant_at_1 = {0, 0, 0, 0, 1, 1, 1, 1};
  const std::vector<double> carriers = loci_carrier_probabilities(core, p, q, mutant_at_1);
  int seen[3] = {0, 0, 0};
  for (std::size_t i = 0; i < carriers.size(); ++i) {
    const LociClass& c = core.classes()[i];
    const unsigned bit = 1u << (loci - 1);
    if (c.missing_mask & bit) {
      EXPECT_GT(carriers[i], 0.0);
      EXPECT_LT(carriers[i], 1.0);
      ++seen[2];
    } else if ((c.mutant_mask | c.mixed_mask) & bit) {
      EXPECT_TRUE(near(1.0, carriers[i], 1e-12, 0.0));
      ++seen[1];
    } else {
      EXPECT_EQ(0.0, carriers[i]);
      ++seen[0];
    }
  }
  for (int s : seen) EXPECT_GT(s, 0);
}

// Each sample finds the class with its own calls and MOI.
TEST(LociPosterior, EachSampleFindsItsClass) {
  LociObservations data;
  data.loci = 2;
  data.samples = {sample({M, X}, 3), sample({W, W}, 2), sample({W, W}, 0),
                  sample({B, M}, 0), sample({M, X}, 3), sample({W, W}, 0)};
  const std::vector<LociClass> classes = group_loci_classes(data);
  const std::vector<int> index = loci_sample_classes(data, classes);
  ASSERT_EQ(data.samples.size(), index.size());
  ASSERT_EQ(4u, classes.size());
  EXPECT_EQ(index[0], index[4]);
  EXPECT_EQ(index[2], index[5]);
  for (std::size_t i = 0; i < index.size(); ++i) {
    const LociClass& c = classes[static_cast<std::size_t>(index[i])];
    const LociSample& s = data.samples[i];
    EXPECT_EQ(s.moi.value_or(0), c.moi) << i;
    unsigned mutant = 0;
    unsigned mixed = 0;
    unsigned missing = 0;
    for (std::size_t l = 0; l < s.calls.size(); ++l) {
      const unsigned bit = 1u << (1 - l);
      if (s.calls[l] == M) mutant |= bit;
      if (s.calls[l] == B) mixed |= bit;
      if (s.calls[l] == X) missing |= bit;
    }
    EXPECT_EQ(mutant, c.mutant_mask) << i;
    EXPECT_EQ(mixed, c.mixed_mask) << i;
    EXPECT_EQ(missing, c.missing_mask) << i;
  }
}

}  // namespace
}  // namespace qdl
