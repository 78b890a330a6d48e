// The convergence and accuracy checks: ranges widened over replicates,
// intervals holding the realised frequency with both limits included, the
// coverage proportions, and the exact summary text.
#include "simulate/self_checks.h"

#include <cmath>
#include <memory>
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;

// Sets best_LnL and the four frequencies of the data_type 2 model
// ([0][0][0], [0][1][0], [1][0][0], [1][1][0]) as a replicate's estimate.
void set_estimate(AnalysisState& state, double LnL, double f000, double f010, double f100,
                  double f110) {
  ReplicateTables& t = state.tables;
  t.best_LnL = LnL;
  // The table is cleared before the four model cells are set, so the four cells outside the model
  // read 0 whatever an earlier call left; the summaries below print 0.000000 for them.
  t.freq = HaplotypeTable{};
  t.freq[0][0][0] = f000;
  t.freq[0][1][0] = f010;
  t.freq[1][0][0] = f100;
  t.freq[1][1][0] = f110;
}

// After one replicate both ends of every range equal that replicate's value, and each later one
// can only lower the low end or raise the high end: LnL values -50.5, -48.25 and -52.125 leave
// largest -48.25 and lowest -52.125.
TEST(ConvergenceCheck, FirstReplicateSetsTheRangesAndLaterOnesWidenThem) {
  auto state = test::make_state(2);
  state->params.check_hillclimb = 'y';
  // Left from nothing in particular: the first replicate must overwrite it.
  state->checks.LnL_range = {1000.0, -1000.0};
  // Inverted, out-of-range starting ranges: if the first update merged into them instead of
  // overwriting, the printed ranges would still show 1000, -1000, -5 or 5.
  for (auto& plane : state->checks.estimate_range)
    for (auto& row : plane) row.fill({-5.0, 5.0});

  set_estimate(*state, -50.5, 0.4, 0.3, 0.2, 0.1);
  // With replicate number 1 the ranges are overwritten, as the expected one-replicate text shows.
  update_convergence(*state, 1);
  // The replicate count in the summary's first sentence comes from required_reps, so it is set to
  // match the updates made.
  state->params.required_reps = 1;
  CapturedOutput one;
  write_convergence_summary(*state, one.sink());
  EXPECT_EQ(one.text(),
            "\n\nPrograme has run 1 replicates to check it always converges on the same set of ML "
            "estimates\n"
            "irrespective of starting estimates of haplotype frequency\n"
            "largest ML was -50.500000 lowest was -50.500000\n"
            "lowest estimate of haplotype[0][0][0] was 0.400000 highest was 0.400000\n"
            "lowest estimate of haplotype[0][0][1] was 0.000000 highest was 0.000000\n"
            "lowest estimate of haplotype[0][1][0] was 0.300000 highest was 0.300000\n"
            "lowest estimate of haplotype[0][1][1] was 0.000000 highest was 0.000000\n"
            "lowest estimate of haplotype[1][0][0] was 0.200000 highest was 0.200000\n"
            "lowest estimate of haplotype[1][0][1] was 0.000000 highest was 0.000000\n"
            "lowest estimate of haplotype[1][1][0] was 0.100000 highest was 0.100000\n"
            "lowest estimate of haplotype[1][1][1] was 0.000000 highest was 0.000000\n");

  // Replicate 2 raises the LnL top to -48.25, lowers [0][0][0] to 0.35 and raises [1][0][0] to
  // 0.25; replicate 3 lowers the LnL bottom to -52.125, raises [0][0][0] to 0.45 and lowers
  // [0][1][0] to 0.25.
  set_estimate(*state, -48.25, 0.35, 0.3, 0.25, 0.1);
  update_convergence(*state, 2);
  set_estimate(*state, -52.125, 0.45, 0.25, 0.2, 0.1);
  update_convergence(*state, 3);
  state->params.required_reps = 3;
  CapturedOutput three;
  write_convergence_summary(*state, three.sink());
  EXPECT_EQ(three.text(),
            "\n\nPrograme has run 3 replicates to check it always converges on the same set of ML "
            "estimates\n"
            "irrespective of starting estimates of haplotype frequency\n"
            "largest ML was -48.250000 lowest was -52.125000\n"
            "lowest estimate of haplotype[0][0][0] was 0.350000 highest was 0.450000\n"
            "lowest estimate of haplotype[0][0][1] was 0.000000 highest was 0.000000\n"
            "lowest estimate of haplotype[0][1][0] was 0.250000 highest was 0.300000\n"
            "lowest estimate of haplotype[0][1][1] was 0.000000 highest was 0.000000\n"
            "lowest estimate of haplotype[1][0][0] was 0.200000 highest was 0.250000\n"
            "lowest estimate of haplotype[1][0][1] was 0.000000 highest was 0.000000\n"
            "lowest estimate of haplotype[1][1][0] was 0.100000 highest was 0.100000\n"
            "lowest estimate of haplotype[1][1][1] was 0.000000 highest was 0.000000\n");
  // The kept values are copies, not roundings of them.
  EXPECT_EQ(state->checks.LnL_range[0], -48.25);
  // Index 0 holds the largest LnL and index 1 the lowest; for estimates, index 0 is the low end
  // and 1 the high end.
  EXPECT_EQ(state->checks.LnL_range[1], -52.125);
  EXPECT_EQ(state->checks.estimate_range[0][0][0][0], 0.35);
  EXPECT_EQ(state->checks.estimate_range[0][0][0][1], 0.45);
}

// A truth counts as inside when lower <= truth <= upper, so a value exactly on a limit is inside
// and one representable step past it is outside.
TEST(AccuracyCheck, IntervalHoldsTheTrueFrequencyWithBothLimitsIncluded) {
  // inside is the expected 0 or 1 flag for the truth against the interval.
  struct Case {
    double lower, best, upper, truth;
    int inside;
  };
  // In haplotype order [0][0][0], ..., [1][1][1].
  const Case cases[8] = {{0.1, 0.2, 0.3, 0.2, 1},
                         {0.1, 0.15, 0.3, 0.1, 1},                      // on the lower limit
                         {0.1, 0.2, 0.3, 0.3, 1},                       // on the upper limit
                         {0.1, 0.2, 0.3, std::nextafter(0.1, 0.0), 0},  // just below
                         {0.1, 0.2, 0.3, std::nextafter(0.3, 1.0), 0},  // just above
                         {0.0, 0.0, 0.0, 0.0, 1},  // a haplotype outside the model
                         {0.05, 0.1, 0.2, 0.0, 0},
                         {0.0, 0.05, 0.12, 0.5, 0}};
  auto state = test::make_state(3);
  state->params.check_programme_accuracy = 'y';
  for (int h = 0; h < 8; ++h) {
    const Case& c = cases[h];
    // h is split into its three binary digits: h = 5 gives i = 1, j = 0, k = 1, the haplotype
    // [1][0][1].
    const int i = h / 4, j = (h / 2) % 2, k = h % 2;
    // The triple is lower, best, upper; the report prints the middle value as the best estimate.
    state->tables.haplotype_CI[i][j][k] = {c.lower, c.best, c.upper};
    state->tables.true_freq[i][j][k] = c.truth;
  }
  CapturedOutput out;
  update_accuracy(*state, out.sink());
  // Each line ends with the 0 or 1 flag followed by a trailing space, which the whole-run test
  // relies on when counting flags.
  EXPECT_EQ(out.text(),
            "for haplotype[0][0][0] best estimate is 0.200000 true freq is 0.200000 and whether "
            "falls into CI is 1 \n"
            "for haplotype[0][0][1] best estimate is 0.150000 true freq is 0.100000 and whether "
            "falls into CI is 1 \n"
            "for haplotype[0][1][0] best estimate is 0.200000 true freq is 0.300000 and whether "
            "falls into CI is 1 \n"
            "for haplotype[0][1][1] best estimate is 0.200000 true freq is 0.100000 and whether "
            "falls into CI is 0 \n"
            "for haplotype[1][0][0] best estimate is 0.200000 true freq is 0.300000 and whether "
            "falls into CI is 0 \n"
            "for haplotype[1][0][1] best estimate is 0.000000 true freq is 0.000000 and whether "
            "falls into CI is 1 \n"
            "for haplotype[1][1][0] best estimate is 0.100000 true freq is 0.000000 and whether "
            "falls into CI is 0 \n"
            "for haplotype[1][1][1] best estimate is 0.050000 true freq is 0.500000 and whether "
            "falls into CI is 0 \n");

  // CI_coverage is added to on every call, not reset, so two calls on the same tables give 2 for
  // each held haplotype and 0 for the others.
  update_accuracy(*state, out.sink());  // a second replicate counts again
  for (int h = 0; h < 8; ++h) {
    SCOPED_TRACE("haplotype " + std::to_string(h));
    EXPECT_EQ(state->checks.CI_coverage[h / 4][(h / 2) % 2][h % 2], 2.0 * cases[h].inside);
  }
}

// Each summary proportion is a haplotype's count of held replicates divided by required_reps.
TEST(AccuracyCheck, SummaryGivesTheShareOfReplicatesWhoseIntervalHeldTheTruth) {
  // data_type 1: only [0][0][0] and [1][0][0] are estimated; the other six
  // keep limits 0 and true frequency 0 and so are held in every replicate.
  auto state = test::make_state(1);
  state->params.check_programme_accuracy = 'y';
  // Four replicates make every proportion a quarter, exact in binary.
  state->params.required_reps = 4;
  ReplicateTables& t = state->tables;
  t.haplotype_CI[0][0][0] = {0.5, 0.6, 0.7};
  t.haplotype_CI[1][0][0] = {0.3, 0.4, 0.5};
  // [0][0][0] held in three replicates of four, [1][0][0] in one.
  const double truths[4][2] = {{0.6, 0.4}, {0.55, 0.6}, {0.8, 0.2}, {0.7, 0.29}};
  CapturedOutput lines;
  // Tracing [0][0][0] against 0.5 to 0.7: 0.6 in, 0.55 in, 0.8 out, 0.7 on the limit and in,
  // giving 3/4; [1][0][0] against 0.3 to 0.5: 0.4 in, 0.6, 0.2 and 0.29 out, giving 1/4.
  for (const auto& truth : truths) {
    t.true_freq[0][0][0] = truth[0];
    t.true_freq[1][0][0] = truth[1];
    update_accuracy(*state, lines.sink());
  }
  CapturedOutput out;
  write_accuracy_summary(*state, out.sink());
  // The summary lines carry the literal text [ii1][ii2][ii3] rather than indices, so only their
  // order identifies the haplotype: the first is [0][0][0], the fifth [1][0][0].
  EXPECT_EQ(out.text(),
            "a proportion 0.750000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n"
            "a proportion 1.000000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n"
            "a proportion 1.000000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n"
            "a proportion 1.000000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n"
            "a proportion 0.250000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n"
            "a proportion 1.000000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n"
            "a proportion 1.000000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n"
            "a proportion 1.000000 of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "
            "percent CI\n");
  // The proportions of the counts (quarters, exact in binary).
  const HaplotypeTable coverage = coverage_proportions(state->checks, state->params.required_reps);
  // coverage_proportions takes the count table and the divisor separately, so exact equality can
  // be checked.
  EXPECT_EQ(coverage[0][0][0], 0.75);
  EXPECT_EQ(coverage[1][0][0], 0.25);
  // A haplotype outside the model, with limits 0 and truth 0, is held in all four replicates.
  EXPECT_EQ(coverage[1][1][1], 1.0);
}

}  // namespace
}  // namespace qdl
