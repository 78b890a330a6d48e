// find_CI on stand-in objectives of known shape: which trial values are
// tried, how a value equal to the threshold counts, the lengths of the
// bisections, the ceiling tests and an estimate of exactly 1.
#include "estimate/confidence_limits.h"

#include <cmath>

#include "core/fatal_stop.h"
#include "estimate/recording_objective.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::RecordingObjective;

// A two-haplotype state with the estimates in place, as the run driver
// leaves it before the limit search.
std::unique_ptr<AnalysisState> estimated_state(double mutant, double best_LnL, char clonality) {
  auto state = test::make_state(1, 5, clonality);
  ReplicateTables& t = state->tables;
  t.freq[0][0][0] = 1.0 - mutant;
  t.freq[1][0][0] = mutant;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) t.haplotype_CI[i][j][k][kBest] = t.freq[i][j][k];
  t.best_LnL = best_LnL;
  t.precision_levels = 2;
  return state;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST(FindCI, ValueEqualToTheThresholdLiesOutside) {
  // Profile of the mutant frequency p: exactly the threshold (-12) up to
  // 0.2, above it beyond. The lower test at 1e-8 then lies outside.
  auto state = estimated_state(0.3, -10.0, 'y');
  RecordingObjective objective([](const ReplicateTables& t) {
    const double p = t.freq[1][0][0];
    return p <= 0.2 ? -12.0 : -11.0;
  });
  CapturedOutput out;
  find_CI(objective, *state, out.sink());
  const LimitTriple& ci = state->tables.haplotype_CI[1][0][0];
  EXPECT_NE(out.text().find("lower CI for allele[1][0][0] does not include zero\n"),
            std::string::npos);
  // The lower limit is the last trial at or below 0.2, within 0.001 of it.
  EXPECT_LE(ci[kLower], 0.2);
  EXPECT_GT(ci[kLower], 0.2 - 0.001);
}

TEST(FindCI, BisectionOfAnEstimateOfPointThreeTakesNineTrials) {
  // Every trial lies outside except the estimate region: the lower search
  // bisects 0..0.3 down to a bracket below 0.001, nine halvings.
  auto state = estimated_state(0.3, -10.0, 'y');
  RecordingObjective objective([](const ReplicateTables&) { return -13.0; });
  CapturedOutput out;
  find_CI(objective, *state, out.sink());
  // The search of [1][0][0] begins with its lower test at exactly 1e-8 and
  // ends its lower bisection before the upper test at 0.9999.
  const auto& e = objective.evaluations;
  std::size_t n = 0;
  while (n < e.size() && e[n].freq[1][0][0] != 1e-8) ++n;
  ASSERT_LT(n, e.size());
  std::size_t lower_trials = 0;
  for (++n; n < e.size() && e[n].freq[1][0][0] != 0.9999; ++n) ++lower_trials;
  EXPECT_EQ(lower_trials, 9u);
}

TEST(FindCI, LimitsAtTheBoundsComeFromTheFirstTests) {
  // A flat profile well inside the region: both limits are the bounds, with
  // no bisection.
  auto state = estimated_state(0.4, -10.0, 'y');
  RecordingObjective objective([](const ReplicateTables&) { return -10.5; });
  CapturedOutput out;
  find_CI(objective, *state, out.sink());
  for (auto [i, j, k] : {std::array<int, 3>{0, 0, 0}, std::array<int, 3>{1, 0, 0}}) {
    EXPECT_EQ(state->tables.haplotype_CI[i][j][k][kLower], 0.0);
    EXPECT_EQ(state->tables.haplotype_CI[i][j][k][kUpper], 1.0);
  }
  EXPECT_EQ(objective.evaluations.size(), 4u);  // two tests per haplotype
  const std::string text = out.text();
  EXPECT_EQ(count_of(text, "\nNOT searching for CI for invariant allele["), 6u);
  EXPECT_NE(text.find("\nsearching for CI for allele[1][0][0]\n"
                      "current best estimate for freq is 0.400000\n"
                      "lower CI for allele[1][0][0] includes zero\n"
                      "upper CI for allele[1][0][0] includes 1.0\n"),
            std::string::npos);
  // The estimates are back in place afterwards.
  EXPECT_EQ(state->tables.freq[1][0][0], 0.4);
}

TEST(FindCI, EstimateOfOneNeedsNoUpperSearchAndSharesTheRest) {
  // Four haplotypes of two codons, [0][0][0] estimated at exactly 1.
  auto state = test::make_state(2);
  ReplicateTables& t = state->tables;
  t.freq[0][0][0] = 1.0;
  t.haplotype_CI[0][0][0][kBest] = 1.0;
  t.best_LnL = -10.0;
  t.precision_levels = 1;
  RecordingObjective objective(
      [](const ReplicateTables& r) { return -10.0 - 5.0 * (1.0 - r.freq[0][0][0]); });
  CapturedOutput out;
  find_CI(objective, *state, out.sink());
  const LimitTriple& ci = t.haplotype_CI[0][0][0];
  EXPECT_EQ(ci[kUpper], 1.0);
  EXPECT_TRUE(std::isfinite(ci[kLower]));
  // The profile falls by 2 at 1 - 0.4 = 0.6.
  EXPECT_LE(ci[kLower], 0.6);
  EXPECT_GT(ci[kLower], 0.6 - 0.001);
  // The first trial, 1e-8, shares the rest equally among the other three;
  // the climb's first move takes 0.1 from [0][1][0] and rescales the two
  // others alike.
  ASSERT_FALSE(objective.evaluations.empty());
  const auto& first = objective.evaluations.front().freq;
  EXPECT_EQ(first[0][0][0], 1e-8);
  EXPECT_TRUE(test::near((1.0 - 1e-8) / 3.0 - 0.1, first[0][1][0], 1e-12, 0.0));
  EXPECT_TRUE(test::near(first[1][0][0], first[1][1][0], 1e-15, 0.0));
  EXPECT_EQ(first[0][0][1], 0.0);
  for (const auto& e : objective.evaluations)
    for (const auto& plane : e.freq)
      for (const auto& row : plane)
        for (double f : row) ASSERT_TRUE(std::isfinite(f));
  EXPECT_NE(out.text().find("upper CI for allele[0][0][0] includes 1.0\n"), std::string::npos);
}

// A profile for unknown MOI: inside the region below the ceilings of
// NB_mean (5) and NB_disp (20), outside at them, with a maximum in the
// frequencies so that every climb ends.
double clone_profile(const ReplicateTables& t, double threshold) {
  const bool at_ceiling = t.NB_mean >= 5.0 || t.NB_disp >= 20.0;
  const double f = t.freq[0][0][0] - 0.5, d = t.NB_disp - 2.0;
  return (at_ceiling ? threshold - 1.0 : threshold + 1.0) - f * f - 0.001 * d * d;
}

TEST(FindCI, CloneDistributionBisectionLengths) {
  // Best NB_mean 1.5: the upper search bisects 1.5..5 (12 trials) and the
  // lower 0..1.5 to 1e-5 (18 trials). Best NB_disp 2: 11 trials up to 20 and
  // 8 down to 0. Every trial lies inside, so each climb stops at its first
  // evaluation.
  auto state = estimated_state(0.5, -10.0, 'n');
  ReplicateTables& t = state->tables;
  t.NB_mean_CI[kBest] = t.NB_mean = 1.5;
  t.NB_disp_CI[kBest] = t.NB_disp = 2.0;
  const double threshold = -12.0;
  RecordingObjective objective(
      [&](const ReplicateTables& r) { return clone_profile(r, threshold); });
  CapturedOutput out;
  find_CI(objective, *state, out.sink());
  const std::string text = out.text();
  const auto upper_at = text.find("about to look for upper CI for NB_mean, ML is -10.000000\n");
  const auto lower_at = text.find("about to look for lower CI for NB_mean\n");
  ASSERT_NE(upper_at, std::string::npos);
  ASSERT_NE(lower_at, std::string::npos);
  EXPECT_EQ(count_of(text.substr(upper_at, lower_at - upper_at), "LL for NB_mean "), 12u);
  EXPECT_EQ(count_of(text.substr(lower_at), "LL for NB_mean "), 18u);

  std::size_t last_ceiling = 0;
  for (std::size_t n = 0; n < objective.evaluations.size(); ++n)
    if (objective.evaluations[n].NB_disp == 20.0) last_ceiling = n;
  // The conditional mean's search, which follows, starts from the
  // estimates, a dispersal of exactly 2 that no bisection trial takes.
  std::size_t up = 0, down = 0;
  for (std::size_t n = last_ceiling + 1; n < objective.evaluations.size(); ++n) {
    const double disp = objective.evaluations[n].NB_disp;
    if (disp == 2.0) break;
    if (disp > 2.0) ++up;
    if (disp < 2.0) ++down;
  }
  EXPECT_EQ(up, 11u);
  EXPECT_EQ(down, 8u);
  // Every trial inside: the upper limits end near the ceilings, which lie
  // outside, each the last trial value; the lower ones, never reached, at
  // their brackets' ends, 0 for NB_mean and 1e-6 for NB_disp.
  EXPECT_GT(t.NB_mean_CI[kUpper], 5.0 - 0.001);
  EXPECT_LT(t.NB_mean_CI[kUpper], 5.0);
  EXPECT_EQ(t.NB_mean_CI[kLower], 0.0);
  EXPECT_GT(t.NB_disp_CI[kUpper], 20.0 - 0.01);
  EXPECT_EQ(t.NB_disp_CI[kLower], 1e-6);
  EXPECT_NE(text.find("upper 95 percent CI for NB_disp is "), std::string::npos);
  EXPECT_NE(text.find("lower 95 percent CI for NB_disp is "), std::string::npos);
}

TEST(FindCI, PoissonHasNoDispersalLimits) {
  auto state = estimated_state(0.5, -10.0, 'n');
  state->params.distribution_type = 2;
  ReplicateTables& t = state->tables;
  t.NB_mean_CI[kBest] = t.NB_mean = 1.5;
  t.NB_disp_CI[kBest] = t.NB_disp = 3.2;
  RecordingObjective objective([](const ReplicateTables& r) { return clone_profile(r, -12.0); });
  CapturedOutput out;
  find_CI(objective, *state, out.sink());
  for (const auto& e : objective.evaluations) EXPECT_EQ(e.NB_disp, 3.2);
  EXPECT_EQ(t.NB_disp_CI[kLower], 0.0);
  EXPECT_EQ(t.NB_disp_CI[kUpper], 0.0);
  EXPECT_EQ(out.text().find("NB_disp is"), std::string::npos);
}

TEST(FindCI, DispersalCeilingInsideTheRegionGivesTwenty) {
  auto state = estimated_state(0.5, -10.0, 'n');
  ReplicateTables& t = state->tables;
  t.NB_mean_CI[kBest] = t.NB_mean = 1.5;
  t.NB_disp_CI[kBest] = t.NB_disp = 2.0;
  RecordingObjective objective([](const ReplicateTables& r) {
    const double f = r.freq[0][0][0] - 0.5;
    return (r.NB_mean >= 5.0 ? -13.0 : -11.0) - f * f;
  });
  CapturedOutput out;
  find_CI(objective, *state, out.sink());
  EXPECT_EQ(t.NB_disp_CI[kUpper], 20.0);
  EXPECT_NE(out.text().find("upper CI for neg. binomial dispersal parameter exceeds 20\n"
                            "so the upper limit is essentially a poisson distribution\n"),
            std::string::npos);
  EXPECT_LT(t.NB_disp_CI[kLower], 0.01);
}

TEST(FindCI, MeanCeilingInsideTheRegionDoublesUpToOneHundred) {
  // Profile of NB_mean: -10 at the estimate 1.5, crossing the threshold -12
  // at `crossing` (inside for ever when it is 0). A mean of 5 inside the
  // region writes the warning, and the ceiling doubles (10, 20, 40, 80, 100)
  // until a ceiling lies outside; the bisection runs between the last
  // ceiling inside and that one.
  struct Case {
    double crossing;
    double low, high;  // the bracket the limit must lie in
    bool warned, found;
  };
  const Case cases[] = {{4.0, 4.0 - 0.001, 4.0 + 0.001, false, true},
                        {7.3, 7.3 - 0.001, 7.3 + 0.001, true, true},
                        {60.0, 60.0 - 0.001, 60.0 + 0.001, true, true},
                        {0.0, 100.0, 100.0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crossing);
    auto state = estimated_state(0.5, -10.0, 'n');
    ReplicateTables& t = state->tables;
    t.NB_mean_CI[kBest] = t.NB_mean = 1.5;
    t.NB_disp_CI[kBest] = t.NB_disp = 2.0;
    RecordingObjective objective([&c](const ReplicateTables& r) {
      const double f = r.freq[0][0][0] - 0.5;
      const double m = c.crossing > 0.0 ? (r.NB_mean - 1.5) / (c.crossing - 1.5) : 0.0;
      return -10.0 - f * f - 2.0 * m * m;
    });
    CapturedOutput out;
    find_CI(objective, *state, out.sink());
    const std::string text = out.text();
    EXPECT_EQ(
        text.find("probable error, CI for NB mean can exceed 5.000000\n") != std::string::npos,
        c.warned);
    EXPECT_EQ(text.find("upper 95 percent CI for NB_mean exceeds 100.000000, so no upper limit "
                        "was found\n") != std::string::npos,
              !c.found);
    EXPECT_EQ(t.NB_mean_upper_beyond_search, !c.found);
    EXPECT_GE(t.NB_mean_CI[kUpper], c.low);
    EXPECT_LE(t.NB_mean_CI[kUpper], c.high);
    // The estimate lies inside its limits whatever happens.
    EXPECT_LE(t.NB_mean_CI[kLower], t.NB_mean_CI[kBest]);
    EXPECT_GE(t.NB_mean_CI[kUpper], t.NB_mean_CI[kBest]);
    // No ceiling above 100 is ever tried by the searches of NB_mean, which
    // end before the dispersal's ceiling of 20 is tried (the conditional
    // mean's search, last, sets NB_mean by the conditional mean it holds).
    std::size_t disp_ceiling = 0;
    for (std::size_t n = 0; n < objective.evaluations.size(); ++n)
      if (objective.evaluations[n].NB_disp == 20.0) disp_ceiling = n;
    for (std::size_t n = 0; n < disp_ceiling; ++n)
      EXPECT_LE(objective.evaluations[n].NB_mean, 100.0);
  }
}

TEST(FindCIFromMaximum, AProfilePointAboveTheEstimateMovesTheEstimateThere) {
  // The surface peaks at a mutant frequency p of 0.5 (-10), but the
  // estimate stands at 0.3 (-10.8): the first bisection trial (p = 0.65,
  // -10.45) lies above it, and the search moves the estimate to the top,
  // says by how much it rose (0.8), reports it again and finds the limits
  // around it, where -10 - 20 (p - 0.5)^2 falls to -12 at 0.5 -/+ 0.316228.
  auto state = estimated_state(0.3, -10.8, 'y');
  RecordingObjective objective([](const ReplicateTables& r) {
    const double p = r.freq[1][0][0] - 0.5;
    return -10.0 - 20.0 * p * p;
  });
  CapturedOutput out;
  int reports = 0;
  find_CI_from_maximum(objective, *state, out.sink(), [&reports] { ++reports; });
  const ReplicateTables& t = state->tables;
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(test::near(-10.0, t.best_LnL, 0.0, 1e-9));
  EXPECT_TRUE(test::near(0.5, t.haplotype_CI[1][0][0][kBest], 0.0, 1e-4));
  EXPECT_TRUE(test::near(0.5, t.haplotype_CI[0][0][0][kBest], 0.0, 1e-4));
  const std::string text = out.text();
  const std::string line = "the maximum log likelihood rose by 0.8000";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find(" during the search for confidence limits, so the estimates are reported "
                      "again and their limits searched again\n"),
            std::string::npos);
  EXPECT_EQ(count_of(text, "the maximum log likelihood rose by"), 1u);
  // Each limit is the outer end of a bracket narrower than 0.001.
  EXPECT_LE(t.haplotype_CI[1][0][0][kLower], 0.5 - 0.316228);
  EXPECT_GT(t.haplotype_CI[1][0][0][kLower], 0.5 - 0.316228 - 0.001);
  EXPECT_GE(t.haplotype_CI[1][0][0][kUpper], 0.5 + 0.316228);
  EXPECT_LT(t.haplotype_CI[1][0][0][kUpper], 0.5 + 0.316228 + 0.001);
}

}  // namespace
}  // namespace qdl
