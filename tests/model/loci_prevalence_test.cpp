// The prevalence of a set of haplotypes against the zero-truncated Poisson's
// closed form, and its inverse by round trips.
#include "model/loci_prevalence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/loci_clone_distribution.h"
#include "model/loci_observations.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::near;

// With max_clones 40 the mass moved onto the last class is below 1e-30 at
// these means, so the truncated Poisson is the zero-truncated one, whose
// generating function is (e^(mu s) - 1) / (e^mu - 1): the prevalence is
// (e^mu - e^(mu (1 - p))) / (e^mu - 1). Worked by hand: mu 1.5, p 0.2 gives
// (4.48168907033806 - 3.32011692273655) / 3.48168907033806; mu 0.8, p 0.05
// gives (2.22554092849247 - 2.13827622049682) / 1.22554092849247. Both to
// 1e-12 relative, the digits kept by the hand working.
TEST(LociPrevalence, PoissonMatchesTheClosedForm) {
  struct Case {
    double mean;
    double p;
    double expected;
  };
  const Case cases[] = {{1.5, 0.2, 0.3336231708619317}, {0.8, 0.05, 0.07120505400255653}};
  for (const Case& c : cases) {
    const std::vector<double> q =
        truncated_clone_distribution(CloneDistributionKind::kPoisson, {c.mean, 1.0}, 40).q;
    EXPECT_TRUE(near(c.expected, set_prevalence(q, c.p), 1e-12, 0.0)) << c.mean;
    // The slope against a central difference of the closed form (step 1e-5:
    // error about 1e-10 relative).
    const double h = 1e-5;
    auto closed = [&](double x) {
      return (std::exp(c.mean) - std::exp(c.mean * (1 - x))) / std::expm1(c.mean);
    };
    EXPECT_TRUE(near((closed(c.p + h) - closed(c.p - h)) / (2 * h), set_prevalence_slope(q, c.p),
                     1e-8, 0.0));
  }
}

// A set's prevalence is at least its frequency and at most n times it for
// a host of n clones; with one clone each they are equal, and at the ends
// 0 and 1 are exact.
TEST(LociPrevalence, OneCloneEachAndTheEnds) {
  const std::vector<double> one = {0.0, 1.0};
  for (double p : {0.0, 1e-15, 0.3, 0.75, 1.0})
    EXPECT_TRUE(near(p, set_prevalence(one, p), 1e-15, 0.0));
  const std::vector<double> q =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {3.0, 0.5}, 20).q;
  EXPECT_EQ(0.0, set_prevalence(q, 0.0));
  EXPECT_TRUE(near(1.0, set_prevalence(q, 1.0), 1e-15, 0.0));
  // A tiny frequency keeps its digits: the prevalence is p times the mean
  // number of clones, to first order.
  double mean = 0.0;
  for (std::size_t n = 1; n < q.size(); ++n) mean += static_cast<double>(n) * q[n];
  EXPECT_TRUE(near(1e-14 * mean, set_prevalence(q, 1e-14), 1e-12, 0.0));
}

// Frequency to prevalence and back, and prevalence to frequency and back,
// over Poisson, negative binomial (much mass on max_clones) and a measured
// distribution, to a few roundings.
TEST(LociPrevalence, InverseRoundTrips) {
  const std::vector<std::vector<double>> distributions = {
      truncated_clone_distribution(CloneDistributionKind::kPoisson, {2.5, 1.0}, 20).q,
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {5.0, 0.3}, 20).q,
      {0.0, 0.5, 0.0, 0.25, 0.25},
      {0.0, 0.0, 0.0, 1.0},
  };
  for (const std::vector<double>& q : distributions) {
    for (double p : {1e-12, 1e-4, 0.02, 0.3, 0.5, 0.9, 0.99}) {
      const double pi = set_prevalence(q, p);
      EXPECT_TRUE(near(p, set_frequency_for_prevalence(q, pi), 1e-12, 0.0)) << p;
    }
    for (double pi : {1e-12, 1e-3, 0.1, 0.5, 0.95}) {
      const double p = set_frequency_for_prevalence(q, pi);
      EXPECT_TRUE(near(pi, set_prevalence(q, p), 1e-13, 0.0)) << pi;
    }
    EXPECT_EQ(0.0, set_frequency_for_prevalence(q, 0.0));
    EXPECT_EQ(1.0, set_frequency_for_prevalence(q, 1.0));
  }
}

TEST(LociPrevalence, MeasuredMoiDistributionCountsEachClass) {
  std::vector<LociClass> classes(4);
  classes[0].moi = 1;
  classes[0].count = 3;
  classes[1].moi = 3;
  classes[1].count = 1;
  classes[2].moi = 1;
  classes[2].count = 2;
  classes[3].moi = 0;  // not measured: left out
  classes[3].count = 9;
  const std::vector<double> q = measured_moi_distribution(classes, 4);
  const std::vector<double> expected = {0.0, 5.0 / 6, 0.0, 1.0 / 6, 0.0};
  ASSERT_EQ(expected.size(), q.size());
  for (std::size_t n = 0; n < q.size(); ++n) EXPECT_TRUE(near(expected[n], q[n], 1e-15, 0.0));
  EXPECT_EQ(std::vector<double>(3, 0.0), measured_moi_distribution({classes[3]}, 2));
}

}  // namespace
}  // namespace qdl
