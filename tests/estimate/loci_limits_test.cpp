// Profile limits over L loci against limits worked out independently: the
// binomial likelihood-ratio limits where every host has one clone, and
// elsewhere a profile maximised by NLopt's BOBYQA (not by EM) on the same
// likelihood, whose sign on either side of each limit places the root.
#include "estimate/loci_limits.h"

#include <gtest/gtest.h>
#include <nlopt.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/random_source.h"
#include "estimate/loci_em.h"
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

// The binomial log-likelihood ratio k log(p / k/n) + (n - k) log((1 - p) /
// (1 - k/n)), and by bisection the p on one side of k/n where it is -drop.
double binomial_limit(double k, double n, bool upper) {
  // The test uses a fixed drop of 2 in log-likelihood, so each bisected root sits where the
  // binomial log ratio has fallen from its value 0 at k/n to -2.
  const double hat = k / n;
  // Each term is skipped when its count is 0, so log(0) is never taken at k = 0 or k = n. Example:
  // k = 0, n = 180, upper: ratio(p) = 180 log(1 - p) + 2, which is 0 at p = 1 - exp(-2/180), about
  // 0.01105.
  auto ratio = [&](double p) {
    double r = 0.0;
    if (k > 0) r += k * std::log(p / hat);
    if (n - k > 0) r += (n - k) * std::log((1 - p) / (1 - hat));
    return r + 2.0;
  };
  double inside = hat;
  double outside = upper ? 1.0 : 0.0;
  // If the end of [0, 1] on this side still lies inside the region, that end is the limit. With k
  // = n the upper end gives 0 + 2 >= 0, so the upper limit is 1; with k = 0 the lower limit is 0
  // in the same way.
  if (ratio(outside) >= 0.0) return outside;
  // Each pass halves the bracket while keeping ratio(inside) >= 0 and ratio(outside) < 0. After
  // 200 halvings of a width of at most 1, the bracket is narrower than double precision can
  // resolve.
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (inside + outside);
    (ratio(mid) >= 0.0 ? inside : outside) = mid;
  }
  return 0.5 * (inside + outside);
}

// Every host with one measured clone: each set of haplotypes is a binomial
// count, so its limits are the binomial likelihood-ratio limits. In the
// second table every host carries the mutant at locus 1: the mutation's
// frequency is 1, its lower limit exp(-2 / n), the wildtype haplotypes
// unsupported.
TEST(LociLimits, OneCloneEachGivesTheBinomialLimits) {
  // With every host carrying a single clone, each host reports exactly one haplotype. The count of
  // hosts whose haplotype is in a set is then binomial in that set's frequency.
  const int loci = 3;
  const int hosts = 180;
  const std::vector<double> tables[] = {
      normalised({0.3, 0.05, 0.1, 0.02, 0.15, 0.08, 0.1, 0.2}),
      normalised({0.0, 0.0, 0.0, 0.0, 0.4, 0.1, 0.2, 0.3}),
  };
  for (const std::vector<double>& truth_p : tables) {
    SCOPED_TRACE(truth_p[0] > 0.0 ? "every haplotype" : "locus 1 fixed");
    // The clone-count distribution {0, 1} puts all mass on one clone. The second table draws no
    // wildtype at locus 1, which gives the boundary case checked at the end of the loop.
    const LociObservations data = draw_loci_hosts(loci, truth_p, {0.0, 1.0}, hosts, 1, 31);
    std::vector<double> count(8, 0.0);
    for (const LociSample& s : data.samples) {
      // The calls are read in locus order with the first locus as the top bit. For example,
      // mutant, wildtype, mutant gives 101 = 5; this matches the patterns, where "1*0" names 4 and
      // 6.
      int h = 0;
      for (LocusCall call : s.calls) h = 2 * h + (call == LocusCall::kMutant ? 1 : 0);
      count[static_cast<std::size_t>(h)] += 1.0;
    }
    // Known MOI with at most one clone: the likelihood needs no clone distribution, so only the
    // frequencies are fitted.
    LociLikelihood core(loci, 1, MoiKnowledge::kKnown, group_loci_classes(data));
    LociCloneDistribution clones(CloneDistributionKind::kPoisson, 1);
    SeededRandom random(2);
    const LociEstimate e =
        estimate_loci_maximum(core, clones, {1.0, 1.0}, 0, random, LociEmOptions{});
    // A pattern has one character per locus: '1' is mutant, '0' is wildtype and '*' is either.
    // "111" is haplotype 7 alone, and "***" is all eight.
    const std::vector<std::string> patterns = {"111", "1*0", "0**", "*1*", "***"};
    const LociLimits limits = loci_limits(core, clones, e.fit, patterns, LociLimitOptions{});
    // For any set, k is the number of hosts whose haplotype falls in it. The interval must match
    // the binomial limits for k out of hosts.
    auto check = [&](const LociInterval& got, const std::vector<char>& members,
                     const std::string& what) {
      SCOPED_TRACE(what);
      double k = 0.0;
      for (std::size_t h = 0; h < members.size(); ++h)
        if (members[h]) k += count[h];
      // No host shows a haplotype of the set, so every member is unsupported and the set gets no
      // search.
      if (k == 0.0) {
        EXPECT_FALSE(got.searched);
        return;
      }
      ASSERT_TRUE(got.searched);
      // With one clone each, the maximum puts the set at its sample share k / hosts.
      EXPECT_TRUE(near(k / hosts, got.estimate, 0.0, 1e-9));
      ASSERT_TRUE(got.lower.found);
      ASSERT_TRUE(got.upper.found);
      // The whole set "***" has frequency 1 at every point, so its lower limit is 1 and not the
      // binomial root. A mutation seen in every host is still a proper subset, and its lower limit
      // is exp(-2/n).
      if (k == hosts && members == std::vector<char>(8, 1)) {
        EXPECT_EQ(1.0, got.lower.value);
      } else {
        EXPECT_TRUE(near(binomial_limit(k, hosts, false), got.lower.value, 0.0, 1e-5));
      }
      // Upper limits use the binomial root even when k = hosts; binomial_limit then returns 1 from
      // its end check.
      EXPECT_TRUE(near(binomial_limit(k, hosts, true), got.upper.value, 0.0, 1e-5));
    };
    for (int h = 0; h < 8; ++h) {
      std::vector<char> one(8, 0);
      one[static_cast<std::size_t>(h)] = 1;
      check(limits.haplotypes[static_cast<std::size_t>(h)], one, "haplotype " + std::to_string(h));
    }
    // The mutations are numbered from locus 1 in the trace messages, while the index l starts at
    // 0.
    for (int l = 0; l < loci; ++l)
      check(limits.mutations[static_cast<std::size_t>(l)], mutation_members(loci, l),
            "mutation at locus " + std::to_string(l + 1));
    for (std::size_t c = 0; c < patterns.size(); ++c)
      check(limits.combinations[c], pattern_members(loci, patterns[c]), patterns[c]);
    // One clone at most and every MOI measured leave no clone parameter to fit, so the clone mean
    // gets no search.
    EXPECT_FALSE(limits.clone_mean.searched);
    // Only the second table has haplotype 0 at zero frequency. Its locus-1 mutation count equals
    // hosts, and the lower limit is exp(-2/180), about 0.98895.
    if (truth_p[0] == 0.0) {
      EXPECT_TRUE(near(std::exp(-2.0 / hosts), limits.mutations[0].lower.value, 0.0, 1e-5));
    }
  }
}

// Each pattern is checked against the haplotype mask it should produce. A pattern of the wrong
// length or with a character other than 0, 1 or * must give an empty mask.
TEST(LociLimits, PatternsNameTheirHaplotypes) {
  struct Case {
    int loci;
    std::string pattern;
    std::vector<int> members;  // empty: refused
  };
  // "11" is too short for three loci, "1x0" has a stray character, and "1*02" is too long. "111**"
  // over five loci spans 11100 to 11111, which is 28 to 31.
  const Case cases[] = {
      {3, "111", {7}},         {3, "1*0", {4, 6}}, {3, "*1*", {2, 3, 6, 7}},
      {2, "**", {0, 1, 2, 3}}, {5, "11111", {31}}, {5, "111**", {28, 29, 30, 31}},
      {3, "11", {}},           {3, "1x0", {}},     {3, "1*02", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::vector<char> got = pattern_members(c.loci, c.pattern);
    if (c.members.empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    // The expected mask has 2^loci entries, with 1 at each listed haplotype.
    std::vector<char> expected(std::size_t{1} << c.loci, 0);
    for (int h : c.members) expected[static_cast<std::size_t>(h)] = 1;
    EXPECT_EQ(expected, got);
  }
}

// The independent profile: L-BFGS (NLopt) over the logits of the supported
// haplotypes inside and outside the held set (each side a softmax scaled to
// its total) and the logs of the free clone parameters, on the likelihood's
// value and gradient.
struct HeldSearch {
  // The search keeps all state here, and evaluate rewrites p and the fitted parts of theta from x
  // on every call.
  LociLikelihood* core;
  CloneDistributionKind kind;
  // When a flag is false, that clone parameter stays at its value in theta and takes no coordinate
  // in x.
  bool fit_mean;
  bool fit_dispersal;
  // inside holds the supported haplotypes of the held set, and outside holds the other supported
  // ones. Unsupported haplotypes are in neither list and stay at 0.
  std::vector<int> inside;
  std::vector<int> outside;
  double value;  // the held sum, unused when a clone parameter is held
  // Holds the starting or held clone parameters. A fitted parameter is overwritten from x on each
  // evaluation.
  CloneParameters theta;
  // Has one entry per haplotype, 2^L in all, and is zeroed on each evaluation.
  std::vector<double> p;
  std::vector<double> truth;  // the frequencies the data were drawn from

  // A side with m members has m - 1 free logits, because its first member's logit is fixed at 0.
  static std::size_t free_of(const std::vector<int>& members) {
    return members.empty() ? 0 : members.size() - 1;
  }
  // Applies a softmax to the side's logits and scales it to total. Example: members {3, 5}, x[0] =
  // ln 3 and total 0.4 give weights 1 and 3, so p3 = 0.1 and p5 = 0.3.
  void spread(const std::vector<int>& members, const double* x, double total) {
    if (members.empty()) return;
    // top starts at 0, the first member's logit, so it is the largest logit. Subtracting it keeps
    // every exponential at or below 1, so even a logit of 40 cannot overflow.
    double top = 0.0;
    for (std::size_t i = 1; i < members.size(); ++i) top = std::max(top, x[i - 1]);
    double sum = 0.0;
    for (std::size_t i = 0; i < members.size(); ++i)
      sum += p[static_cast<std::size_t>(members[i])] = std::exp((i == 0 ? 0.0 : x[i - 1]) - top);
    for (int h : members) p[static_cast<std::size_t>(h)] *= total / sum;
  }
  // d LL / d x for one side's logits: p_i (g_i - sum_j p_j g_j / total).
  void slopes(const std::vector<int>& members, const std::vector<double>& g, double total,
              double* out) const {
    // Since p_j = total e^{x_j} / S, dp_j/dx_i = p_i (delta_ij - p_j / total), which gives the
    // formula above. A side with total 0 has every p at 0, so all its slopes are 0.
    if (members.empty() || total <= 0.0) {
      for (std::size_t i = 1; i < members.size(); ++i) out[i - 1] = 0.0;
      return;
    }
    // The mean is the gradient averaged with weights p_h / total over the side. The first member
    // has no logit, so its slot is skipped.
    double mean = 0.0;
    for (int h : members) mean += p[static_cast<std::size_t>(h)] * g[static_cast<std::size_t>(h)];
    mean /= total;
    for (std::size_t i = 1; i < members.size(); ++i) {
      const std::size_t h = static_cast<std::size_t>(members[i]);
      out[i - 1] = p[h] * (g[h] - mean);
    }
  }
  // x is laid out as the inside logits, then the outside logits, then log mean, then log
  // dispersal, each present only when free.
  unsigned dims() const {
    return static_cast<unsigned>(free_of(inside) + free_of(outside) + (fit_mean ? 1 : 0) +
                                 (fit_dispersal ? 1 : 0));
  }
  double evaluate(const double* x, double* gradient) {
    std::fill(p.begin(), p.end(), 0.0);
    // With an empty held set, the held value is ignored and the rest of the support takes the
    // whole mass of 1.
    const double in_total = inside.empty() ? 0.0 : value;
    spread(inside, x, in_total);
    const std::size_t k_out = free_of(inside);
    spread(outside, x + k_out, 1.0 - in_total);
    std::size_t k = k_out + free_of(outside);
    // k steps past the logits, so the clone coordinates come last. Exponentiating keeps each clone
    // parameter positive.
    if (fit_mean) theta.mean = std::exp(x[k++]);
    if (fit_dispersal) theta.dispersal = std::exp(x[k]);
    CloneDistributionValues d;
    // When every MOI is known, d stays default-constructed and its q is empty. The clone loop
    // below then adds nothing.
    if (core->moi() != MoiKnowledge::kKnown)
      d = truncated_clone_distribution(kind, theta, core->max_clones());
    const LociEvaluation& e = core->evaluate(p, d.q, gradient != nullptr);
    // A non-finite likelihood becomes -1e300 with a zero gradient, so the maximiser moves away
    // from that point.
    if (!std::isfinite(e.log_likelihood)) {
      if (gradient) std::fill(gradient, gradient + dims(), 0.0);
      return -1e300;
    }
    if (gradient) {
      slopes(inside, e.d_frequency, in_total, gradient);
      slopes(outside, e.d_frequency, 1.0 - in_total, gradient + k_out);
      // k is recomputed because the parameter reads above advanced it.
      k = k_out + free_of(outside);
      double d_mean = 0.0;
      double d_dispersal = 0.0;
      // Applies the chain rule through the clone distribution, dLL/dtheta = sum_n dLL/dq_n *
      // dq_n/dtheta, from n = 1.
      for (std::size_t n = 1; n < d.q.size(); ++n) {
        d_mean += e.d_clone[n] * d.d_mean[n];
        d_dispersal += e.d_clone[n] * d.d_dispersal[n];
      }
      // The coordinate is log theta, so d/d(log theta) = theta d/dtheta.
      if (fit_mean) gradient[k++] = d_mean * theta.mean;
      if (fit_dispersal) gradient[k] = d_dispersal * theta.dispersal;
    }
    return e.log_likelihood;
  }
};

// Adapts NLopt's C callback to the search held in data. The dimension argument is not needed.
double held_objective(unsigned, const double* x, double* gradient, void* data) {
  return static_cast<HeldSearch*>(data)->evaluate(x, gradient);
}

// One start of the independent search: rounds restarting from the last
// one's end, L-BFGS then BOBYQA.
double climb(HeldSearch& s, std::vector<double>& x, const std::vector<double>& low,
             const std::vector<double>& high) {
  // nlopt_optimize leaves its end point in x, so each pass starts where the last stopped. The
  // closing BOBYQA pass uses values only, so it does not rely on the analytic gradient.
  const unsigned n = s.dims();
  double best = -1e300;
  for (nlopt_algorithm algorithm : {NLOPT_LD_LBFGS, NLOPT_LD_LBFGS, NLOPT_LN_BOBYQA}) {
    nlopt_opt opt = nlopt_create(algorithm, n);
    nlopt_set_max_objective(opt, held_objective, &s);
    nlopt_set_lower_bounds(opt, low.data());
    nlopt_set_upper_bounds(opt, high.data());
    nlopt_set_xtol_rel(opt, 1e-12);
    nlopt_set_ftol_abs(opt, 1e-12);
    // Each gradient-based pass gets up to 20000 evaluations, and the final BOBYQA pass up to 5000.
    nlopt_set_maxeval(opt, algorithm == NLOPT_LN_BOBYQA ? 5000 : 20000);
    double value = 0.0;
    nlopt_optimize(opt, x.data(), &value);
    nlopt_destroy(opt);
    best = std::max(best, value);
  }
  return best;
}

// s is taken by value, so the p and theta this search writes do not reach the caller's copy.
double independent_profile(HeldSearch s) {
  const unsigned n = s.dims();
  std::vector<double> x(n, 0.0);
  std::vector<double> low(n, -40.0);
  std::vector<double> high(n, 40.0);
  // The logits come first in x, and the clone coordinates occupy the last one or two places.
  const std::size_t k_logits = n - (s.fit_mean ? 1u : 0u) - (s.fit_dispersal ? 1u : 0u);
  std::size_t k = k_logits;
  if (s.fit_mean) {
    x[k] = std::log(1.5);
    low[k] = std::log(kCloneMeanLow);
    high[k++] = std::log(100.0);
  }
  if (s.fit_dispersal) {
    x[k] = std::log(2.0);
    low[k] = std::log(kDispersalLow);
    high[k] = std::log(kDispersalCap);
  }
  // With no free coordinate, for example one supported haplotype on each side and no clone fit,
  // the profile is the likelihood at the single point the hold defines.
  if (n == 0) return s.evaluate(x.data(), nullptr);
  double best = -1e300;
  // From equal frequencies, from the truth, then from random logits: the
  // profile may have more than one maximum.
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const std::vector<double> first = x;
  // Start 0 uses equal logits and the default clone values, start 1 the truth, and starts 2 to 5
  // random logits. Only the logits are drawn, so the clone coordinates keep their start values.
  for (int start = 0; start < 6; ++start) {
    x = first;
    if (start == 1) {
      // From the frequencies the data were drawn from.
      std::size_t i = 0;
      // Each logit is the log ratio of a member's true frequency to its side's first member's. The
      // 1e-6 floor keeps an absent haplotype at a finite logit of about -13.8, inside the +-40
      // bounds.
      for (const std::vector<int>* side : {&s.inside, &s.outside})
        for (std::size_t j = 1; j < side->size(); ++j)
          x[i++] = std::log(std::max(1e-6, s.truth[static_cast<std::size_t>((*side)[j])]) /
                            std::max(1e-6, s.truth[static_cast<std::size_t>((*side)[0])]));
    } else if (start > 1) {
      for (std::size_t i = 0; i < k_logits; ++i) x[i] = u(rng);
    }
    best = std::max(best, climb(s, x, low, high));
  }
  return best;
}

struct ProfileCase {
  std::string name;
  int loci;
  MoiKnowledge moi;
  CloneDistributionKind kind;
  CloneParameters truth;
  int max_clones;
  int hosts;
  // Passed to draw_loci_hosts after the host count; every case with unknown MOI passes 0.
  int measure_every;
  std::uint32_t seed;
  std::vector<std::string> sets;  // patterns whose limits are checked
  bool clone_limits;              // the clone parameters' limits checked too
};

// Produces five haplotypes summing to 1. For L = 3 these are p7 = 0.45, p0 = 0.2, p6 = 0.15, p5 =
// 0.1 and p3 = 0.1. The last four are wildtype everywhere, or at the last, second-last or first
// locus only.
std::vector<double> truth_frequencies(int loci) {
  std::vector<double> p(std::size_t{1} << loci, 0.0);
  const std::size_t all = p.size() - 1;
  p[all] = 0.45;
  p[0] = 0.2;
  p[all - 1] = 0.15;
  p[all - 2] = 0.1;
  p[all >> 1] = 0.1;
  return p;
}

// Each limit against the independent profile: inside the region 1e-4
// inwards, outside it 1e-4 outwards, so the independent root lies within
// 1e-4; and the EM profile at the limit on the threshold within what the
// root-finder's tolerance of 1e-6 allows at the profile's slope there.
TEST(LociLimits, LimitsAgreeWithAnIndependentlyMaximisedProfile) {
  const ProfileCase cases[] = {
      {"L3 Poisson unknown",
       3,
       MoiKnowledge::kUnknown,
       CloneDistributionKind::kPoisson,
       {1.8, 1.0},
       12,
       250,
       0,
       41,
       {"111", "1**", "000"},
       true},
      {"L3 NB unknown",
       3,
       MoiKnowledge::kUnknown,
       CloneDistributionKind::kNegativeBinomial,
       {2.0, 1.5},
       12,
       300,
       0,
       42,
       {"110", "*1*"},
       true},
      {"L3 known",
       3,
       MoiKnowledge::kKnown,
       CloneDistributionKind::kPoisson,
       {1.5, 1.0},
       6,
       200,
       1,
       43,
       {"111", "**1"},
       false},
      {"L3 NB partly known",
       3,
       MoiKnowledge::kPartlyKnown,
       CloneDistributionKind::kNegativeBinomial,
       {1.8, 2.0},
       10,
       250,
       2,
       44,
       {"011", "1*1"},
       false},
      {"L5 NB unknown",
       5,
       MoiKnowledge::kUnknown,
       CloneDistributionKind::kNegativeBinomial,
       {1.6, 2.0},
       12,
       300,
       0,
       45,
       {"11111", "1****"},
       false},
      {"L5 Poisson partly known",
       5,
       MoiKnowledge::kPartlyKnown,
       CloneDistributionKind::kPoisson,
       {1.5, 1.0},
       10,
       250,
       3,
       46,
       {"00000", "**1**"},
       false},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> q_truth =
        truncated_clone_distribution(c.kind, c.truth, c.max_clones).q;
    LociLikelihood core(
        c.loci, c.max_clones, c.moi,
        group_loci_classes(draw_loci_hosts(c.loci, truth_frequencies(c.loci), q_truth, c.hosts,
                                           c.measure_every, c.seed)));
    LociCloneDistribution clones(c.kind, c.max_clones);
    SeededRandom random(5);
    const LociEstimate e =
        estimate_loci_maximum(core, clones, {1.5, 2.0}, 1, random, LociEmOptions{});
    const LociLimitOptions options;
    // A value belongs to the confidence region while the profile stays above the maximum minus the
    // drop.
    const double threshold = e.fit.log_likelihood - options.drop;
    const std::vector<char> supported = supported_haplotypes(c.loci, core.classes());
    // The clone mean is free only when the likelihood fits a clone distribution. The dispersal is
    // free only for a negative binomial as well.
    const bool fitted = fits_clone_distribution(core, clones);
    // The base search starts the clone parameters at {1.5, 2.0}, the same start given to the EM.
    // Its p spans all 2^L haplotypes.
    HeldSearch base{&core,
                    c.kind,
                    fitted,
                    fitted && c.kind == CloneDistributionKind::kNegativeBinomial,
                    {},
                    {},
                    0.0,
                    {1.5, 2.0},
                    std::vector<double>(supported.size(), 0.0),
                    truth_frequencies(c.loci)};
    for (const std::string& pattern : c.sets) {
      SCOPED_TRACE(pattern);
      const std::vector<char> members = pattern_members(c.loci, pattern);
      const LociInterval got = set_limits(core, clones, e.fit, members, options);
      ASSERT_TRUE(got.searched);
      HeldSearch s = base;
      // Only supported haplotypes get logits, split between the held set and the rest.
      for (std::size_t h = 0; h < supported.size(); ++h)
        if (supported[h]) (members[h] ? s.inside : s.outside).push_back(static_cast<int>(h));
      for (const LociLimit& limit : {got.lower, got.upper}) {
        ASSERT_TRUE(limit.found);
        // inward is +1 for a limit below the estimate, so adding inward * 1e-4 moves toward the
        // estimate.
        const double inward = limit.value < got.estimate ? 1.0 : -1.0;
        // A limit within 1e-4 of 0 or 1 would push one probe outside [0, 1], so it gets the end
        // check instead.
        if (limit.value > 1e-4 && limit.value < 1 - 1e-4) {
          s.value = limit.value + inward * 1e-4;
          EXPECT_GT(independent_profile(s), threshold) << "inside of " << limit.value;
          s.value = limit.value - inward * 1e-4;
          EXPECT_LT(independent_profile(s), threshold) << "outside of " << limit.value;
          // On the threshold: the EM profile at the limit, against the
          // slope from points 1e-4 either side.
          const LociHold at{members, limit.value, CloneHold::kNone};
          // Both EM profile fits start from profile_start of the maximum, so the finite-difference
          // slope compares like with like.
          const double value =
              loci_profile_fit(core, clones, profile_start(core, e.fit.point), at, options.em)
                  .log_likelihood;
          const double side =
              loci_profile_fit(core, clones, profile_start(core, e.fit.point),
                               {members, limit.value + inward * 1e-4, CloneHold::kNone}, options.em)
                  .log_likelihood;
          // The slope is a one-sided difference over 1e-4. Example: a slope of 50 with a tolerance
          // of 1e-6 allows a gap of 1e-4 + 1e-8 from the threshold.
          const double slope = std::fabs(side - value) / 1e-4;
          EXPECT_LE(std::fabs(value - threshold), 2 * slope * options.tolerance + 1e-8);
        } else {
          // A limit at the end of [0, 1]: the independent profile there
          // is inside the region.
          s.value = limit.value < 0.5 ? 0.0 : 1.0;
          // At an end of [0, 1] there is no outside to probe, so only the held end itself is
          // checked, with 1e-6 of slack.
          EXPECT_GE(independent_profile(s), threshold - 1e-6);
        }
      }
    }
    if (!c.clone_limits) continue;
    for (CloneHold parameter : {CloneHold::kMean, CloneHold::kDispersal}) {
      const bool mean = parameter == CloneHold::kMean;
      if (!mean && c.kind != CloneDistributionKind::kNegativeBinomial) continue;
      SCOPED_TRACE(mean ? "mean" : "dispersal");
      const LociInterval got = clone_parameter_limits(core, clones, e.fit, parameter, options);
      HeldSearch s = base;
      // With every supported haplotype outside, the held value is unused and the frequencies sum
      // to 1. The hold falls on a clone parameter instead.
      for (std::size_t h = 0; h < supported.size(); ++h)
        if (supported[h]) s.outside.push_back(static_cast<int>(h));
      // Holding the dispersal frees the mean. Holding the mean frees the dispersal only when the
      // base search fits it.
      s.fit_mean = !mean;
      s.fit_dispersal = base.fit_dispersal && mean;
      for (const LociLimit& limit : {got.lower, got.upper}) {
        ASSERT_TRUE(limit.found);
        const double inward = limit.value < got.estimate ? 1.0 : -1.0;
        // Relative steps of 1e-4 for a parameter on a log scale.
        for (double shift : {inward, -inward}) {
          (mean ? s.theta.mean : s.theta.dispersal) = limit.value * (1 + shift * 1e-4);
          // Example: a limit of 2.0 below the estimate is probed at 2.0002 inside and 1.9998
          // outside.
          const double value = independent_profile(s);
          if (shift == inward) {
            EXPECT_GT(value, threshold) << "inside of " << limit.value;
          } else if (limit.value > kDispersalLow * 1.01 && limit.value < kDispersalCap * 0.99) {
            EXPECT_LT(value, threshold) << "outside of " << limit.value;
          }
        }
        // A limit within 1% of kDispersalLow or kDispersalCap skips the outside probe and the
        // threshold check.
        if (limit.value <= kDispersalLow * 1.01 || limit.value >= kDispersalCap * 0.99) continue;
        // On the threshold, as for the frequencies.
        auto em_profile = [&](double held) {
          // The held parameter replaces its value in the start point. The hold has no member set
          // and names the clone parameter instead.
          LociPoint start = profile_start(core, e.fit.point);
          (mean ? start.theta.mean : start.theta.dispersal) = held;
          return loci_profile_fit(core, clones, start, {{}, 0.0, parameter}, options.em)
              .log_likelihood;
        };
        const double value = em_profile(limit.value);
        const double slope = std::fabs(em_profile(limit.value + inward * 1e-4) - value) / 1e-4;
        EXPECT_LE(std::fabs(value - threshold), 2 * slope * options.tolerance + 1e-8);
      }
    }
  }
}

// A supported haplotype that the maximum puts at 0 has lower limit 0; one
// that no sample supports has no limits; a limit that the work bound stops
// is reported as not found.
TEST(LociLimits, BoundaryCasesAndBoundedWork) {
  // Uses the same five-locus data and seed as the EM test where the certificate sets absent
  // haplotypes to 0.
  const int loci = 5;
  std::vector<double> truth_p(32, 0.0);
  const int common[] = {31, 30, 27, 0, 15, 23, 29};
  const double weight[] = {0.5, 0.1, 0.08, 0.04, 0.08, 0.06, 0.14};
  for (int i = 0; i < 7; ++i) truth_p[static_cast<std::size_t>(common[i])] = weight[i];
  const std::vector<double> q_truth =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {2.5, 1.0}, 20).q;
  LociLikelihood core(loci, 20, MoiKnowledge::kUnknown,
                      group_loci_classes(draw_loci_hosts(loci, truth_p, q_truth, 400, 0, 17)));
  LociCloneDistribution clones(CloneDistributionKind::kNegativeBinomial, 20);
  SeededRandom random(3);
  const LociEstimate e =
      estimate_loci_maximum(core, clones, {1.5, 2.0}, 1, random, LociEmOptions{});
  const std::vector<char> supported = supported_haplotypes(loci, core.classes());
  ASSERT_FALSE(e.certificate.zeroed.empty());
  // The first zeroed haplotype must be supported, so its limits are searched. Its maximum is 0, so
  // the lower limit is 0 exactly and only the upper limit lies above it.
  const int zero = e.certificate.zeroed.front();
  ASSERT_TRUE(supported[static_cast<std::size_t>(zero)]);
  std::vector<char> one(32, 0);
  one[static_cast<std::size_t>(zero)] = 1;
  const LociInterval at_zero = set_limits(core, clones, e.fit, one, LociLimitOptions{});
  ASSERT_TRUE(at_zero.searched);
  EXPECT_TRUE(at_zero.lower.found);
  EXPECT_EQ(0.0, at_zero.lower.value);
  EXPECT_TRUE(at_zero.upper.found);
  EXPECT_GT(at_zero.upper.value, 0.0);

  // Data with no host mutant at locus 1: those haplotypes are unsupported.
  const std::vector<double> low_p = normalised({0.5, 0.3, 0.2, 0, 0, 0, 0, 0});
  // Every drawn haplotype is wildtype at locus 1, so every haplotype from 4 to 7 lacks support.
  LociLikelihood narrow(
      3, 6, MoiKnowledge::kUnknown,
      group_loci_classes(draw_loci_hosts(
          3, low_p, truncated_clone_distribution(CloneDistributionKind::kPoisson, {1.5, 1.0}, 6).q,
          200, 0, 5)));
  LociCloneDistribution poisson(CloneDistributionKind::kPoisson, 6);
  const LociEstimate n =
      estimate_loci_maximum(narrow, poisson, {1.0, 1.0}, 0, random, LociEmOptions{});
  // "1**" contains only unsupported haplotypes, so the combination is not searched, and neither is
  // the locus-1 mutation.
  const LociLimits limits = loci_limits(narrow, poisson, n.fit, {"1**"}, LociLimitOptions{});
  for (int h = 4; h < 8; ++h) EXPECT_FALSE(limits.haplotypes[static_cast<std::size_t>(h)].searched);
  EXPECT_FALSE(limits.mutations[0].searched);
  EXPECT_FALSE(limits.combinations[0].searched);
  EXPECT_TRUE(limits.haplotypes[0].searched);
  // With unknown MOI the Poisson mean gets a search, but a Poisson has no dispersal to search.
  EXPECT_TRUE(limits.clone_mean.searched);
  EXPECT_FALSE(limits.clone_dispersal.searched);

  struct Bound {
    int points;
    long e_steps;
  };
  // One bound allows 2 profile points with ample E-steps, and the other allows 80 points with only
  // 30 E-steps. Either stops both limits of haplotype 31 before they are found.
  for (const Bound& b : {Bound{2, 200000}, Bound{80, 30}}) {
    LociLimitOptions tight;
    tight.max_points = b.points;
    tight.max_e_steps = b.e_steps;
    std::vector<char> top(32, 0);
    top[31] = 1;
    const LociInterval stopped = set_limits(core, clones, e.fit, top, tight);
    EXPECT_FALSE(stopped.lower.found);
    EXPECT_FALSE(stopped.upper.found);
    // Points are counted over both limits, each capped at max_points.
    EXPECT_LE(stopped.points, 2 * b.points);
  }
}

// Two threads give the limits one thread gives, to the last bit.
TEST(LociLimits, TwoThreadsGiveWhatOneGives) {
  const int loci = 4;
  const std::vector<double> q_truth =
      truncated_clone_distribution(CloneDistributionKind::kNegativeBinomial, {1.8, 1.5}, 12).q;
  LociLikelihood core(
      loci, 12, MoiKnowledge::kUnknown,
      group_loci_classes(draw_loci_hosts(loci, truth_frequencies(loci), q_truth, 250, 0, 52)));
  LociCloneDistribution clones(CloneDistributionKind::kNegativeBinomial, 12);
  SeededRandom random(6);
  const LociEstimate e =
      estimate_loci_maximum(core, clones, {1.5, 2.0}, 0, random, LociEmOptions{});
  // Covers a full set with "1111", a partial one with "11**" and an all-wildtype one with "0000".
  const std::vector<std::string> patterns = {"1111", "11**", "0000"};
  LociLimitOptions two;
  two.threads = 2;
  const LociLimits serial = loci_limits(core, clones, e.fit, patterns, LociLimitOptions{});
  const LociLimits parallel = loci_limits(core, clones, e.fit, patterns, two);
  // Doubles are compared with ==, and the work counts must match too, so any difference from
  // thread order fails.
  auto same = [](const LociInterval& a, const LociInterval& b) {
    return a.searched == b.searched && a.estimate == b.estimate && a.lower.value == b.lower.value &&
           a.lower.found == b.lower.found && a.upper.value == b.upper.value &&
           a.upper.found == b.upper.found && a.points == b.points && a.e_steps == b.e_steps;
  };
  for (std::size_t h = 0; h < serial.haplotypes.size(); ++h)
    EXPECT_TRUE(same(serial.haplotypes[h], parallel.haplotypes[h])) << "haplotype " << h;
  for (std::size_t l = 0; l < serial.mutations.size(); ++l)
    EXPECT_TRUE(same(serial.mutations[l], parallel.mutations[l])) << "locus " << l + 1;
  for (std::size_t c = 0; c < patterns.size(); ++c)
    EXPECT_TRUE(same(serial.combinations[c], parallel.combinations[c])) << patterns[c];
  EXPECT_TRUE(same(serial.clone_mean, parallel.clone_mean));
  EXPECT_TRUE(same(serial.clone_dispersal, parallel.clone_dispersal));
  // Negative binomial data with unknown MOI make the dispersal search real, so the comparison
  // above covers it.
  EXPECT_TRUE(serial.clone_dispersal.searched);
}

}  // namespace
}  // namespace qdl
