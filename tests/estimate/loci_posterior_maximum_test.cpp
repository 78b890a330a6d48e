// At a Poisson maximum whose mass beyond max_clones is negligible, the
// likelihood equation for the mean says that the hosts' posterior numbers of
// clones average to the fitted mean number of clones per infection: a check
// of the posteriors and of the maximum together.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/random_source.h"
#include "estimate/loci_em.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"
#include "model/loci_posterior.h"
#include "support/loci_hosts.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::draw_loci_hosts;
using test::near;
using test::normalised;

// Four loci, 500 hosts, Poisson mean 1.6 and max_clones 20 (the fitted
// tail on 20 is below 1e-9); MOI unknown, and measured for every third
// host. EM stops at a rise below 1e-11, which leaves the mean's likelihood
// equation satisfied to far better than the 1e-6 compared.
TEST(LociPosteriorMaximum, PoissonPosteriorMeanIsTheFittedMean) {
  const int loci = 4;
  const int max_clones = 20;
  const std::vector<double> p = normalised({0.25, 0.02, 0.05, 0.03, 0.08, 0.01, 0.04, 0.02, 0.1,
                                            0.02, 0.06, 0.03, 0.09, 0.02, 0.05, 0.13});
  const std::vector<double> q =
      truncated_clone_distribution(CloneDistributionKind::kPoisson, {1.6, 1.0}, max_clones).q;
  struct Case {
    MoiKnowledge moi;
    int measure_every;
  };
  for (const Case& c : {Case{MoiKnowledge::kUnknown, 0}, Case{MoiKnowledge::kPartlyKnown, 3}}) {
    SCOPED_TRACE(c.measure_every);
    const LociObservations data = draw_loci_hosts(loci, p, q, 500, c.measure_every, 19);
    LociLikelihood core(loci, max_clones, c.moi, group_loci_classes(data));
    LociCloneDistribution clones(CloneDistributionKind::kPoisson, max_clones);
    SeededRandom random(6);
    const LociEstimate e = estimate_loci_maximum(core, clones, {1.0, 1.0}, 0, random, {});
    const std::vector<double> fitted_q = clones.at(e.fit.point.theta).q;
    ASSERT_LT(fitted_q[max_clones], 1e-9);
    double fitted_mean = 0.0;
    for (int n = 1; n <= max_clones; ++n) fitted_mean += n * fitted_q[static_cast<std::size_t>(n)];
    const std::vector<LociMoiPosterior> post = loci_moi_posteriors(core, e.fit.point.p, fitted_q);
    double total = 0.0;
    int hosts = 0;
    for (std::size_t i = 0; i < post.size(); ++i) {
      total += core.classes()[i].count * post[i].mean;
      hosts += core.classes()[i].count;
    }
    EXPECT_EQ(500, hosts);
    EXPECT_TRUE(near(fitted_mean, total / hosts, 1e-6, 0.0));
    // Not a coincidence of the data: the true mean is elsewhere.
    EXPECT_FALSE(near(fitted_mean, 1.6 / (1 - std::exp(-1.6)), 1e-6, 0.0));
  }
}

}  // namespace
}  // namespace qdl
