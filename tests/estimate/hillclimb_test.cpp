// The hill-climb's moves, steps, ties, early stop and entry checks, on
// stand-in objectives whose every evaluation is recorded.
#include "estimate/hillclimb.h"

#include <cmath>
#include <limits>

#include "core/fatal_stop.h"
#include "estimate/recording_objective.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::RecordingObjective;

constexpr double kNever = -std::numeric_limits<double>::infinity();  // never accepted

void set_freqs(ReplicateTables& t, std::initializer_list<double> values) {
  auto it = values.begin();
  for (auto& plane : t.freq)
    for (auto& row : plane)
      for (double& f : row) f = *it++;
}

TEST(Hillclimb, PrecisionLevelZeroEvaluatesNothing) {
  auto state = test::make_state(1);
  set_freqs(state->tables, {0.4, 0, 0, 0, 0.6, 0, 0, 0});
  state->tables.precision_levels = 0;
  RecordingObjective objective([](const ReplicateTables&) { return -1.0; });
  CapturedOutput out;
  EXPECT_EQ(hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink()), -1e200);
  EXPECT_TRUE(objective.evaluations.empty());
  EXPECT_EQ(state->tables.freq[0][0][0], 0.4);
  EXPECT_EQ(out.text(), "");
}

TEST(Hillclimb, FrequencyOfOneGivesItsMillionthToAHaplotypeOfTheModel) {
  struct Case {
    int data_type;
    int at_one;  // haplotype index 0..7 standing at 1.0
    int target;  // index that receives 1e-6
  };
  const Case cases[] = {
      {3, 0, 4},  // [0][0][0] gives to [1][0][0]
      {3, 2, 0},  // others give to [0][0][0]
      {1, 0, 4}, {1, 4, 0},
      {4, 0, 1},  // [1][0][0] is outside the model: the first of the model, [0][0][1]
      {4, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "data_type " << c.data_type << " haplotype " << c.at_one);
    auto state = test::make_state(c.data_type);
    ReplicateTables& t = state->tables;
    entry(t.freq, kHaplotypes[static_cast<std::size_t>(c.at_one)]) = 1.0;
    t.precision_levels = 0;
    RecordingObjective objective([](const ReplicateTables&) { return -1.0; });
    CapturedOutput out;
    hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink());
    EXPECT_EQ(out.text(),
              "Hillclimb having to ajdust frequencies because one has a value of 1.000000\n");
    EXPECT_EQ(entry(t.freq, kHaplotypes[static_cast<std::size_t>(c.at_one)]), 1.0 - 1e-6);
    EXPECT_EQ(entry(t.freq, kHaplotypes[static_cast<std::size_t>(c.target)]), 1e-6);
  }
}

// The frequencies of haplotype [0][0][0] tried at each evaluation, with every
// move rejected so that each trial starts from the same table.
std::vector<double> trials_of_wildtype(const RecordingObjective& objective) {
  std::vector<double> values;
  for (const auto& e : objective.evaluations) values.push_back(e.freq[0][0][0]);
  return values;
}

TEST(Hillclimb, StepsDownOnlyWhenTheFrequencyStaysNonNegative) {
  struct Case {
    double start;
    double first_trial;
  };
  // At level 1 (step 0.1): 0.05 cannot go down, so its first trial is up;
  // 0.1 may go down to 0.
  for (const Case c : {Case{0.05, 0.15}, Case{0.1, 0.0}, Case{0.5, 0.4}}) {
    SCOPED_TRACE(c.start);
    auto state = test::make_state(1);
    set_freqs(state->tables, {c.start, 0, 0, 0, 1.0 - c.start, 0, 0, 0});
    state->tables.precision_levels = 1;
    RecordingObjective objective([](const ReplicateTables&) { return kNever; });
    CapturedOutput out;
    hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink());
    ASSERT_FALSE(objective.evaluations.empty());
    EXPECT_TRUE(test::near(c.first_trial, trials_of_wildtype(objective)[0], 0.0, 1e-15));
  }
}

TEST(Hillclimb, UpwardMoveLeavesRoomForTheHeldFrequency) {
  // [1][1][1] held at 0.95; [0][0][0] at 0.03 cannot rise by 0.1 at level 1
  // (0.03 + 0.1 + 0.95 > 1) but can by 0.01 at level 2.
  auto state = test::make_state(3);
  set_freqs(state->tables, {0.03, 0.02, 0, 0, 0, 0, 0, 0.95});
  RecordingObjective objective([](const ReplicateTables&) { return kNever; });
  CapturedOutput out;
  for (int levels : {1, 2}) {
    SCOPED_TRACE(levels);
    objective.evaluations.clear();
    state->tables.precision_levels = levels;
    hillclimb(objective, *state, Hold::frequency({1, 1, 1}), 0.0, out.sink());
    bool wildtype_moved = false;
    for (const auto& e : objective.evaluations) {
      EXPECT_EQ(e.freq[1][1][1], 0.95);
      wildtype_moved = wildtype_moved || std::fabs(e.freq[0][0][0] - 0.04) < 1e-12;
    }
    EXPECT_EQ(wildtype_moved, levels == 2);
  }
}

// The trials of NB_mean and NB_disp a climb makes from a given point, at
// one or two levels of precision (NB_mean steps 0.1, 0.01; NB_disp steps 1,
// 0.1).
//
// Moves halve and stop at the cap: a mean of 0.05 is halved; a dispersal of
// 19.5 rises only to 20; at 20 the upward move is no move.
//
// A downward move that would leave less than 1e-9 of its step is halved,
// like one that would leave nothing: 0.1000000000000000833 less 0.1 would
// leave the rounding 8.3e-17 as NB_mean or NB_disp. One that leaves 2e-9 of
// its step is made.
TEST(Hillclimb, CloneDistributionMoves) {
  const double just_over = 0.1000000000000000833;
  const double leaves_more = 0.1 + 2e-10;
  struct Case {
    const char* what;
    double mean, disp;
    int levels;
    std::vector<double> mean_trials, disp_trials;
  };
  const Case cases[] = {
      {"small mean halved, dispersal up to the cap", 0.05, 19.5, 1, {0.025, 0.15}, {18.5, 20.0}},
      {"dispersal at the cap", 1.0, 20.0, 1, {0.9, 1.1}, {19.0}},
      {"small dispersal halved", 1.0, 0.5, 1, {0.9, 1.1}, {0.25, 1.5}},
      {"mean one step above 0 by rounding",
       just_over,
       3.0,
       1,
       {just_over * 0.5, just_over + 0.1},
       {2.0, 4.0}},
      {"mean one step and 2e-10 above 0",
       leaves_more,
       3.0,
       1,
       {leaves_more - 0.1, leaves_more + 0.1},
       {2.0, 4.0}},
      {"dispersal one step above 0 by rounding at level 2",
       1.0,
       just_over,
       2,
       {0.9, 1.1, 0.99, 1.01},
       {just_over * 0.5, just_over + 1.0, just_over * 0.5, just_over + 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = test::make_state(1, 5, 'n');
    ReplicateTables& t = state->tables;
    set_freqs(t, {0.5, 0, 0, 0, 0.5, 0, 0, 0});
    t.NB_mean = c.mean;
    t.NB_disp = c.disp;
    t.precision_levels = c.levels;
    RecordingObjective objective([](const ReplicateTables&) { return kNever; });
    CapturedOutput out;
    hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink());
    std::vector<double> mean_trials, disp_trials;
    for (const auto& e : objective.evaluations) {
      if (e.NB_mean != c.mean) mean_trials.push_back(e.NB_mean);
      if (e.NB_disp != c.disp) disp_trials.push_back(e.NB_disp);
    }
    // The trials are worked out as the climb does, so the comparison allows
    // for rounding only.
    ASSERT_EQ(mean_trials.size(), c.mean_trials.size());
    for (std::size_t n = 0; n < mean_trials.size(); ++n)
      EXPECT_TRUE(test::near(c.mean_trials[n], mean_trials[n], 1e-15, 0.0)) << n;
    ASSERT_EQ(disp_trials.size(), c.disp_trials.size());
    for (std::size_t n = 0; n < disp_trials.size(); ++n)
      EXPECT_TRUE(test::near(c.disp_trials[n], disp_trials[n], 1e-15, 0.0)) << n;
  }
}

TEST(Hillclimb, CloneDistributionIsLeftAloneWhereItIsNotEstimated) {
  struct Case {
    char clonality;
    int distribution_type;
    bool mean_moves, disp_moves;
  };
  const Case cases[] = {
      {'y', 0, false, false}, {'n', 0, true, true}, {'n', 1, true, false}, {'n', 2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clonality << c.distribution_type);
    auto state = test::make_state(1, 5, c.clonality);
    state->params.distribution_type = c.distribution_type;
    ReplicateTables& t = state->tables;
    set_freqs(t, {0.5, 0, 0, 0, 0.5, 0, 0, 0});
    t.NB_mean = 1.0;
    t.NB_disp = 3.0;
    t.precision_levels = 2;
    RecordingObjective objective([](const ReplicateTables&) { return kNever; });
    CapturedOutput out;
    hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink());
    bool mean_moved = false, disp_moved = false;
    for (const auto& e : objective.evaluations) {
      mean_moved = mean_moved || e.NB_mean != 1.0;
      disp_moved = disp_moved || e.NB_disp != 3.0;
    }
    EXPECT_EQ(mean_moved, c.mean_moves);
    EXPECT_EQ(disp_moved, c.disp_moves);
  }
}

TEST(Hillclimb, ClimbsToTheMaximumOfASmoothSurface) {
  // Maximum at [0][0][0] = 0.3, NB_mean 1.7, NB_disp 4.2, all on the grids
  // of step 0.1 and 1 within a few levels.
  auto state = test::make_state(1, 5, 'n');
  ReplicateTables& t = state->tables;
  set_freqs(t, {0.5, 0, 0, 0, 0.5, 0, 0, 0});
  t.NB_mean = 0.3;
  t.NB_disp = 3.2;
  t.precision_levels = 4;
  RecordingObjective objective([](const ReplicateTables& r) {
    const double f = r.freq[0][0][0] - 0.3, m = r.NB_mean - 1.7, d = r.NB_disp - 4.2;
    return -10.0 - f * f - m * m - 0.01 * d * d;
  });
  CapturedOutput out;
  const double best = hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink());
  // The polish that ends a creeping level may leave the grid: as close as
  // its step tolerance on this surface, flattest in NB_disp.
  EXPECT_TRUE(test::near(0.3, t.freq[0][0][0], 0.0, 1e-7));
  EXPECT_TRUE(test::near(0.7, t.freq[1][0][0], 0.0, 1e-7));
  EXPECT_TRUE(test::near(1.7, t.NB_mean, 0.0, 1e-6));
  EXPECT_TRUE(test::near(4.2, t.NB_disp, 0.0, 1e-5));
  EXPECT_TRUE(test::near(-10.0, best, 0.0, 1e-12));
  const std::string text = out.text();
  EXPECT_NE(text.find("starting precision level 2, current best estimate of max LL is "),
            std::string::npos);
  EXPECT_NE(text.find("starting precision level 4, "), std::string::npos);
  EXPECT_EQ(text.find("starting precision level 1"), std::string::npos);
}

TEST(Hillclimb, DispersalAtItsCapEndsTheLevelWithoutThePassLimit) {
  // The surface rises with NB_disp, so the climb settles at the cap of 20.
  auto state = test::make_state(1, 5, 'n');
  ReplicateTables& t = state->tables;
  set_freqs(t, {0.5, 0, 0, 0, 0.5, 0, 0, 0});
  t.NB_mean = 0.3;
  t.NB_disp = 17.0;
  t.precision_levels = 3;
  RecordingObjective objective([](const ReplicateTables& r) {
    const double f = r.freq[0][0][0] - 0.3, m = r.NB_mean - 1.0;
    return -10.0 - f * f - m * m + 0.001 * r.NB_disp;
  });
  CapturedOutput out;
  hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink());
  EXPECT_EQ(t.NB_disp, 20.0);
  EXPECT_EQ(out.text().find("Hillclimb is breaking out"), std::string::npos);
  EXPECT_LT(objective.evaluations.size(), 500u);
}

TEST(Hillclimb, TiesAreAcceptedUntilThePassLimit) {
  // A flat surface: every move ties and stands, so each pass improves and the
  // level runs to pass 5001.
  auto state = test::make_state(1);
  set_freqs(state->tables, {0.5, 0, 0, 0, 0.5, 0, 0, 0});
  state->tables.precision_levels = 1;
  RecordingObjective objective([](const ReplicateTables&) { return -3.0; });
  CapturedOutput out;
  EXPECT_EQ(hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink()), -3.0);
  EXPECT_EQ(out.text(),
            "Hillclimb is breaking out of precision cycle no 1 after 5001 iterations\n");
  // Two haplotypes, one accepted move each per pass, besides the moves
  // along each pass's net change and the polish of a creeping level.
  EXPECT_GE(objective.evaluations.size(), 2u * 5001u);
}

TEST(Hillclimb, StopsAtTheFirstValueAboveTheThreshold) {
  auto state = test::make_state(1);
  set_freqs(state->tables, {0.5, 0, 0, 0, 0.5, 0, 0, 0});
  state->tables.precision_levels = 3;
  // Rises as [0][0][0] rises; the threshold is crossed at 0.7.
  RecordingObjective objective(
      [](const ReplicateTables& r) { return -10.0 + 10.0 * r.freq[0][0][0]; });
  CapturedOutput out;
  const double result = hillclimb(objective, *state, Hold::nothing(), -3.5, out.sink());
  // Trials of [0][0][0]: 0.4 (the first, always accepted), 0.5 by the move
  // of [1][0][0], 0.4 (rejected), 0.6, then 0.7 by the move of [1][0][0],
  // whose -3 lies above -3.5.
  EXPECT_TRUE(test::near(-3.0, result, 0.0, 1e-12));
  EXPECT_TRUE(test::near(0.7, state->tables.freq[0][0][0], 0.0, 1e-12));
  EXPECT_TRUE(test::near(-3.0, objective.evaluations.back().value, 0.0, 1e-12));
}

TEST(Hillclimb, ValueEqualToTheThresholdDoesNotStopTheClimb) {
  // A flat surface at the threshold: no value lies above it, so the climb
  // runs its whole level.
  auto state = test::make_state(1);
  set_freqs(state->tables, {0.5, 0, 0, 0, 0.5, 0, 0, 0});
  state->tables.precision_levels = 1;
  RecordingObjective objective([](const ReplicateTables&) { return -2.5; });
  CapturedOutput out;
  EXPECT_EQ(hillclimb(objective, *state, Hold::nothing(), -2.5, out.sink()), -2.5);
  EXPECT_GE(objective.evaluations.size(), 2u * 5001u);
}

TEST(Hillclimb, MoveThatLeavesNothingToRescaleIsRejected) {
  // [0][0][0] held at 0.4 and [0][0][1] the only other non-zero entry: its
  // downward move leaves nothing to carry the remaining 0.1.
  auto state = test::make_state(3);
  set_freqs(state->tables, {0.4, 0.6, 0, 0, 0, 0, 0, 0});
  state->tables.precision_levels = 2;
  RecordingObjective objective([](const ReplicateTables&) { return kNever; });
  CapturedOutput out;
  hillclimb(objective, *state, Hold::frequency({0, 0, 0}), 0.0, out.sink());
  for (const auto& e : objective.evaluations) {
    double total = 0.0;
    for (const auto& plane : e.freq)
      for (const auto& row : plane)
        for (double f : row) {
          ASSERT_TRUE(std::isfinite(f));
          total += f;
        }
    EXPECT_TRUE(test::near(1.0, total, 0.0, 1e-6));
    EXPECT_EQ(e.freq[0][0][0], 0.4);
  }
  EXPECT_EQ(state->tables.freq[0][0][1], 0.6);
}

// A hold that names no haplotype of the eight, or was forged as no kind at
// all, stops the climb before it evaluates anything.
TEST(Hillclimb, RefusesAHoldThatNamesNoParameter) {
  struct Case {
    Hold hold;
    const char* message;
  };
  const Case cases[] = {
      {Hold::frequency({2, 0, 0}), "error in parameters passed to hillclimb int1=2\n"},
      {Hold::frequency({0, -1, 0}), "error in parameters passed to hillclimb int2=-1\n"},
      {Hold::frequency({0, 0, 9}), "error in parameters passed to hillclimb int3=9\n"},
      {Hold{static_cast<Hold::Kind>(7), {}},
       "error message from hillclimb...haplotype value of 7 is invalid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto state = test::make_state(3);
    set_freqs(state->tables, {0.4, 0.6, 0, 0, 0, 0, 0, 0});
    state->tables.precision_levels = 1;
    RecordingObjective objective([](const ReplicateTables&) { return -1.0; });
    CapturedOutput out;
    EXPECT_THROW(hillclimb(objective, *state, c.hold, 0.0, out.sink()), FatalStop);
    EXPECT_EQ(out.text(), c.message);
    EXPECT_TRUE(objective.evaluations.empty());
  }
}

TEST(Hillclimb, RefusesATableThatDoesNotSumToOne) {
  auto state = test::make_state(1);
  set_freqs(state->tables, {0.25, 0, 0, 0, 0.25, 0, 0, 0});
  state->tables.precision_levels = 1;
  RecordingObjective objective([](const ReplicateTables&) { return -1.0; });
  CapturedOutput out;
  EXPECT_THROW(hillclimb(objective, *state, Hold::nothing(), 0.0, out.sink()), FatalStop);
  EXPECT_EQ(out.text(),
            "error reported by function check_freq total frequency=0.50000000000\n"
            "hillclimb being invoked with invalid frequencies\n");
}

}  // namespace
}  // namespace qdl
