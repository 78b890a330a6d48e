// simulate_data: the clone-number tables and their conditional means, the
// generating frequencies, the order and number of draws, the exact report
// text, the realised shares in true_freq, and the failed clone-number draw.
#include "simulate/simulate_data.h"

#include <cmath>
#include <deque>
#include <memory>

#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::ScriptedRandom;

// Eight draws giving every haplotype the generating frequency 1/8 exactly:
// equal fractions k/32768 sum without rounding. A clone draw k then picks
// haplotype h for 4096h < k <= 4096(h + 1).
constexpr int kEvenDraw = 1000;

std::unique_ptr<AnalysisState> simulation_state(int data_type, char intensity, int max_clones,
                                                char clonality_known = 'y') {
  auto state = test::make_state(data_type, max_clones, clonality_known);
  state->params.check_programme_accuracy = 'y';
  state->params.simulation_transmission_intensity = intensity;
  return state;
}

std::deque<int> even_frequency_draws() {
  return std::deque<int>(8, kEvenDraw);
}

// The one slot of observed holding `count` samples, or -1 when the count is
// spread over several cells.
int only_filled_slot(const ObservationTable& observed) {
  int slot_found = -1;
  for (const auto& plane : observed)
    for (const auto& row : plane)
      for (const auto& cell : row)
        for (int slot = 0; slot < kMoiSlots; ++slot) {
          if (cell[static_cast<std::size_t>(slot)] == 0) continue;
          if (slot_found != -1) return -1;
          slot_found = slot;
        }
  return slot_found;
}

TEST(SimulateData, WritesTheConditionalMeanOfTheCloneTable) {
  // By hand: 'L' is 1(0.6) + 2(0.35) + 3(0.05) = 1.45; 'H' is
  // (3 + 66 + 27 + 36 + 75 + 24 + 35 + 32) / 82 = 298/82 = 3.6341463 and,
  // cut at five clones, 207/82 = 2.5243902. The nine-decimal table moves
  // these by under 1e-8, far below the printed digits.
  struct Case {
    char intensity;
    int max_clones;
    const char* mean;
  };
  const Case cases[] = {{'L', 3, "1.450000"}, {'L', 20, "1.450000"}, {'L', 2, "1.300000"},
                        {'L', 1, "0.600000"}, {'H', 8, "3.634146"},  {'H', 20, "3.634146"},
                        {'H', 5, "2.524390"}, {'H', 1, "0.036585"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.intensity) + " max_clones " + std::to_string(c.max_clones));
    auto state = simulation_state(3, c.intensity, c.max_clones);
    std::deque<int> draws = even_frequency_draws();
    draws.push_back(0);  // one clone
    draws.push_back(0);  // of haplotype [0][0][0]
    ScriptedRandom random(draws);
    CapturedOutput out;
    simulate_data(*state, 1, random, out.sink());
    EXPECT_EQ(out.text(), std::string("simulating a data set with conditional mean of NB "
                                      "distribution of ") +
                              c.mean + "\n\ndata set simulated with random variation\n");
  }
}

TEST(SimulateData, ReplacesCloneFreqEntriesOneToTwentyWithTheTable) {
  const double high[] = {0.036585366, 0.402439024, 0.109756098, 0.109756098,
                         0.182926829, 0.048780488, 0.06097561,  0.048780488};
  const double low[] = {0.6, 0.35, 0.05};
  for (char intensity : {'L', 'H'}) {
    SCOPED_TRACE(intensity);
    auto state = simulation_state(3, intensity, 20);
    auto& clone_freq = state->tables.clone_freq;
    for (double& entry : clone_freq) entry = 0.5;  // a distribution left from before
    std::deque<int> draws = even_frequency_draws();
    draws.push_back(0);
    draws.push_back(0);
    ScriptedRandom random(draws);
    CapturedOutput out;
    simulate_data(*state, 1, random, out.sink());
    EXPECT_EQ(clone_freq[0], 0.5);
    for (int j = 1; j <= 20; ++j) {
      double expected = 0.0;
      if (intensity == 'L' && j <= 3) expected = low[j - 1];
      if (intensity == 'H' && j <= 8) expected = high[j - 1];
      EXPECT_EQ(clone_freq[static_cast<std::size_t>(j)], expected) << "clones " << j;
    }
    EXPECT_EQ(clone_freq[21], 0.5);
    EXPECT_EQ(clone_freq[199], 0.5);
  }
}

TEST(SimulateData, PicksTheSmallestCloneNumberWhoseCumulativeShareHoldsTheDraw) {
  // Cumulative shares times 32768: 'L' 19660.8 and 31129.6; 'H' 1198.8,
  // 14385.9, ..., 31169.6 and 32768.00003, so the draws either side of each
  // boundary fall in neighbouring clone numbers.
  struct Case {
    char intensity;
    int k;
    int clones;
  };
  const Case cases[] = {{'L', 0, 1},     {'L', 19660, 1}, {'L', 19661, 2}, {'L', 31129, 2},
                        {'L', 31130, 3}, {'L', 32767, 3}, {'H', 0, 1},     {'H', 1198, 1},
                        {'H', 1199, 2},  {'H', 14385, 2}, {'H', 14386, 3}, {'H', 27573, 5},
                        {'H', 27574, 6}, {'H', 31169, 7}, {'H', 31170, 8}, {'H', 32767, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.intensity) + " k " + std::to_string(c.k));
    auto state = simulation_state(3, c.intensity, 20);
    std::deque<int> draws = even_frequency_draws();
    draws.push_back(c.k);
    for (int clone = 0; clone < c.clones; ++clone) draws.push_back(1);
    draws.push_back(4242);  // must still be there afterwards
    ScriptedRandom random(draws);
    CapturedOutput out;
    simulate_data(*state, 1, random, out.sink());
    EXPECT_EQ(only_filled_slot(state->tables.observed), c.clones);
    EXPECT_EQ(random.next_int15(), 4242);
  }
}

TEST(SimulateData, HighTableCutAtFiveClonesStopsOnADrawAboveItsCumulativeShare) {
  // Five clones cover 0.841463415 of the 'H' hosts: 27573/32768 lies below,
  // 27574/32768 above.
  auto state = simulation_state(3, 'H', 5);
  std::deque<int> draws = even_frequency_draws();
  draws.push_back(27573);
  for (int clone = 0; clone < 5; ++clone) draws.push_back(1);
  draws.push_back(27574);
  ScriptedRandom random(draws);
  CapturedOutput out;
  EXPECT_THROW(simulate_data(*state, 3, random, out.sink()), FatalStop);
  EXPECT_EQ(out.text(),
            "simulating a data set with conditional mean of NB distribution of 2.524390\n"
            "error simulating data set..number of clones not found\n");
  EXPECT_EQ(state->tables.observed[0][0][0][5], 1);
}

TEST(SimulateData, SimulatesTheScriptedHostsDrawForDraw) {
  auto state = simulation_state(3, 'L', 3);
  // Host 1: one clone of [1][1][1]. Host 2: two clones, [0][0][0] (a draw
  // exactly on the running sum 1/8 still picks it) and [0][0][1]. Host 3:
  // three clones, [0][1][1] twice (the second on the running sum 4/8) and
  // [1][0][1].
  std::deque<int> draws = even_frequency_draws();
  for (int k : {0, 32767, 19661, 4096, 4097, 31130, 12289, 16384, 20481}) draws.push_back(k);
  draws.push_back(12345);
  ScriptedRandom random(draws);
  CapturedOutput out;
  simulate_data(*state, 3, random, out.sink());

  EXPECT_EQ(out.text(),
            "simulating a data set with conditional mean of NB distribution of 1.450000\n"
            "\n"
            "data set simulated with random variation\n");
  EXPECT_EQ(random.next_int15(), 12345);  // 8 + (1 + 1) + (1 + 2) + (1 + 3) draws taken

  const ReplicateTables& t = state->tables;
  // Codes: host 1 mutant at every codon; host 2 mutant in one of two clones
  // at codon 3 only; host 3 mutant in one of three clones at codon 1, two of
  // three at codon 2 and all three at codon 3.
  EXPECT_EQ(t.observed[2][2][2][1], 1);
  EXPECT_EQ(t.observed[0][0][1][2], 1);
  EXPECT_EQ(t.observed[1][1][2][3], 1);
  int samples = 0;
  for (const auto& plane : t.observed)
    for (const auto& row : plane)
      for (const auto& cell : row)
        for (int count : cell) samples += count;
  EXPECT_EQ(samples, 3);

  // Six clones in all; each share is one division of a whole count.
  const double counts[2][2][2] = {{{1, 1}, {0, 2}}, {{0, 1}, {0, 1}}};
  double total = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(t.true_freq[i][j][k], counts[i][j][k] / 6.0) << i << j << k;
        EXPECT_EQ(t.freq[i][j][k], 0.125) << i << j << k;  // generating frequencies kept
        total += t.true_freq[i][j][k];
      }
  EXPECT_TRUE(near(1.0, total, 1e-15, 0.0));  // eight rounded sixths
}

TEST(SimulateData, GeneratingFrequenciesLeaveOutTheHaplotypesOutsideTheModel) {
  // Marks in haplotype order [0][0][0], [0][0][1], ..., [1][1][1].
  struct Case {
    int data_type;
    const char* marks;
  };
  const Case cases[] = {{1, "ynnnynnn"}, {2, "ynynynyn"}, {3, "yyyyyyyy"}, {4, "yynynyny"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_type);
    auto state = simulation_state(c.data_type, 'L', 3);
    std::deque<int> draws;
    for (int h = 1; h <= 8; ++h) draws.push_back(1000 * h);
    draws.push_back(0);
    draws.push_back(0);
    ScriptedRandom random(draws);
    CapturedOutput out;
    simulate_data(*state, 1, random, out.sink());
    double weight = 0.0;
    for (int h = 0; h < 8; ++h)
      if (c.marks[h] == 'y') weight += 1000.0 * (h + 1);
    for (int h = 0; h < 8; ++h) {
      const double f = state->tables.freq[h / 4][(h / 2) % 2][h % 2];
      if (c.marks[h] == 'n') {
        EXPECT_EQ(f, 0.0) << "haplotype " << h;
      } else {
        // One division of sums of exact fractions: within a rounding or two.
        EXPECT_TRUE(near(1000.0 * (h + 1) / weight, f, 1e-15, 0.0)) << "haplotype " << h;
      }
    }
  }
}

TEST(SimulateData, DrawsAllEightAgainWhenEveryModelDrawIsZero) {
  // data_type 1 keeps [0][0][0] and [1][0][0], the first and fifth draws.
  auto state = simulation_state(1, 'L', 3);
  std::deque<int> draws{0, 9, 9, 9, 0, 9, 9, 9, 300, 0, 0, 0, 100, 0, 0, 0};
  draws.push_back(0);      // one clone
  draws.push_back(24577);  // above 3/4: [1][0][0]
  draws.push_back(777);
  ScriptedRandom random(draws);
  CapturedOutput out;
  simulate_data(*state, 1, random, out.sink());
  const ReplicateTables& t = state->tables;
  EXPECT_TRUE(near(0.75, t.freq[0][0][0], 1e-15, 0.0));
  EXPECT_TRUE(near(0.25, t.freq[1][0][0], 1e-15, 0.0));
  EXPECT_EQ(t.true_freq[1][0][0], 1.0);
  EXPECT_EQ(t.observed[2][0][0][1], 1);
  EXPECT_EQ(random.next_int15(), 777);
}

}  // namespace
}  // namespace qdl
