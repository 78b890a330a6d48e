// Class probabilities by adding clones against the enumeration of clone
// compositions: random tables for every data_type, detection setting and
// max_clones, a worked binomial, only the wanted numbers of clones, and the
// stop on a table out of range with the enumeration's own lines.
#include "model/class_probabilities_dp.h"

#include <cmath>
#include <sstream>
#include <string>

#include "core/fatal_stop.h"
#include "core/random_source.h"
#include "model/class_probabilities.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::set_freq;
using test::unsigned_nan;

// Below this an entry of the enumeration may have underflowed to 0 where
// the other method still holds a positive value.
constexpr double kUnderflow = 1e-300;

CloneNumberSet numbers_up_to(int max_clones) {
  CloneNumberSet wanted{};
  for (int n = 1; n <= max_clones; ++n) wanted[n] = true;
  return wanted;
}

// Both methods sum the same products of frequencies, the enumeration after
// an exponential of a sum of up to nine log-factorials (about 1e-14
// relative), the other in another order: 1e-12 relative leaves room for
// both. An entry is 0 in one exactly when in the other. Each wanted n sums
// to 1 within 1e-12 (27 non-negative terms from a table summing to 1 within
// a few roundings); every other slot is exactly 0.
::testing::AssertionResult agree(const ClassProbabilities& expected,
                                 const ClassProbabilities& actual, const CloneNumberSet& wanted) {
  for (int n = 0; n < kMoiSlots; ++n) {
    double total = 0.0;
    for (int c = 0; c < 27; ++c) {
      const double e = expected[c / 9][(c / 3) % 3][c % 3][n];
      const double a = actual[c / 9][(c / 3) % 3][c % 3][n];
      std::ostringstream where;
      where << "n " << n << " class " << c / 9 << (c / 3) % 3 << c % 3 << ": ";
      if (!wanted[n]) {
        if (a != 0.0) return ::testing::AssertionFailure() << where.str() << a << " not wanted";
        continue;
      }
      total += a;
      if (e >= kUnderflow || a >= kUnderflow) {
        const auto close = near(e, a, 1e-12, 0.0);
        if (!close) return ::testing::AssertionFailure() << where.str() << close.message();
      }
      if ((e == 0.0) != (a == 0.0) && !(e == 0.0 && a < kUnderflow))
        return ::testing::AssertionFailure() << where.str() << e << " against " << a;
    }
    if (wanted[n]) {
      const auto sums_to_one = near(1.0, total, 0.0, 1e-12);
      if (!sums_to_one)
        return ::testing::AssertionFailure() << "n " << n << " total: " << sums_to_one.message();
    }
  }
  return ::testing::AssertionSuccess();
}

// A table over the haplotypes of the model of `state`: mostly random
// entries, some 0 and some between 1e-12 and 1e-6; every fifth table a
// single haplotype at 1.0, every fifth another two haplotypes, one of them
// at 1e-12.
void draw_table(AnalysisState& state, int kind, RandomSource& random) {
  ReplicateTables& t = state.tables;
  std::array<int, 8> model{};
  int in_model = 0;
  for (int h = 0; h < 8; ++h)
    if (t.haplotype_allowed[h / 4][(h / 2) % 2][h % 2] == 'y') model[in_model++] = h;
  std::array<double, 8> f{};
  const int first = static_cast<int>(uniform_random(random) * in_model);
  if (kind % 5 == 3) {
    f[model[first]] = 1.0;
  } else if (kind % 5 == 4) {
    const int second =
        (first + 1 + static_cast<int>(uniform_random(random) * (in_model - 1))) % in_model;
    f[model[first]] = 1e-12;
    f[model[second]] = 1.0 - 1e-12;
  } else {
    double sum = 0.0;
    for (int k = 0; k < in_model; ++k) {
      const double draw = uniform_random(random);
      if (draw < 0.15) continue;
      f[model[k]] =
          draw < 0.3 ? std::pow(10.0, -6.0 - 6.0 * uniform_random(random)) : uniform_random(random);
      sum += f[model[k]];
    }
    if (sum == 0.0) f[model[first]] = sum = 1.0;
    for (double& value : f) value /= sum;
  }
  set_freq(state, f);
}

TEST(ClassProbabilitiesByAddingClones, AgreeWithTheEnumerationOnRandomTables) {
  struct Setting {
    char lose;
    double limit;
  };
  // 0.3333333 sits just below the share 1/3 (one of three clones), 0.5 on
  // the share of one of two, 0.75 loses a form in most mixed samples.
  const Setting settings[] = {{'n', 0.1}, {'y', 0.1},       {'y', 0.15}, {'y', 0.25},
                              {'y', 0.5}, {'y', 0.3333333}, {'y', 0.75}};
  const std::uint32_t seed = 2024;
  SeededRandom random(seed);
  int rotation = 0;
  for (int data_type = 1; data_type <= 4; ++data_type)
    for (const Setting& setting : settings)
      for (int kind = 0; kind < 5; ++kind) {
        // The enumeration at 20 clones takes tens of milliseconds: one table
        // in five is enumerated up to 11..20 clones in turn, the others up to
        // 10. Its slots do not depend on max_clones, so one enumeration
        // serves every max_clones up to its own.
        const int enumerated = kind == 0 ? 11 + rotation++ % 10 : 10;
        auto state = test::make_state(data_type, enumerated);
        state->params.lose_minority_clones = setting.lose;
        state->params.detection_limit = setting.limit;
        draw_table(*state, kind, random);
        ClassProbabilities expected;
        CapturedOutput out;
        enumerate_class_probabilities(*state, expected, out.sink());
        for (int max_clones = 1; max_clones <= enumerated; ++max_clones) {
          SCOPED_TRACE("seed " + std::to_string(seed) + " data_type " + std::to_string(data_type) +
                       " " + setting.lose + " " + std::to_string(setting.limit) + " kind " +
                       std::to_string(kind) + " max_clones " + std::to_string(max_clones));
          state->params.max_clones = max_clones;
          ClassProbabilities actual;
          const CloneNumberSet all = numbers_up_to(max_clones);
          class_probabilities_by_adding_clones(*state, all, actual, out.sink());
          EXPECT_TRUE(agree(expected, actual, all));
          // Only the largest and one other number of clones.
          CloneNumberSet some{};
          some[max_clones] = some[(max_clones + 1) / 2] = true;
          class_probabilities_by_adding_clones(*state, some, actual, out.sink());
          EXPECT_TRUE(agree(expected, actual, some));
        }
        EXPECT_EQ(out.text(), "");
      }
}

TEST(ClassProbabilitiesByAddingClones, OneCodonGivesTheBinomialSplitByTheDetectionRule) {
  // One codon with the mutant at 0.3: of n clones m are mutant with the
  // binomial probability. With a limit of 0.25, at 8 clones 0 or 1 mutant
  // show wildtype, 7 or 8 mutant, 2 to 6 mixed; at 20 clones up to 4 and
  // from 16 on are lost.
  struct Case {
    int n;
    int last_wildtype;  // most mutant clones still shown as wildtype
    int first_mutant;   // fewest mutant clones shown as mutant
  };
  const Case cases[] = {{8, 1, 7}, {20, 4, 16}, {3, 0, 3}};
  auto state = test::make_state(1, 20);
  state->params.lose_minority_clones = 'y';
  state->params.detection_limit = 0.25;
  set_freq(*state, {0.7, 0.0, 0.0, 0.0, 0.3, 0.0, 0.0, 0.0});
  ClassProbabilities prob;
  CapturedOutput out;
  class_probabilities_by_adding_clones(*state, numbers_up_to(20), prob, out.sink());
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n));
    std::array<double, 3> expected{};
    for (int m = 0; m <= c.n; ++m) {
      const double binomial =
          std::exp(std::lgamma(c.n + 1.0) - std::lgamma(m + 1.0) - std::lgamma(c.n - m + 1.0) +
                   m * std::log(0.3) + (c.n - m) * std::log(0.7));
      expected[m <= c.last_wildtype ? 0 : (m >= c.first_mutant ? 2 : 1)] += binomial;
    }
    // lgamma and log carry a few 1e-16 relative each, on exponents near 20.
    for (int s = 0; s < 3; ++s) EXPECT_TRUE(near(expected[s], prob[s][0][0][c.n], 1e-12, 0.0));
  }
  EXPECT_EQ(out.text(), "");
}

TEST(ClassProbabilitiesByAddingClones, StopsOnATableOutOfRangeWithTheEnumerationsLines) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::array<double, 8> freq;
  };
  const Case cases[] = {
      {"an entry above 1", {0.0, 0.0, 0.0, 1.25, 0.0, 0.0, 0.0, 0.0}},
      {"an entry below 0", {0.5, 0.0, 0.0, 0.0, 0.0, 0.0, -0.25, 0.75}},
      {"an entry not a number", {0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, nan}},
      {"entries in range summing to 2", {1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(3, 3);
    set_freq(*state, c.freq);
    ClassProbabilities prob;
    CapturedOutput by_enumeration;
    EXPECT_THROW(enumerate_class_probabilities(*state, prob, by_enumeration.sink()), FatalStop);
    CapturedOutput by_adding;
    EXPECT_THROW(
        class_probabilities_by_adding_clones(*state, numbers_up_to(3), prob, by_adding.sink()),
        FatalStop);
    EXPECT_EQ(unsigned_nan(by_adding.text()), unsigned_nan(by_enumeration.text()));
  }
  // Worked out: two clones, one of each of two haplotypes at 1.0, have
  // probability 2 x 1.0 x 1.0.
  auto state = test::make_state(3, 2);
  set_freq(*state, {1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  ClassProbabilities prob;
  CapturedOutput out;
  EXPECT_THROW(class_probabilities_by_adding_clones(*state, numbers_up_to(2), prob, out.sink()),
               FatalStop);
  EXPECT_EQ(out.text(),
            "error...prob combination =2.000000\n"
            "cycling i1=1 i2=1 i3=0 i4=0 i5=0 i6=0 i7=0 i8=0\n"
            "freq[0][0][0]=1.0000000000\nfreq[0][0][1]=1.0000000000\n"
            "freq[0][1][0]=0.0000000000\nfreq[0][1][1]=0.0000000000\n"
            "freq[1][0][0]=0.0000000000\nfreq[1][0][1]=0.0000000000\n"
            "freq[1][1][0]=0.0000000000\nfreq[1][1][1]=0.0000000000\n");
}

}  // namespace
}  // namespace qdl
