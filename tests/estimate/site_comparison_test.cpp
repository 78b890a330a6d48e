// The likelihood-ratio test of shared frequencies across sites: 0 for
// identical sites and for a site against itself in another order, the
// G-test of homogeneity worked from the counts where every host has one
// measured clone, and a small p-value for sites that differ.
#include "estimate/site_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/random_source.h"
#include "model/chi_square.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_observations.h"
#include "support/loci_hosts.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::draw_loci_hosts;
using test::near;
using test::normalised;

const std::vector<double> kSiteTruth = normalised({0.3, 0.05, 0.1, 0.02, 0.15, 0.08, 0.1, 0.2});

// Identical sites, and a site with its samples in another order: the
// statistic is 0 (the EMs stop at a rise below 1e-11 a cycle, leaving the
// statistic below 1e-6), the p-value 1 to the same, and the degrees of
// freedom count the sites and the supported haplotypes.
TEST(SiteComparison, SameDataGiveZero) {
  struct Case {
    CloneDistributionKind kind;
    MoiKnowledge moi;
    int sites;
    bool shuffle;
  };
  const Case cases[] = {
      {CloneDistributionKind::kPoisson, MoiKnowledge::kUnknown, 2, false},
      {CloneDistributionKind::kNegativeBinomial, MoiKnowledge::kUnknown, 2, true},
      {CloneDistributionKind::kPoisson, MoiKnowledge::kPartlyKnown, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 100 + static_cast<int>(c.moi) * 10 + c.sites);
    const std::vector<double> q = truncated_clone_distribution(c.kind, {2.0, 1.5}, 20).q;
    const LociObservations base =
        draw_loci_hosts(3, kSiteTruth, q, 250, c.moi == MoiKnowledge::kUnknown ? 0 : 2, 13);
    std::vector<LociObservations> sites(static_cast<std::size_t>(c.sites), base);
    if (c.shuffle) {
      std::mt19937 rng(2);
      for (std::size_t s = 1; s < sites.size(); ++s)
        std::shuffle(sites[s].samples.begin(), sites[s].samples.end(), rng);
    }
    SeededRandom random(1);
    const SiteComparison got =
        compare_loci_sites(sites, 20, c.moi, c.kind, {1.0, 1.0}, random, LociEmOptions{});
    EXPECT_TRUE(got.shared_converged);
    EXPECT_TRUE(near(0.0, got.lr_statistic, 0.0, 1e-6));
    EXPECT_TRUE(near(1.0, got.p_value, 0.0, 1e-6));
    EXPECT_EQ(8, got.supported);
    EXPECT_EQ((c.sites - 1) * 7, got.degrees_of_freedom);
  }
}

// Every host one measured clone: each site is a multinomial count of
// haplotypes and the statistic is the G-test of homogeneity, 2 sum O
// log(O / E) with E the site's hosts times the pooled share, worked here
// from the counts; its degrees of freedom count only the haplotypes seen
// in some site. To 1e-8 relative: the EM's maximum is the counts' shares
// after one step.
TEST(SiteComparison, OneCloneEachIsTheGTest) {
  const std::vector<std::vector<double>> truths = {
      normalised({0.5, 0.3, 0.0, 0.0, 0.2, 0.0, 0.0, 0.0}),
      normalised({0.4, 0.1, 0.0, 0.0, 0.0, 0.0, 0.2, 0.0}),
      normalised({0.45, 0.25, 0.0, 0.0, 0.2, 0.0, 0.1, 0.0}),
  };
  std::vector<LociObservations> sites;
  std::vector<std::vector<double>> count;
  std::uint32_t seed = 30;
  for (const std::vector<double>& truth : truths) {
    sites.push_back(draw_loci_hosts(3, truth, {0.0, 1.0}, 150, 1, seed++));
    std::vector<double> c(8, 0.0);
    for (const LociSample& s : sites.back().samples) {
      int h = 0;
      for (LocusCall call : s.calls) h = 2 * h + (call == LocusCall::kMutant ? 1 : 0);
      c[static_cast<std::size_t>(h)] += 1.0;
    }
    count.push_back(c);
  }
  double g = 0.0;
  int seen = 0;
  for (std::size_t h = 0; h < 8; ++h) {
    double pooled = 0.0;
    for (const std::vector<double>& c : count) pooled += c[h];
    seen += pooled > 0.0 ? 1 : 0;
    for (const std::vector<double>& c : count)
      if (c[h] > 0.0) g += 2 * c[h] * std::log(c[h] / (150.0 * pooled / 450.0));
  }
  ASSERT_EQ(4, seen);
  SeededRandom random(1);
  const SiteComparison got =
      compare_loci_sites(sites, 1, MoiKnowledge::kKnown, CloneDistributionKind::kPoisson,
                         {1.0, 1.0}, random, LociEmOptions{});
  EXPECT_TRUE(near(g, got.lr_statistic, 1e-8, 0.0));
  EXPECT_EQ(2 * 3, got.degrees_of_freedom);
  EXPECT_TRUE(near(chi_square_upper_tail(g, 6), got.p_value, 1e-8, 1e-300));
}

// Sites whose frequencies differ plainly (the quintuple-like haplotype at
// 0.2 against 0.5), MOI unknown under a negative binomial: a small
// p-value; and the shared maximum lies below the separate ones.
TEST(SiteComparison, DifferentSitesGiveASmallPValue) {
  const std::vector<double> q =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {2.0, 1.0}, 20).q;
  const std::vector<double> other = normalised({0.3, 0.05, 0.1, 0.02, 0.15, 0.08, 0.1, 0.5});
  const std::vector<LociObservations> sites = {draw_loci_hosts(3, kSiteTruth, q, 300, 0, 51),
                                               draw_loci_hosts(3, other, q, 300, 0, 52)};
  SeededRandom random(1);
  const SiteComparison got =
      compare_loci_sites(sites, 20, MoiKnowledge::kUnknown,
                         CloneDistributionKind::kNegativeBinomial, {1.0, 1.0}, random, {});
  EXPECT_TRUE(got.shared_converged);
  EXPECT_LT(got.p_value, 1e-6);
  EXPECT_GT(got.lr_statistic, 30.0);
  double own = 0.0;
  for (const LociEstimate& e : got.sites) own += e.fit.log_likelihood;
  EXPECT_LT(got.shared_log_likelihood, own);
}

}  // namespace
}  // namespace qdl
