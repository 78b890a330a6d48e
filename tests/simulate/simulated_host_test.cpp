// One simulated host: the codon states a sample shows, minority clones lost
// below the detection limit, the slot it is counted in, and the haplotype
// draw that cannot be placed.
#include "simulate/simulated_host.h"

#include <deque>
#include <memory>
#include <string>

#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::ScriptedRandom;

// A state whose freq gives every haplotype 1/8, so that a clone draw k picks
// haplotype h (in haplotype order) for 4096h < k <= 4096(h + 1).
std::unique_ptr<AnalysisState> even_state(char lose, double detection_limit,
                                          char clonality_known = 'y') {
  auto state = test::make_state(3, 20, clonality_known);
  state->params.lose_minority_clones = lose;
  state->params.detection_limit = detection_limit;
  for (auto& plane : state->tables.freq)
    for (auto& row : plane) row.fill(0.125);
  return state;
}

int draw_for(int i, int j, int k) {
  return 4096 * (4 * i + 2 * j + k) + 1;
}

TEST(SimulatedHost, TenCloneHostLosesMinorityFormsBelowTheDetectionLimit) {
  // Clones [1][1][1], [0][1][1], seven of [0][0][1] and [0][0][0]: one
  // mutant clone at codon 1, two at codon 2 and nine at codon 3. With limit
  // 0.15: share 0.1 lies below it, 0.2 does not, 0.9 lies above 0.85.
  std::deque<int> draws{draw_for(1, 1, 1), draw_for(0, 1, 1)};
  for (int c = 0; c < 7; ++c) draws.push_back(draw_for(0, 0, 1));
  draws.push_back(draw_for(0, 0, 0));
  struct Case {
    char lose;
    int s1, s2, s3;
  };
  for (const Case& c : {Case{'y', 0, 1, 2}, Case{'n', 1, 1, 1}}) {
    SCOPED_TRACE(std::string("lose_minority_clones ") + c.lose);
    auto state = even_state(c.lose, 0.15);
    ScriptedRandom random(draws);
    random.push(999);
    CapturedOutput out;
    simulate_host(*state, 10, random, out.sink());
    const ReplicateTables& t = state->tables;
    EXPECT_EQ(t.observed[c.s1][c.s2][c.s3][10], 1);
    EXPECT_EQ(random.next_int15(), 999);  // one draw per clone
    EXPECT_EQ(t.true_freq[1][1][1], 1.0);
    EXPECT_EQ(t.true_freq[0][1][1], 1.0);
    EXPECT_EQ(t.true_freq[0][0][1], 7.0);
    EXPECT_EQ(t.true_freq[0][0][0], 1.0);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(SimulatedHost, CodonStateFollowsTheMutantShare) {
  struct Case {
    int mutants, clones;
    char lose;
    double limit;
    int state;
  };
  const Case cases[] = {{0, 10, 'y', 0.15, 0},
                        {1, 10, 'y', 0.15, 0},
                        {2, 10, 'y', 0.15, 1},
                        {8, 10, 'y', 0.15, 1},
                        {9, 10, 'y', 0.15, 2},
                        {10, 10, 'y', 0.15, 2},
                        {1, 10, 'n', 0.15, 1},
                        {9, 10, 'n', 0.15, 1},
                        {0, 1, 'y', 0.15, 0},
                        {1, 1, 'y', 0.15, 2},
                        {0, 1, 'n', 0.15, 0},
                        {1, 1, 'n', 0.15, 2},
                        // A share exactly on either bound is still seen as mixed.
                        {1, 4, 'y', 0.25, 1},
                        {3, 4, 'y', 0.25, 1},
                        // A limit above one half, which validation refuses: a share below
                        // it is lost first.
                        {1, 2, 'y', 0.6, 0},
                        {1, 4, 'y', 0.6, 0},
                        {3, 4, 'y', 0.6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mutants) + " of " + std::to_string(c.clones) + " lose " + c.lose +
                 " limit " + std::to_string(c.limit));
    AnalysisParameters params{};
    params.lose_minority_clones = c.lose;
    params.detection_limit = c.limit;
    EXPECT_EQ(codon_state(c.mutants, c.clones, detection_rule(params)), c.state);
  }
}

TEST(SimulatedHost, CountsInTheSlotOfItsCloneNumberOnlyWhenClonalityIsKnown) {
  for (char known : {'y', 'n'}) {
    SCOPED_TRACE(std::string("clonality_known ") + known);
    auto state = even_state('n', 0.1, known);
    // A host of seven clones of [1][1][0] and one of a single [1][1][0]
    // clone: both samples show mutant, mutant, wildtype.
    ScriptedRandom random({});
    for (int c = 0; c < 8; ++c) random.push(draw_for(1, 1, 0));
    CapturedOutput out;
    simulate_host(*state, 7, random, out.sink());
    simulate_host(*state, 1, random, out.sink());
    const auto& cell = state->tables.observed[2][2][0];
    if (known == 'y') {
      EXPECT_EQ(cell[7], 1);
      EXPECT_EQ(cell[1], 1);
    } else {
      EXPECT_EQ(cell[7], 0);
      EXPECT_EQ(cell[1], 2);
    }
  }
}

TEST(SimulatedHost, StopsWhenADrawLiesAboveTheCumulativeFrequencies) {
  auto state = even_state('n', 0.1);
  state->tables.freq = HaplotypeTable{};
  state->tables.freq[0][0][0] = 0.5;
  ScriptedRandom random({16384, 16385});  // 0.5 is placed, just above it is not
  CapturedOutput out;
  EXPECT_THROW(simulate_host(*state, 2, random, out.sink()), FatalStop);
  EXPECT_EQ(out.text(), "error simulating data set..haplotype not identified\n");
  EXPECT_EQ(state->tables.true_freq[0][0][0], 1.0);
}

}  // namespace
}  // namespace qdl
