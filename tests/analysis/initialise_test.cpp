// Initialise: model haplotypes, starting frequencies, the check lines, the
// log-factorial table and the number of draws taken from the random stream.
#include "analysis/initialise.h"

#include <cmath>
#include <deque>

#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::ScriptedRandom;

// One Initialise call that needs no redraw takes eight draws for the haplotype weights, then 1001
// more, as the count test below confirms.
constexpr int kDrawsPerCall = 8 + 1001;

// A stream of `count` copies of `value`.
std::deque<int> repeated(int value, int count) {
  return std::deque<int>(count, value);
}

TEST(Initialise, MarksTheModelHaplotypesAndNormalisesTheStart) {
  // Marks in haplotype order [0][0][0], [0][0][1], ..., [1][1][1].
  struct Case {
    int data_type;
    const char* marks;
  };
  // Each string marks haplotypes 0 to 7 with y for those the data type models. Data type 1, for
  // example, keeps only [0][0][0] and [1][0][0].
  const Case cases[] = {{1, "ynnnynnn"}, {2, "ynynynyn"}, {3, "yyyyyyyy"}, {4, "yynynyny"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_type);
    auto state = test::make_state(c.data_type);
    // Draws k = 1000, 2000, ..., 8000 for the eight haplotypes.
    std::deque<int> draws;
    // Haplotype h-1 draws 1000*h, so the expected start is its weight over the sum of the modelled
    // weights. For data type 1 the weights are 1000 and 5000, giving 1/6 and 5/6.
    for (int h = 1; h <= 8; ++h) draws.push_back(1000 * h);
    for (int v : repeated(0, 1001)) draws.push_back(v);
    ScriptedRandom random(draws);
    CapturedOutput out;
    Initialise(test::settings_of(*state), state->tables, random, out.sink());

    const ReplicateTables& t = state->tables;
    double allowed_weight = 0.0;
    for (int h = 0; h < 8; ++h)
      if (c.marks[h] == 'y') allowed_weight += 1000.0 * (h + 1);
    double total = 0.0;
    for (int h = 0; h < 8; ++h) {
      // Unpacks h = 4i + 2j + k. For example, h = 5 is [1][0][1].
      const int i = h / 4, j = (h / 2) % 2, k = h % 2;
      EXPECT_EQ(t.haplotype_allowed[i][j][k], c.marks[h]) << "haplotype " << h;
      if (c.marks[h] == 'n') {
        EXPECT_EQ(t.freq[i][j][k], 0.0);
      } else {
        EXPECT_TRUE(near(1000.0 * (h + 1) / allowed_weight, t.freq[i][j][k], 1e-15, 0.0));
      }
      total += t.freq[i][j][k];
    }
    EXPECT_TRUE(near(1.0, total, 1e-15, 0.0));
    // The clone distribution starts from fixed values whatever the draws, so it is compared
    // exactly.
    EXPECT_EQ(t.NB_mean, 0.3);
    EXPECT_EQ(t.NB_disp, 3.2);
  }
}

TEST(Initialise, WritesTheCheckLinesWithTheLogFactorials) {
  auto state = test::make_state(1);
  // Data type 1 models haplotypes 0 and 4, and both draw 16384. Equal weights give the 0.5 start
  // on the last line. The zeros fall on haplotypes it does not model.
  std::deque<int> draws{16384, 0, 0, 0, 16384};
  for (int v : repeated(0, kDrawsPerCall - 5)) draws.push_back(v);
  ScriptedRandom random(draws);
  CapturedOutput out;
  Initialise(test::settings_of(*state), state->tables, random, out.sink());
  EXPECT_EQ(out.text(),
            "*******First to make a few internal checks on mathematical conventions ********\n"
            "this system assumes 0 raised to the power 0 is 1.000000\n"
            "Checking log factorials are being calculated correctly\n"
            "log factorial of 5 should be 4.787, programme calulates it as 4.787492\n"
            "log factorial of 50 calculated as 148.477767\n"
            "log factorial of 5000 calculated as 37591.143509\n"
            "starting guestimate for the wildtype haplotype is 0.500000\n\n\n\n");
}

TEST(Initialise, LogFactorialTableMatchesTheLogGamma) {
  auto state = test::make_state(3);
  ScriptedRandom random(repeated(100, kDrawsPerCall));
  CapturedOutput out;
  Initialise(test::settings_of(*state), state->tables, random, out.sink());
  const auto& table = state->tables.Ln_factorial;
  // Both entries are exactly zero, since 0! = 1! = 1. Every larger entry is a running sum of logs.
  EXPECT_EQ(table[0], 0.0);
  EXPECT_EQ(table[1], 0.0);
  // Summation error grows slowly with n; lgamma is correct to a few ulps.
  for (int n : {2, 5, 10, 50, 170, 1000, 2500, 5000})
    EXPECT_TRUE(near(std::lgamma(n + 1.0), table[n], 1e-12, 0.0)) << "n = " << n;
}

TEST(Initialise, TakesExactlyEightPlusOneThousandAndOneDraws) {
  auto state = test::make_state(3);
  ScriptedRandom random(repeated(5, kDrawsPerCall));
  // A sentinel placed after exactly kDrawsPerCall draws. Reading it back proves that Initialise
  // took no more and no fewer.
  random.push(12345);
  CapturedOutput out;
  Initialise(test::settings_of(*state), state->tables, random, out.sink());
  EXPECT_EQ(random.next_int15(), 12345);
}

TEST(Initialise, RedrawsWhenEveryModelHaplotypeDrawsZero) {
  // data_type 1 keeps haplotypes [0][0][0] and [1][0][0] (draws 1 and 5).
  auto state = test::make_state(1);
  // Both modelled haplotypes draw 0 in the first round (positions 1 and 5), so all eight are drawn
  // again. Their second draws of 300 and 100 give 0.75 and 0.25, and the 9s fall on haplotypes
  // data type 1 does not model.
  std::deque<int> draws{0, 9, 9, 9, 0, 9, 9, 9, 300, 0, 0, 0, 100, 0, 0, 0};
  for (int v : repeated(0, 1001)) draws.push_back(v);
  ScriptedRandom random(draws);
  CapturedOutput out;
  Initialise(test::settings_of(*state), state->tables, random, out.sink());
  EXPECT_TRUE(near(0.75, state->tables.freq[0][0][0], 1e-15, 0.0));
  EXPECT_TRUE(near(0.25, state->tables.freq[1][0][0], 1e-15, 0.0));
}

TEST(Initialise, ResetsEveryReplicateTable) {
  auto state = test::make_state(3);
  ReplicateTables& t = state->tables;
  // Every replicate table gets a nonzero value first. The checks field lives in state->checks
  // rather than in tables, so it must survive.
  t.observed[1][2][0][3] = 7;
  t.best_LnL = -12.0;
  t.haplotype_CI[1][1][1][kUpper] = 0.9;
  t.clone_freq[150] = 0.2;
  t.clone_freq_CI[7][kLower] = 0.1;
  t.NB_mean_CI[kBest] = 1.2;
  t.true_freq[0][1][0] = 0.3;
  t.n_field_records = 9;
  t.NB_disp_at_upper_mean = 4.0;
  state->checks.CI_coverage[0][0][0] = 3.0;
  ScriptedRandom random(repeated(7, kDrawsPerCall));
  CapturedOutput out;
  Initialise(test::settings_of(*state), state->tables, random, out.sink());
  EXPECT_EQ(t.observed[1][2][0][3], 0);
  EXPECT_EQ(t.best_LnL, 0.0);
  EXPECT_EQ(t.haplotype_CI[1][1][1][kUpper], 0.0);
  EXPECT_EQ(t.clone_freq[150], 0.0);
  EXPECT_EQ(t.clone_freq_CI[7][kLower], 0.0);
  EXPECT_EQ(t.NB_mean_CI[kBest], 0.0);
  EXPECT_EQ(t.true_freq[0][1][0], 0.0);
  EXPECT_EQ(t.n_field_records, 0);
  EXPECT_EQ(t.NB_disp_at_upper_mean, 0.0);
  EXPECT_EQ(state->checks.CI_coverage[0][0][0], 3.0);  // outlives the replicate
}

TEST(Initialise, BadDataTypeStopsBeforeAnyDraw) {
  for (int data_type : {0, 5, -1}) {
    SCOPED_TRACE(data_type);
    auto state = test::make_state(3);
    state->params.data_type = data_type;
    // An empty script means any draw would fail the test. This proves the data type is checked
    // before the random stream is touched.
    ScriptedRandom random({});  // any draw would fail the test
    CapturedOutput out;
    EXPECT_THROW(Initialise(test::settings_of(*state), state->tables, random, out.sink()),
                 FatalStop);
    EXPECT_EQ(out.text(), "ERROR in Initialise  data_type must have a value between 1 and 4\n");
  }
}

TEST(UniformRandom, IsTheFifteenBitIntegerOver32768) {
  // Each draw k maps to k/32768. 1 gives 2^-15 exactly, and 32767 stays below 1, so the result
  // lies in [0, 1).
  ScriptedRandom random({0, 1, 16384, 32767});
  EXPECT_EQ(uniform_random(random), 0.0);
  EXPECT_EQ(uniform_random(random), 3.0517578125e-05);
  EXPECT_EQ(uniform_random(random), 0.5);
  EXPECT_EQ(uniform_random(random), 32767.0 / 32768.0);
}

TEST(UniformRandom, SeededSourceStaysInRangeAndRepeatsForASeed) {
  SeededRandom a(42), b(42);
  bool saw_high = false, saw_low = false;
  // Two sources with the same seed must agree draw for draw. Seeing values within 100 of both ends
  // shows that the whole 15-bit range is reached, not just a part of it.
  for (int n = 0; n < 100000; ++n) {
    const int k = a.next_int15();
    ASSERT_EQ(k, b.next_int15());
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 32767);
    saw_low = saw_low || k < 100;
    saw_high = saw_high || k > 32667;
  }
  EXPECT_TRUE(saw_low && saw_high);
}

}  // namespace
}  // namespace qdl
