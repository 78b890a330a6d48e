// The EM over L loci against maxima found by an independent search (NLopt's
// BOBYQA from many starts, on the same likelihood with the same truncation),
// and on data whose maximum is known in closed form.
#include "estimate/loci_em.h"

#include <gtest/gtest.h>
#include <nlopt.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/random_source.h"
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

// The independent search: the supported haplotypes' frequencies as a
// softmax of bounded logits (the first fixed at 0, so e^-40 of the others
// can stand for an absent haplotype), and the logs of the parameters.
struct Search {
  LociLikelihood* core;
  CloneDistributionKind kind;
  int parameters;
  std::vector<int> supported;
  std::vector<double> p;
  CloneParameters theta;

  void point_of(const double* x) {
    std::fill(p.begin(), p.end(), 0.0);
    double top = 0.0;
    for (std::size_t i = 1; i < supported.size(); ++i) top = std::max(top, x[i - 1]);
    double total = 0.0;
    for (std::size_t i = 0; i < supported.size(); ++i)
      total += p[supported[i]] = std::exp((i == 0 ? 0.0 : x[i - 1]) - top);
    for (double& v : p) v /= total;
    const std::size_t k = supported.size() - 1;
    if (parameters >= 1) theta.mean = std::exp(x[k]);
    if (parameters >= 2) theta.dispersal = std::exp(x[k + 1]);
  }
  double value(const double* x) {
    point_of(x);
    std::vector<double> q;
    if (core->moi() != MoiKnowledge::kKnown)
      q = truncated_clone_distribution(kind, theta, core->max_clones()).q;
    const double v = core->evaluate(p, q, false).log_likelihood;
    return std::isfinite(v) ? v : -1e300;
  }
};

double search_objective(unsigned n, const double* x, double*, void* data) {
  (void)n;
  return static_cast<Search*>(data)->value(x);
}

double independent_maximum(LociLikelihood& core, CloneDistributionKind kind, int parameters,
                           int starts) {
  Search s{&core,     kind, parameters, {}, std::vector<double>(std::size_t{1} << core.loci(), 0.0),
           {1.0, 1.0}};
  const std::vector<char> supported = supported_haplotypes(core.loci(), core.classes());
  for (std::size_t h = 0; h < supported.size(); ++h)
    if (supported[h]) s.supported.push_back(static_cast<int>(h));
  const unsigned n = static_cast<unsigned>(s.supported.size() - 1 + parameters);
  std::vector<double> low(n, -40.0);
  std::vector<double> high(n, 40.0);
  const std::size_t k = s.supported.size() - 1;
  if (parameters >= 1) {
    low[k] = std::log(kCloneMeanLow);
    high[k] = std::log(100.0);
  }
  if (parameters >= 2) {
    low[k + 1] = std::log(kDispersalLow);
    high[k + 1] = std::log(kDispersalCap);
  }
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  double best = -1e300;
  for (int start = 0; start < starts; ++start) {
    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < k; ++i) x[i] = start == 0 ? 0.0 : u(rng);
    if (parameters >= 1) x[k] = std::log(1.5) + (start == 0 ? 0.0 : 0.5 * u(rng));
    if (parameters >= 2) x[k + 1] = std::log(2.0) + (start == 0 ? 0.0 : 0.5 * u(rng));
    // Three rounds, each restarting from the last one's end: BOBYQA's
    // trust region then starts again at full size.
    for (int round = 0; round < 3; ++round) {
      nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, n);
      nlopt_set_max_objective(opt, search_objective, &s);
      nlopt_set_lower_bounds(opt, low.data());
      nlopt_set_upper_bounds(opt, high.data());
      nlopt_set_xtol_rel(opt, 1e-13);
      nlopt_set_ftol_abs(opt, 1e-13);
      nlopt_set_maxeval(opt, 200000);
      double value = 0.0;
      nlopt_optimize(opt, x.data(), &value);
      nlopt_destroy(opt);
      best = std::max(best, value);
    }
  }
  return best;
}

struct HardCase {
  std::string name;
  CloneDistributionKind kind;
  CloneParameters truth;  // a dispersal of 0 draws from a Poisson
  int max_clones;
  int hosts;
  std::uint32_t seed;
  bool at_cap;  // the fitted dispersal sits at its cap
};

// Three loci, unknown MOI: the maximum from the data's support within 1e-6
// of the independent one, a gap of at most 1e-6, and no slope left in the
// clone distribution's free parameters. Seed 4 has a second, lower maximum
// that a random start finds; the last set leaves the dispersal at its cap.
TEST(LociEm, ReachesTheIndependentMaximumWithUnknownMoi) {
  const HardCase cases[] = {
      {"NB 3/1, 12 clones",
       CloneDistributionKind::kNegativeBinomial,
       {3.0, 1.0},
       12,
       300,
       1,
       false},
      {"NB 1.2/0.5, 20 clones",
       CloneDistributionKind::kNegativeBinomial,
       {1.2, 0.5},
       20,
       200,
       2,
       false},
      {"Poisson 2.5, 20 clones", CloneDistributionKind::kPoisson, {2.5, 1.0}, 20, 300, 3, false},
      {"Poisson 1 data, NB fit",
       CloneDistributionKind::kNegativeBinomial,
       {1.0, 0.0},
       12,
       300,
       4,
       false},
      {"Poisson 2 data, NB fit",
       CloneDistributionKind::kNegativeBinomial,
       {2.0, 0.0},
       20,
       800,
       6,
       true},
  };
  const int loci = 3;
  const std::vector<double> truth_p = normalised({0.35, 0.02, 0.15, 0.0, 0.08, 0.2, 0.0, 0.2});
  for (const HardCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> q_truth =
        c.truth.dispersal == 0.0
            ? truncated_clone_distribution(CloneDistributionKind::kPoisson, c.truth, c.max_clones).q
            : truncated_clone_distribution(c.kind, c.truth, c.max_clones).q;
    LociLikelihood core(
        loci, c.max_clones, MoiKnowledge::kUnknown,
        group_loci_classes(draw_loci_hosts(loci, truth_p, q_truth, c.hosts, 0, c.seed)));
    LociCloneDistribution clones(c.kind, c.max_clones);
    SeededRandom random(7);
    const LociEstimate e =
        estimate_loci_maximum(core, clones, {1.5, 2.0}, 4, random, LociEmOptions{});
    const int parameters = c.kind == CloneDistributionKind::kPoisson ? 1 : 2;
    const double independent = independent_maximum(core, c.kind, parameters, 6);
    EXPECT_TRUE(near(independent, e.fit.log_likelihood, 0.0, 1e-6));
    EXPECT_TRUE(near(independent, e.start_log_likelihoods.front(), 0.0, 1e-6));
    EXPECT_LE(e.certificate.gap, 1e-6);
    EXPECT_LE(e.certificate.clone_slope, 1e-6);
    EXPECT_EQ(e.fit.point.theta.dispersal == kDispersalCap, c.at_cap);
  }
}

// EM stopped after 10 E-steps with the dispersal at its cap: Newton steps
// alone take it to the independent maximum.
TEST(LociEm, NewtonFinishesAnEmStoppedEarlyAtTheCap) {
  const int loci = 3;
  const std::vector<double> truth_p = normalised({0.35, 0.02, 0.15, 0.0, 0.08, 0.2, 0.0, 0.2});
  const std::vector<double> q_truth =
      truncated_clone_distribution(CloneDistributionKind::kPoisson, {2.0, 0.0}, 20).q;
  LociLikelihood core(loci, 20, MoiKnowledge::kUnknown,
                      group_loci_classes(draw_loci_hosts(loci, truth_p, q_truth, 800, 0, 6)));
  LociCloneDistribution clones(CloneDistributionKind::kNegativeBinomial, 20);
  LociEmOptions stopped_early;
  stopped_early.max_e_steps = 10;
  LociFit fit = loci_em(core, clones, {support_start(loci, core.classes()), {1.5, kDispersalCap}},
                        stopped_early);
  ASSERT_FALSE(fit.converged);
  fit.point.theta.dispersal = kDispersalCap;
  fit.log_likelihood =
      core.evaluate(fit.point.p, clones.at(fit.point.theta).q, false).log_likelihood;
  const double independent =
      independent_maximum(core, CloneDistributionKind::kNegativeBinomial, 2, 2);
  EXPECT_GT(independent - fit.log_likelihood, 1e-4);
  newton_finish(core, clones, fit);
  EXPECT_TRUE(near(independent, fit.log_likelihood, 0.0, 1e-6));
  EXPECT_LE(certify_maximum(core, clones, fit).gap, 1e-6);
}

// Half the hosts with a measured MOI: they inform the clone distribution
// through q_n as well as the frequencies.
TEST(LociEm, ReachesTheIndependentMaximumWithPartlyKnownMoi) {
  const int loci = 4;
  std::vector<double> truth_p(16, 0.0);
  const int common[] = {15, 14, 7, 0, 9, 3};
  const double weight[] = {0.45, 0.15, 0.1, 0.1, 0.1, 0.1};
  for (int i = 0; i < 6; ++i) truth_p[common[i]] = weight[i];
  const std::vector<double> q_truth =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {2.0, 1.5}, 12).q;
  LociLikelihood core(loci, 12, MoiKnowledge::kPartlyKnown,
                      group_loci_classes(draw_loci_hosts(loci, truth_p, q_truth, 300, 2, 21)));
  LociCloneDistribution clones(CloneDistributionKind::kNegativeBinomial, 12);
  SeededRandom random(4);
  const LociEstimate e =
      estimate_loci_maximum(core, clones, {1.5, 2.0}, 2, random, LociEmOptions{});
  const double independent =
      independent_maximum(core, CloneDistributionKind::kNegativeBinomial, 2, 2);
  EXPECT_GE(e.fit.log_likelihood, independent - 1e-6);
  EXPECT_LE(e.fit.log_likelihood, independent + 1e-6);
  EXPECT_LE(e.certificate.gap, 1e-6);
  EXPECT_LE(e.certificate.clone_slope, 1e-6);
}

// One locus, unknown MOI: three classes, two free shares. A Poisson (two
// parameters) and a negative binomial (three, not identifiable) both fit
// the observed shares exactly, so the maximum is the sum of N_c log(N_c/N).
TEST(LociEm, OneLocusReachesTheObservedShares) {
  const std::vector<double> q_truth =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {2.0, 1.0}, 20).q;
  const LociObservations data = draw_loci_hosts(1, {0.7, 0.3}, q_truth, 300, 0, 12);
  double count[3] = {0.0, 0.0, 0.0};
  for (const LociSample& s : data.samples) count[static_cast<int>(s.calls[0])] += 1.0;
  double saturated = 0.0;
  for (double c : count) saturated += c * std::log(c / 300.0);
  for (CloneDistributionKind kind :
       {CloneDistributionKind::kPoisson, CloneDistributionKind::kNegativeBinomial}) {
    SCOPED_TRACE(kind == CloneDistributionKind::kPoisson ? "Poisson" : "NB");
    LociLikelihood core(1, 20, MoiKnowledge::kUnknown, group_loci_classes(data));
    LociCloneDistribution clones(kind, 20);
    SeededRandom random(9);
    const LociEstimate e =
        estimate_loci_maximum(core, clones, {1.5, 2.0}, 2, random, LociEmOptions{});
    EXPECT_TRUE(near(saturated, e.fit.log_likelihood, 0.0, 1e-6));
    EXPECT_LE(e.certificate.gap, 1e-6);
  }
}

// Five loci, unknown MOI, a negative binomial: many haplotypes sit at 0 at
// the maximum; EM leaves them at tiny values, the certificate sets them to
// 0 exactly and lists them.
TEST(LociEm, FiveLociMaximumWithAbsentHaplotypesSetToZero) {
  const int loci = 5;
  std::vector<double> truth_p(32, 0.0);
  const int common[] = {31, 30, 27, 0, 15, 23, 29};
  const double weight[] = {0.5, 0.1, 0.08, 0.04, 0.08, 0.06, 0.14};
  for (int i = 0; i < 7; ++i) truth_p[common[i]] = weight[i];
  const std::vector<double> q_truth =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {2.5, 1.0}, 20).q;
  LociLikelihood core(loci, 20, MoiKnowledge::kUnknown,
                      group_loci_classes(draw_loci_hosts(loci, truth_p, q_truth, 400, 0, 17)));
  LociCloneDistribution clones(CloneDistributionKind::kNegativeBinomial, 20);
  SeededRandom random(3);
  const LociEstimate e =
      estimate_loci_maximum(core, clones, {1.5, 2.0}, 2, random, LociEmOptions{});
  const double independent =
      independent_maximum(core, CloneDistributionKind::kNegativeBinomial, 2, 1);
  EXPECT_GE(e.fit.log_likelihood, independent - 1e-6);
  EXPECT_LE(e.certificate.gap, 1e-6);
  EXPECT_FALSE(e.certificate.zeroed.empty());
  for (int h : e.certificate.zeroed) EXPECT_EQ(e.fit.point.p[h], 0.0) << "haplotype " << h;
}

// Only 000, 001 and 010 occur, so every host is wildtype at locus 1 and no
// haplotype mutant there is supported: each is 0 exactly.
TEST(LociEm, UnsupportedHaplotypesAreExactlyZero) {
  const std::vector<double> truth_p = normalised({0.5, 0.3, 0.2, 0, 0, 0, 0, 0});
  const std::vector<double> q_truth =
      truncated_clone_distribution(CloneDistributionKind::kPoisson, {1.5, 1.0}, 6).q;
  LociLikelihood core(3, 6, MoiKnowledge::kUnknown,
                      group_loci_classes(draw_loci_hosts(3, truth_p, q_truth, 200, 0, 5)));
  LociCloneDistribution clones(CloneDistributionKind::kPoisson, 6);
  SeededRandom random(1);
  const LociEstimate e =
      estimate_loci_maximum(core, clones, {1.0, 1.0}, 2, random, LociEmOptions{});
  const std::vector<char> supported = supported_haplotypes(3, core.classes());
  for (int h = 4; h < 8; ++h) {
    EXPECT_FALSE(supported[h]);
    EXPECT_EQ(e.fit.point.p[h], 0.0) << "haplotype " << h;
  }
  EXPECT_LE(e.certificate.gap, 1e-6);
}

// Every host with one clone, MOI measured: the maximum is the share of
// hosts showing each haplotype.
TEST(LociEm, OneCloneEachGivesTheSampleProportions) {
  const int loci = 4;
  std::vector<double> truth_p(16);
  for (int h = 0; h < 16; ++h) truth_p[h] = 1.0 + h % 5;
  truth_p[9] = 0.0;
  truth_p = normalised(truth_p);
  const std::vector<double> one_clone = {0.0, 1.0};
  const LociObservations data = draw_loci_hosts(loci, truth_p, one_clone, 250, 1, 8);
  std::vector<double> share(16, 0.0);
  for (const LociSample& s : data.samples) {
    int h = 0;
    for (LocusCall call : s.calls) h = 2 * h + (call == LocusCall::kMutant ? 1 : 0);
    share[h] += 1.0 / 250;
  }
  LociLikelihood core(loci, 1, MoiKnowledge::kKnown, group_loci_classes(data));
  LociCloneDistribution clones(CloneDistributionKind::kPoisson, 1);
  SeededRandom random(2);
  const LociEstimate e =
      estimate_loci_maximum(core, clones, {1.0, 1.0}, 1, random, LociEmOptions{});
  for (int h = 0; h < 16; ++h) {
    if (share[h] == 0.0)
      EXPECT_EQ(e.fit.point.p[h], 0.0) << "haplotype " << h;
    else
      EXPECT_TRUE(near(share[h], e.fit.point.p[h], 1e-12, 0.0)) << "haplotype " << h;
  }
}

}  // namespace
}  // namespace qdl
