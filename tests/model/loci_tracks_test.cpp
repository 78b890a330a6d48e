// The track pass over L loci with lost minority clones: against every
// composition of clones counted out, against the three-codon pass at three
// loci, and against the likelihood core where no clone is lost; its reverse
// pass against central differences.
#include "model/loci_tracks.h"

#include <cmath>
#include <string>
#include <vector>

#include "model/class_probabilities_dp.h"
#include "model/loci_lost_clones.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::near;

// Frequencies over `loci` loci: the haplotypes listed get weights 1, 2, 3,
// ... (normalised), every other haplotype 0.
std::vector<double> frequencies(int loci, const std::vector<int>& positive) {
  std::vector<double> p(static_cast<std::size_t>(loci_haplotype_count(loci)), 0.0);
  double sum = 0.0;
  for (std::size_t k = 0; k < positive.size(); ++k) sum += static_cast<double>(k + 1);
  for (std::size_t k = 0; k < positive.size(); ++k)
    p[static_cast<std::size_t>(positive[k])] = static_cast<double>(k + 1) / sum;
  return p;
}

// P(pattern | n) by counting out every composition of n clones over the
// positive haplotypes: its multinomial probability goes to the pattern the
// detection rule shows at each locus's count of mutant clones.
std::vector<double> patterns_by_compositions(int loci, const std::vector<double>& p,
                                             const std::vector<int>& positive, int n,
                                             DetectionRule rule) {
  std::vector<double> table(static_cast<std::size_t>(loci_table_size(loci)), 0.0);
  std::vector<int> counts(positive.size(), 0);
  const auto visit = [&](auto&& self, std::size_t k, int left) -> void {
    if (k + 1 == positive.size()) {
      counts[k] = left;
      double log_probability = std::lgamma(n + 1.0);
      std::vector<int> mutants(static_cast<std::size_t>(loci), 0);
      for (std::size_t j = 0; j < positive.size(); ++j) {
        const int h = positive[j];
        log_probability +=
            counts[j] * std::log(p[static_cast<std::size_t>(h)]) - std::lgamma(counts[j] + 1.0);
        for (int l = 0; l < loci; ++l)
          if (h >> (loci - 1 - l) & 1) mutants[static_cast<std::size_t>(l)] += counts[j];
      }
      int pattern = 0;
      for (int l = 0; l < loci; ++l)
        pattern = 3 * pattern + codon_state(mutants[static_cast<std::size_t>(l)], n, rule);
      table[static_cast<std::size_t>(pattern)] += std::exp(log_probability);
      return;
    }
    for (int c = 0; c <= left; ++c) {
      counts[k] = c;
      self(self, k + 1, left - c);
    }
  };
  visit(visit, 0, n);
  return table;
}

TEST(LociTrackPass, MatchesEveryCompositionOfClones) {
  struct Case {
    int loci;
    double limit;
    int max_clones;
    std::vector<int> positive;
  };
  // Lost clones start at 5 clones for 0.25 and at 11 for 0.1; the positive
  // haplotypes vary every locus.
  const Case cases[] = {
      {2, 0.25, 9, {0, 1, 2, 3}},
      {3, 0.25, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {4, 0.25, 7, {0, 3, 5, 6, 9, 10, 12, 15, 1, 8}},
      {3, 0.1, 13, {0, 1, 2, 4, 7}},
      {4, 0.1, 12, {0, 1, 2, 4, 8, 15}},
      {5, 0.1, 12, {0, 1, 2, 4, 8, 16, 31}},
  };
  for (const Case& c : cases) {
    const DetectionRule rule{true, c.limit};
    const std::vector<double> p = frequencies(c.loci, c.positive);
    LociTrackPass pass(c.loci, c.max_clones, rule);
    pass.run(p);
    for (int n = 1; n <= c.max_clones; ++n) {
      const std::vector<double> expected = patterns_by_compositions(c.loci, p, c.positive, n, rule);
      for (int pattern = 0; pattern < loci_table_size(c.loci); ++pattern) {
        SCOPED_TRACE(std::to_string(c.loci) + " loci at " + std::to_string(c.limit) + ", n " +
                     std::to_string(n) + ", pattern " + std::to_string(pattern));
        // Sums of at most a few hundred thousand positive terms below 1.
        EXPECT_TRUE(near(expected[static_cast<std::size_t>(pattern)],
                         pass.pattern_probability(n, pattern), 0.0, 1e-13));
      }
    }
  }
}

TEST(LociTrackPass, AgreesWithTheThreeCodonPass) {
  const double limits[] = {0.1, 0.15, 0.25, 1.0 / 3.0, 0.5};
  const std::vector<double> p = frequencies(3, {0, 1, 2, 3, 4, 5, 6, 7});
  for (double limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const int max_clones = 20;
    auto state = test::make_state(3, max_clones);
    state->params.lose_minority_clones = 'y';
    state->params.detection_limit = limit;
    test::set_freq(*state, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]});
    CloneNumberSet all{};
    for (int n = 1; n <= max_clones; ++n) all[static_cast<std::size_t>(n)] = true;
    ClassProbabilities expected;
    test::CapturedOutput out;
    class_probabilities_by_adding_clones(*state, all, expected, out.sink());
    LociTrackPass pass(3, max_clones, {true, limit});
    pass.run(p);
    for (int n = 1; n <= max_clones; ++n)
      for (int pattern = 0; pattern < 27; ++pattern) {
        const double e = expected[static_cast<std::size_t>(pattern / 9)][static_cast<std::size_t>(
            pattern / 3 % 3)][static_cast<std::size_t>(pattern % 3)][static_cast<std::size_t>(n)];
        EXPECT_TRUE(near(e, pass.pattern_probability(n, pattern), 1e-12, 1e-300))
            << "n " << n << " pattern " << pattern;
      }
  }
}

// Where no clone is lost the pass and the core compute the same class
// probabilities by different routes, missing calls and every MOI mode
// included.
TEST(LociTrackPass, EqualsTheCoreWhereNoCloneIsLost) {
  const int loci = 4;
  const int max_clones = 20;
  const DetectionRule rule{true, 0.05};
  ASSERT_TRUE(no_clone_lost(rule, max_clones));
  LociObservations data{loci, {}};
  const LocusCall w = LocusCall::kWildtype, b = LocusCall::kBoth, m = LocusCall::kMutant,
                  x = LocusCall::kMissing;
  data.samples = {{{w, w, m, w}, 1},
                  {{b, w, m, x}, 3},
                  {{b, b, b, b}, 7},
                  {{m, x, x, w}, 2},
                  {{w, b, w, m}, std::nullopt},
                  {{x, b, m, b}, std::nullopt},
                  {{m, m, m, m}, 20}};
  const std::vector<LociClass> classes = group_loci_classes(data);
  const std::vector<double> p =
      frequencies(loci, {0, 1, 3, 5, 6, 8, 10, 12, 15, 14, 2, 4, 7, 9, 11, 13});
  std::vector<double> q(max_clones + 1, 0.0);
  for (int n = 1; n <= max_clones; ++n) q[static_cast<std::size_t>(n)] = 1.0 / (n * n + 1.0);
  double total = 0.0;
  for (double v : q) total += v;
  for (double& v : q) v /= total;
  LociTrackPass pass(loci, max_clones, rule);
  pass.run(p);
  for (MoiKnowledge moi : {MoiKnowledge::kUnknown, MoiKnowledge::kPartlyKnown}) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(moi)));
    LociLikelihood core(loci, max_clones, moi, classes);
    const LociEvaluation e = core.evaluate(p, q, true);
    ASSERT_TRUE(e.possible);
    const std::vector<double> actual = lost_clone_class_probabilities(pass, classes, q, moi);
    for (std::size_t k = 0; k < classes.size(); ++k)
      EXPECT_TRUE(near(e.class_probability[k], actual[k], 1e-12, 1e-15)) << "class " << k;
    const LociEvaluation t = lost_clone_evaluation(pass, classes, q, moi, true);
    EXPECT_TRUE(near(e.log_likelihood, t.log_likelihood, 1e-12, 0.0));
    ASSERT_EQ(t.d_frequency.size(), e.d_frequency.size());
    for (std::size_t h = 0; h < e.d_frequency.size(); ++h)
      EXPECT_TRUE(near(e.d_frequency[h], t.d_frequency[h], 1e-11, 1e-12)) << "haplotype " << h;
    for (int n = 1; n <= max_clones; ++n)
      EXPECT_TRUE(near(e.d_clone[static_cast<std::size_t>(n)],
                       t.d_clone[static_cast<std::size_t>(n)], 1e-11, 1e-12))
          << "n " << n;
  }
}

// The log-likelihood at frequencies p and clone distribution q.
double track_log_likelihood(LociTrackPass& pass, const std::vector<LociClass>& classes,
                            const std::vector<double>& p, const std::vector<double>& q,
                            MoiKnowledge moi) {
  pass.run(p);
  return lost_clone_evaluation(pass, classes, q, moi, false).log_likelihood;
}

// The reverse pass against central differences of the log-likelihood. Each
// frequency and each q[n] moves by 1e-4 of itself; the difference's error,
// about 1e-8 of the second derivative's scale, sets the tolerance.
void expect_gradient(LociTrackPass& pass, const std::vector<LociClass>& classes,
                     const std::vector<double>& p, const std::vector<double>& q, MoiKnowledge moi) {
  pass.run(p);
  const LociEvaluation e = lost_clone_evaluation(pass, classes, q, moi, true);
  ASSERT_TRUE(e.possible);
  for (std::size_t h = 0; h < p.size(); ++h) {
    std::vector<double> up = p, down = p;
    const double step = 1e-4 * p[h];
    up[h] += step;
    down[h] -= step;
    const double slope = (track_log_likelihood(pass, classes, up, q, moi) -
                          track_log_likelihood(pass, classes, down, q, moi)) /
                         (2.0 * step);
    EXPECT_TRUE(near(slope, e.d_frequency[h], 1e-7, 1e-7)) << "haplotype " << h;
  }
  for (std::size_t n = 1; n < q.size(); ++n) {
    std::vector<double> up = q, down = q;
    const double step = 1e-4 * q[n];
    up[n] += step;
    down[n] -= step;
    const double slope = (track_log_likelihood(pass, classes, p, up, moi) -
                          track_log_likelihood(pass, classes, p, down, moi)) /
                         (2.0 * step);
    const double expected = moi == MoiKnowledge::kKnown ? 0.0 : slope;
    EXPECT_TRUE(near(expected, e.d_clone[n], 1e-7, 1e-7)) << "n " << n;
  }
}

// Lost clones, missing calls and every MOI mode; with known MOI the samples
// without one are given 4. A mixed call needs at least two clones, and at a
// limit of 0.5 an even split, hence the MOIs measured.
TEST(LociTrackPass, GradientMatchesCentralDifferences) {
  struct Case {
    int loci;
    double limit;
    int max_clones;
  };
  const Case cases[] = {{4, 0.25, 8}, {5, 0.1, 12}, {2, 0.5, 6}};
  const LocusCall w = LocusCall::kWildtype, b = LocusCall::kBoth, m = LocusCall::kMutant,
                  x = LocusCall::kMissing;
  const std::vector<LociSample> five = {{{w, w, m, w, w}, 1},
                                        {{b, w, m, x, w}, 4},
                                        {{b, b, b, b, m}, 6},
                                        {{m, x, x, w, w}, 2},
                                        {{w, b, w, m, m}, std::nullopt},
                                        {{x, b, m, b, w}, std::nullopt},
                                        {{m, m, m, m, m}, 5}};
  for (const Case& c : cases) {
    LociObservations data{c.loci, {}};
    LociObservations known{c.loci, {}};
    for (const LociSample& s : five) {
      const std::vector<LocusCall> calls(s.calls.begin(), s.calls.begin() + c.loci);
      data.samples.push_back({calls, s.moi});
      known.samples.push_back({calls, s.moi ? s.moi : 4});
    }
    std::vector<double> p(static_cast<std::size_t>(loci_haplotype_count(c.loci)));
    for (std::size_t h = 0; h < p.size(); ++h) p[h] = (1.0 + static_cast<double>(h % 5)) / 40.0;
    std::vector<double> q(static_cast<std::size_t>(c.max_clones + 1), 0.0);
    for (int n = 1; n <= c.max_clones; ++n) q[static_cast<std::size_t>(n)] = 1.0 / (n + 1.0);
    LociTrackPass pass(c.loci, c.max_clones, {true, c.limit});
    for (MoiKnowledge moi :
         {MoiKnowledge::kUnknown, MoiKnowledge::kPartlyKnown, MoiKnowledge::kKnown}) {
      SCOPED_TRACE(std::to_string(c.loci) + " loci at " + std::to_string(c.limit) + ", mode " +
                   std::to_string(static_cast<int>(moi)));
      expect_gradient(pass, group_loci_classes(moi == MoiKnowledge::kKnown ? known : data), p, q,
                      moi);
    }
  }
}

}  // namespace
}  // namespace qdl
