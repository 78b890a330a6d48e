// The likelihood core over L loci against a slow oracle that lists every
// ordered draw of n clones, its probability and the class it shows.
#include "model/loci_likelihood.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/class_probabilities.h"
#include "model/loci_observations.h"
#include "model/loci_possibility.h"
#include "support/loci_hosts.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::draw_loci_hosts;
using test::near;
using test::normalised;

// The pattern of calls with code `code`: one base-4 digit a locus, the first
// locus most significant (0 wildtype, 1 both, 2 mutant, 3 missing).
std::vector<LocusCall> calls_of(int loci, int code) {
  std::vector<LocusCall> calls(static_cast<std::size_t>(loci));
  for (int l = loci - 1; l >= 0; --l, code /= 4) calls[l] = static_cast<LocusCall>(code % 4);
  return calls;
}

int power_of(int base, int e) {
  int r = 1;
  for (int i = 0; i < e; ++i) r *= base;
  return r;
}

// P(pattern | n) for every pattern without a missing locus, indexed like
// the 3^L table (0 wildtype, 1 both, 2 mutant), by listing all (2^L)^n
// ordered draws once, in long double so that sums of up to 262,144 draws
// keep 16 digits.
std::vector<long double> brute_complete_classes(int loci, const std::vector<double>& p,
                                                int clones) {
  const int haplotypes = 1 << loci;
  std::vector<long double> table(static_cast<std::size_t>(power_of(3, loci)), 0.0L);
  std::vector<int> draw(static_cast<std::size_t>(clones), 0);
  for (;;) {
    long double prob = 1.0L;
    unsigned any_mutant = 0;
    unsigned any_wildtype = 0;
    for (int h : draw) {
      prob *= p[h];
      any_mutant |= static_cast<unsigned>(h);
      any_wildtype |= ~static_cast<unsigned>(h);
    }
    int index = 0;
    for (int l = 0; l < loci; ++l) {
      const unsigned bit = 1u << (loci - 1 - l);
      const bool m = any_mutant & bit;
      const bool w = any_wildtype & bit;
      index = 3 * index + (m && w ? 1 : m ? 2 : 0);
    }
    table[index] += prob;
    int i = 0;
    for (; i < clones; ++i) {
      if (++draw[i] < haplotypes) break;
      draw[i] = 0;
    }
    if (i == clones) return table;
  }
}

// P(pattern | n) from the complete patterns: a missing locus is any call.
double brute_class_probability(int loci, const std::vector<long double>& complete,
                               const std::vector<LocusCall>& calls) {
  long double total = 0.0L;
  for (int index = 0; index < static_cast<int>(complete.size()); ++index) {
    bool fits = true;
    for (int l = loci - 1, rest = index; l >= 0; --l, rest /= 3)
      if (calls[l] != LocusCall::kMissing && static_cast<int>(calls[l]) != rest % 3) fits = false;
    if (fits) total += complete[index];
  }
  return static_cast<double>(total);
}

double brute_class_probability(int loci, const std::vector<double>& p,
                               const std::vector<LocusCall>& calls, int clones) {
  return brute_class_probability(loci, brute_complete_classes(loci, p, clones), calls);
}

// The sum of the absolute values of a class's inclusion-exclusion terms:
// over every cylinder (each mixed locus free, wildtype or mutant), the
// cylinder's total frequency summed haplotype by haplotype, raised to n.
double brute_term_magnitude(int loci, const std::vector<double>& p,
                            const std::vector<LocusCall>& calls,
                            const std::vector<double>& weight) {
  std::vector<int> mixed;
  for (int l = 0; l < loci; ++l)
    if (calls[l] == LocusCall::kBoth) mixed.push_back(l);
  double total = 0.0;
  for (int t = 0; t < power_of(3, static_cast<int>(mixed.size())); ++t) {
    std::vector<int> fixed(static_cast<std::size_t>(loci), -1);
    for (int l = 0; l < loci; ++l)
      if (calls[l] == LocusCall::kWildtype)
        fixed[l] = 0;
      else if (calls[l] == LocusCall::kMutant)
        fixed[l] = 1;
    for (int j = 0, rest = t; j < static_cast<int>(mixed.size()); ++j, rest /= 3)
      fixed[mixed[j]] = rest % 3 == 2 ? -1 : rest % 3;
    double s = 0.0;
    for (int h = 0; h < (1 << loci); ++h) {
      bool in = true;
      for (int l = 0; l < loci; ++l)
        if (fixed[l] >= 0 && ((h >> (loci - 1 - l)) & 1) != fixed[l]) in = false;
      if (in) s += p[h];
    }
    double g = 0.0;
    for (std::size_t n = 1; n < weight.size(); ++n)
      g += weight[n] * std::pow(s, static_cast<double>(n));
    total += g;
  }
  return total;
}

// Frequency tables of the kinds that test the passes: all positive, some
// zero, one haplotype at 1, some at 1e-12.
std::vector<std::vector<double>> tables_for(int loci, std::mt19937& rng) {
  const int haplotypes = 1 << loci;
  std::uniform_real_distribution<double> u(0.05, 1.0);
  std::vector<std::vector<double>> tables;
  std::vector<double> positive(static_cast<std::size_t>(haplotypes));
  for (double& x : positive) x = u(rng);
  tables.push_back(normalised(positive));
  std::vector<double> zeros = positive;
  zeros[1] = 0.0;
  zeros[static_cast<std::size_t>(haplotypes - 2)] = 0.0;
  tables.push_back(normalised(zeros));
  std::vector<double> single(static_cast<std::size_t>(haplotypes), 0.0);
  single[static_cast<std::size_t>(haplotypes / 3)] = 1.0;
  tables.push_back(single);
  std::vector<double> tiny = positive;
  tiny[0] = 1e-12;
  tiny[static_cast<std::size_t>(haplotypes - 1)] = 1e-12;
  tables.push_back(normalised(tiny));
  return tables;
}

// Every pattern of calls over `loci` loci once, each with MOI `moi` (0 for
// unknown).
LociObservations every_pattern(int loci, int moi) {
  LociObservations data;
  data.loci = loci;
  for (int code = 0; code < power_of(4, loci); ++code) {
    LociSample s;
    s.calls = calls_of(loci, code);
    if (moi > 0) s.moi = moi;
    data.samples.push_back(s);
  }
  return data;
}

std::vector<LocusCall> calls_of_class(int loci, const LociClass& c) {
  std::vector<LocusCall> calls(static_cast<std::size_t>(loci));
  for (int l = 0; l < loci; ++l) {
    const unsigned bit = 1u << (loci - 1 - l);
    calls[l] = (c.missing_mask & bit)  ? LocusCall::kMissing
               : (c.mixed_mask & bit)  ? LocusCall::kBoth
               : (c.mutant_mask & bit) ? LocusCall::kMutant
                                       : LocusCall::kWildtype;
  }
  return calls;
}

// A truncated clone distribution over 1..max_clones with every class
// positive, uneven on purpose.
std::vector<double> clone_weights(int max_clones) {
  std::vector<double> q(static_cast<std::size_t>(max_clones) + 1, 0.0);
  double total = 0.0;
  for (int n = 1; n <= max_clones; ++n) total += q[n] = 1.0 / (n + 0.5) + 0.1 * (n % 2);
  for (int n = 1; n <= max_clones; ++n) q[n] /= total;
  return q;
}

struct BruteCase {
  int loci;
  int max_clones;
};
const BruteCase kBruteCases[] = {{2, 8}, {3, 6}, {4, 4}, {5, 3}};

// Each class probability lies within 1e-14 of the sum of the absolute values
// of its terms (the rounding the passes can leave), and is exactly 0 where
// the oracle finds no draw.
void expect_matches_brute_force(const LociEvaluation& e, const LociLikelihood& core,
                                const std::vector<double>& p, const std::vector<double>& weight,
                                const std::vector<double>& brute) {
  const int loci = core.loci();
  for (std::size_t i = 0; i < core.classes().size(); ++i) {
    const LociClass& c = core.classes()[i];
    const auto calls = calls_of_class(loci, c);
    SCOPED_TRACE("class index " + std::to_string(c.table_index) + " missing " +
                 std::to_string(c.missing_mask));
    const double magnitude = brute_term_magnitude(loci, p, calls, weight);
    if (brute[i] == 0.0)
      EXPECT_EQ(e.class_probability[i], 0.0);
    else
      EXPECT_TRUE(near(brute[i], e.class_probability[i], 0.0, 1e-14 * magnitude));
    EXPECT_TRUE(near(magnitude, e.term_magnitude[i], 1e-12, 0.0));
  }
}

TEST(LociLikelihood, ClassProbabilitiesMatchEveryDrawWithUnknownMoi) {
  std::mt19937 rng(20240613);
  for (const BruteCase& bc : kBruteCases) {
    LociLikelihood core(bc.loci, bc.max_clones, MoiKnowledge::kUnknown,
                        group_loci_classes(every_pattern(bc.loci, 0)));
    const std::vector<double> q = clone_weights(bc.max_clones);
    for (const auto& p : tables_for(bc.loci, rng)) {
      SCOPED_TRACE("loci " + std::to_string(bc.loci) + " p[0] " + std::to_string(p[0]));
      std::vector<std::vector<long double>> complete;
      for (int n = 0; n <= bc.max_clones; ++n)
        complete.push_back(n == 0 ? std::vector<long double>{}
                                  : brute_complete_classes(bc.loci, p, n));
      std::vector<double> brute;
      for (const LociClass& c : core.classes()) {
        const auto calls = calls_of_class(bc.loci, c);
        double total = 0.0;
        for (int n = 1; n <= bc.max_clones; ++n)
          total += q[n] * brute_class_probability(bc.loci, complete[n], calls);
        brute.push_back(total);
      }
      const LociEvaluation& e = core.evaluate(p, q, false);
      expect_matches_brute_force(e, core, p, q, brute);
    }
  }
}

TEST(LociLikelihood, ClassProbabilitiesMatchEveryDrawWithKnownMoi) {
  std::mt19937 rng(7);
  for (const BruteCase& bc : kBruteCases) {
    for (int moi = 1; moi <= bc.max_clones; ++moi) {
      LociLikelihood core(bc.loci, bc.max_clones, MoiKnowledge::kKnown,
                          group_loci_classes(every_pattern(bc.loci, moi)));
      std::vector<double> weight(static_cast<std::size_t>(moi) + 1, 0.0);
      weight[moi] = 1.0;
      for (const auto& p : tables_for(bc.loci, rng)) {
        SCOPED_TRACE("loci " + std::to_string(bc.loci) + " moi " + std::to_string(moi));
        const std::vector<long double> complete = brute_complete_classes(bc.loci, p, moi);
        std::vector<double> brute;
        for (const LociClass& c : core.classes())
          brute.push_back(brute_class_probability(bc.loci, complete, calls_of_class(bc.loci, c)));
        const LociEvaluation& e = core.evaluate(p, {}, false);
        expect_matches_brute_force(e, core, p, weight, brute);
      }
    }
  }
}

std::vector<double> uneven_table(int loci, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.02, 1.0);
  std::vector<double> p(static_cast<std::size_t>(1 << loci));
  for (double& x : p) x = u(rng) * u(rng);
  return normalised(p);
}

// Which samples keep their MOI: every one, none, or every other.
int measure_every(MoiKnowledge moi) {
  return moi == MoiKnowledge::kKnown ? 1 : moi == MoiKnowledge::kPartlyKnown ? 2 : 0;
}

const char* moi_name(MoiKnowledge moi) {
  return moi == MoiKnowledge::kUnknown ? "unknown"
         : moi == MoiKnowledge::kKnown ? "known"
                                       : "partly";
}

// The derivatives against central differences of the log-likelihood, with
// steps of 1e-4 of each frequency (the error of the difference is near
// 1e-8 of the second derivative's scale, hence 1e-7 relative).
TEST(LociLikelihood, GradientMatchesCentralDifferences) {
  std::mt19937 rng(31);
  const int kMaxClones = 6;
  for (int loci : {3, 5, 8}) {
    for (MoiKnowledge moi :
         {MoiKnowledge::kUnknown, MoiKnowledge::kKnown, MoiKnowledge::kPartlyKnown}) {
      SCOPED_TRACE(std::string("loci ") + std::to_string(loci) + " moi " + moi_name(moi));
      const std::vector<double> p = uneven_table(loci, rng);
      const std::vector<double> q = clone_weights(kMaxClones);
      LociLikelihood core(
          loci, kMaxClones, moi,
          group_loci_classes(draw_loci_hosts(loci, p, q, 150, measure_every(moi), 0.1, rng)));
      const LociEvaluation e = core.evaluate(p, q, true);
      ASSERT_TRUE(e.possible);
      for (std::size_t h = 0; h < p.size(); h += loci == 8 ? 17 : 1) {
        const double step = 1e-4 * p[h];
        std::vector<double> up = p;
        std::vector<double> down = p;
        up[h] += step;
        down[h] -= step;
        const double slope = (core.evaluate(up, q, false).log_likelihood -
                              core.evaluate(down, q, false).log_likelihood) /
                             (2 * step);
        EXPECT_TRUE(near(slope, e.d_frequency[h], 1e-7, 1e-7)) << "haplotype " << h;
      }
      if (moi == MoiKnowledge::kKnown) continue;
      for (int n = 1; n <= kMaxClones; ++n) {
        const double step = 1e-4 * q[n];
        std::vector<double> up = q;
        std::vector<double> down = q;
        up[n] += step;
        down[n] -= step;
        const double slope = (core.evaluate(p, up, false).log_likelihood -
                              core.evaluate(p, down, false).log_likelihood) /
                             (2 * step);
        EXPECT_TRUE(near(slope, e.d_clone[n], 1e-7, 1e-7)) << "clones " << n;
      }
    }
  }
}

// p_h dLL/dp_h is the expected number of clones of h in all samples, and
// q_n dLL/dq_n the expected number of samples with n clones: each against
// the oracle's sums over draws, measured MOIs included.
TEST(LociLikelihood, EStepMatchesExpectationsOverEveryDraw) {
  std::mt19937 rng(5);
  const int loci = 3;
  const int max_clones = 4;
  const std::vector<double> p = uneven_table(loci, rng);
  const std::vector<double> q = clone_weights(max_clones);
  for (MoiKnowledge moi : {MoiKnowledge::kUnknown, MoiKnowledge::kPartlyKnown}) {
    SCOPED_TRACE(moi_name(moi));
    LociLikelihood core(
        loci, max_clones, moi,
        group_loci_classes(draw_loci_hosts(loci, p, q, 40, measure_every(moi), 0.15, rng)));
    const LociEvaluation e = core.evaluate(p, q, true);
    std::vector<double> clones_of(p.size(), 0.0);
    std::vector<double> hosts_with(q.size(), 0.0);
    for (const LociClass& c : core.classes()) {
      const auto calls = calls_of_class(loci, c);
      std::vector<double> joint(q.size(), 0.0);  // q_n P(c | n), or 1 at a measured n
      std::vector<std::vector<double>> carried(q.size(), std::vector<double>(p.size(), 0.0));
      for (int n = 1; n <= max_clones; ++n) {
        if (c.moi > 0 && n != c.moi) continue;
        const double weight = c.moi > 0 ? 1.0 : q[n];
        joint[n] = weight * brute_class_probability(loci, p, calls, n);
        // E[m_h 1(c)] at n: n p_h P(c | n, one clone is h), by fixing one clone.
        for (std::size_t h = 0; h < p.size(); ++h) {
          std::vector<double> with_h(p.size(), 0.0);
          with_h[h] = 1.0;
          // P(c | n clones, the first of them h), over draws of the other n - 1.
          double fixed = 0.0;
          if (n == 1) {
            fixed = brute_class_probability(loci, with_h, calls, 1);
          } else {
            const int haplotypes = 1 << loci;
            std::vector<int> draw(static_cast<std::size_t>(n - 1), 0);
            for (;;) {
              double prob = 1.0;
              unsigned m = static_cast<unsigned>(h);
              unsigned w = ~static_cast<unsigned>(h);
              for (int x : draw) {
                prob *= p[x];
                m |= static_cast<unsigned>(x);
                w |= ~static_cast<unsigned>(x);
              }
              bool fits = true;
              for (int l = 0; l < loci; ++l) {
                const unsigned bit = 1u << (loci - 1 - l);
                const bool mm = m & bit;
                const bool ww = w & bit;
                switch (calls[l]) {
                  case LocusCall::kWildtype:
                    fits = fits && ww && !mm;
                    break;
                  case LocusCall::kMutant:
                    fits = fits && mm && !ww;
                    break;
                  case LocusCall::kBoth:
                    fits = fits && mm && ww;
                    break;
                  case LocusCall::kMissing:
                    break;
                }
              }
              if (fits) fixed += prob;
              int i = 0;
              for (; i < n - 1; ++i) {
                if (++draw[i] < haplotypes) break;
                draw[i] = 0;
              }
              if (i == n - 1) break;
            }
          }
          carried[n][h] = weight * n * p[h] * fixed;
        }
      }
      double total = 0.0;
      for (double j : joint) total += j;
      for (int n = 1; n <= max_clones; ++n) {
        hosts_with[n] += c.count * joint[n] / total;
        for (std::size_t h = 0; h < p.size(); ++h) clones_of[h] += c.count * carried[n][h] / total;
      }
    }
    for (std::size_t h = 0; h < p.size(); ++h)
      EXPECT_TRUE(near(clones_of[h], p[h] * e.d_frequency[h], 1e-13, 1e-14)) << "haplotype " << h;
    for (int n = 1; n <= max_clones; ++n)
      EXPECT_TRUE(near(hosts_with[n], q[n] * e.d_clone[n], 1e-13, 1e-14)) << "clones " << n;
  }
}

// At three loci the core gives the three-codon analysis's own class
// probabilities (its enumeration of clone compositions, the model's
// reference definition), for every class and every n up to 6.
TEST(LociLikelihood, AgreesWithTheThreeCodonEnumeration) {
  const std::array<double, 8> tables[] = {
      {0.31, 0.02, 0.17, 0.05, 0.11, 0.09, 0.13, 0.12},
      {0.4, 0.1, 0.0, 0.2, 0.0, 0.25, 0.0, 0.05},
      {0.5, 1e-9, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5 - 1e-9},
  };
  const int max_clones = 6;
  for (const auto& table : tables) {
    auto state = test::make_state(3, max_clones);
    state->params.lose_minority_clones = 'n';
    std::vector<double> p(table.begin(), table.end());
    for (int h = 0; h < 8; ++h) state->tables.freq[h / 4][(h / 2) % 2][h % 2] = table[h];
    ClassProbabilities prob;
    test::CapturedOutput out;
    enumerate_class_probabilities(*state, prob, out.sink());
    for (int n = 1; n <= max_clones; ++n) {
      LociLikelihood core(3, max_clones, MoiKnowledge::kKnown,
                          group_loci_classes(every_pattern(3, n)));
      const LociEvaluation& e = core.evaluate(p, {}, false);
      for (std::size_t i = 0; i < core.classes().size(); ++i) {
        const LociClass& c = core.classes()[i];
        if (c.missing_mask != 0) continue;
        const int s1 = c.table_index / 9;
        const int s2 = (c.table_index / 3) % 3;
        const int s3 = c.table_index % 3;
        SCOPED_TRACE("p[1] " + std::to_string(table[1]) + " n " + std::to_string(n) + " class " +
                     std::to_string(c.table_index));
        // The enumeration adds positive terms; the core's terms cancel, to
        // within 1e-15 of their absolute sum.
        EXPECT_TRUE(
            near(prob[s1][s2][s3][n], e.class_probability[i], 1e-12, 1e-15 * e.term_magnitude[i]));
        EXPECT_EQ(prob[s1][s2][s3][n] == 0.0, e.class_probability[i] == 0.0);
      }
    }
  }
}

// With only 000, 100, 010 and 001 present, all three loci mixed needs a
// clone mutant at each locus and one wildtype at each: three clones, not two.
TEST(LociPossibility, ThreeMixedLociNeedThreeOfTheseClones) {
  const int loci = 3;
  std::vector<double> p(8, 0.0);
  p[0b000] = 0.4;
  p[0b100] = 0.2;
  p[0b010] = 0.2;
  p[0b001] = 0.2;
  LociSample all_mixed{{LocusCall::kBoth, LocusCall::kBoth, LocusCall::kBoth}, std::nullopt};
  const LociClass c = group_loci_classes({loci, {all_mixed}}).front();
  EXPECT_EQ(fewest_haplotypes_for_class(loci, p, c), 3);
  for (int n : {2, 3}) {
    SCOPED_TRACE(n);
    all_mixed.moi = n;
    LociLikelihood core(loci, 3, MoiKnowledge::kKnown, group_loci_classes({loci, {all_mixed}}));
    const LociEvaluation& e = core.evaluate(p, {}, false);
    EXPECT_EQ(e.possible, n == 3);
    if (n == 2) {
      EXPECT_EQ(e.class_probability[0], 0.0);
      EXPECT_EQ(e.log_likelihood, -std::numeric_limits<double>::infinity());
    } else {
      // Ordered draws of 100, 010, 001: 3! x 0.2^3.
      EXPECT_TRUE(near(6 * 0.008, e.class_probability[0], 1e-14, 0.0));
    }
  }
}

// Zeros the oracle finds are zeros of the test, at every n, for tables
// with absent haplotypes.
TEST(LociPossibility, AgreesWithEveryDrawOnWhichClassesOccur) {
  std::mt19937 rng(11);
  for (int loci : {3, 4, 5}) {
    const int max_clones = loci == 5 ? 3 : 4;
    std::vector<double> p = uneven_table(loci, rng);
    for (std::size_t h = 0; h < p.size(); ++h)
      if ((h * 7 + 3) % 5 < 3) p[h] = 0.0;
    p = normalised(p);
    std::vector<std::vector<long double>> complete;
    for (int n = 0; n <= max_clones; ++n)
      complete.push_back(n == 0 ? std::vector<long double>{} : brute_complete_classes(loci, p, n));
    for (const LociClass& c : group_loci_classes(every_pattern(loci, 0))) {
      const auto calls = calls_of_class(loci, c);
      for (int n = 1; n <= max_clones; ++n)
        EXPECT_EQ(class_possible_with_clones(loci, p, c, n),
                  brute_class_probability(loci, complete[n], calls) > 0.0)
            << "loci " << loci << " class " << c.table_index << " missing " << c.missing_mask
            << " n " << n;
    }
  }
}

// All 8 loci mixed in a host of 2 clones needs a haplotype and its
// complement: P = sum over h of p_h p_(complement of h). Here every
// haplotype of weight has locus 1 wildtype except one at 1e-10, so P is
// 2 x 0.1 x 1e-10 while the terms add up to about 1: the guard gives P
// from quadruple precision to 1e-9.
TEST(LociLikelihood, GuardKeepsAClassWhoseTermsCancel) {
  const int loci = 8;
  std::mt19937 rng(3);
  std::vector<double> p(256, 0.0);
  std::uniform_real_distribution<double> u(0.5, 1.0);
  for (int h = 0; h < 128; ++h) p[h] = u(rng);
  p = normalised(p);
  const int a = 0b01011010;
  const double share = 0.1;
  for (int h = 0; h < 128; ++h) p[h] *= (1.0 - share - 1e-10) / (1.0 - p[a]);
  p[a] = share;
  p[255 - a] = 1e-10;
  double expected = 0.0;
  for (int h = 0; h < 256; ++h) expected += p[h] * p[255 - h];
  ASSERT_TRUE(near(2 * share * 1e-10, expected, 1e-6, 0.0));
  LociSample s{std::vector<LocusCall>(8, LocusCall::kBoth), 2};
  LociLikelihood core(loci, 2, MoiKnowledge::kKnown, group_loci_classes({loci, {s}}));
  const LociEvaluation& e = core.evaluate(p, {}, false);
  EXPECT_EQ(e.guarded_classes, 1);
  EXPECT_LT(expected / e.term_magnitude[0], 1e-9);
  EXPECT_TRUE(near(expected, e.class_probability[0], 1e-9, 0.0));
}

}  // namespace
}  // namespace qdl
