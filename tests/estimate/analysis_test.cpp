// Whole analyses with the real log-likelihood, checked against maxima and
// limits worked out by other means: the binomial profile, a pattern search
// over the simplex, and profiles recomputed at the reported limits.
#include <cmath>
#include <functional>

#include "estimate/confidence_limits.h"
#include "estimate/hillclimb.h"
#include "estimate/replicate_estimate.h"
#include "model/log_likelihood.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;

// Runs the estimate and the limit search as the run driver does.
void estimate_with_limits(AnalysisState& state, OutputSink& out) {
  estimate_replicate(state, out);
  find_CI(state, out);
}

void start_evenly(ReplicateTables& t) {
  int allowed = 0;
  for (const auto& plane : t.haplotype_allowed)
    for (const auto& row : plane)
      for (char mark : row) allowed += mark == 'y';
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        t.freq[i][j][k] = t.haplotype_allowed[i][j][k] == 'y' ? 1.0 / allowed : 0.0;
  t.NB_mean = 0.3;
  t.NB_disp = 3.2;
}

// The root of f between a and b (f changes sign there), by bisection to the
// last bit.
double root(const std::function<double(double)>& f, double a, double b) {
  for (int n = 0; n < 200; ++n) {
    const double m = 0.5 * (a + b);
    if ((f(m) > 0) == (f(a) > 0)) {
      a = m;
    } else {
      b = m;
    }
  }
  return 0.5 * (a + b);
}

TEST(Analysis, OneCloneSamplesGiveTheBinomialEstimateAndProfileLimits) {
  // 9 mutant and 21 wildtype samples of one clone each: a binomial with
  // estimate 9/30 and log-likelihood ln C(30,9) + 9 ln p + 21 ln(1 - p).
  auto state = test::make_state(1, 5, 'y');
  state->params.ML_precision = 6;
  state->params.CI_precision = 3;
  ReplicateTables& t = state->tables;
  t.observed[2][0][0][1] = 9;
  t.observed[0][0][0][1] = 21;
  start_evenly(t);
  CapturedOutput out;
  estimate_with_limits(*state, out.sink());

  const auto L = [](double p) {
    return std::lgamma(31.0) - std::lgamma(10.0) - std::lgamma(22.0) + 9 * std::log(p) +
           21 * std::log(1 - p);
  };
  EXPECT_TRUE(near(0.3, t.haplotype_CI[1][0][0][kBest], 0.0, 2e-6));
  // Near the maximum the log-likelihood is flat: an estimate 2e-6 off
  // changes it by about 1e-9.
  EXPECT_TRUE(near(L(0.3), t.best_LnL, 0.0, 1e-8));
  const auto drop = [&](double p) { return L(p) - (L(0.3) - 2.0); };
  const double lower = root(drop, 1e-9, 0.3), upper = root(drop, 0.3, 1 - 1e-9);
  // Each reported limit is the last trial value outside the region, within
  // the bisection width 0.001 of the boundary.
  const LimitTriple& mutant = t.haplotype_CI[1][0][0];
  EXPECT_LE(mutant[kLower], lower + 1e-6);
  EXPECT_GT(mutant[kLower], lower - 0.001);
  EXPECT_GE(mutant[kUpper], upper - 1e-6);
  EXPECT_LT(mutant[kUpper], upper + 0.001);
  const LimitTriple& wildtype = t.haplotype_CI[0][0][0];
  EXPECT_LE(wildtype[kLower], 1 - upper + 1e-6);
  EXPECT_GT(wildtype[kLower], 1 - upper - 0.001);
  EXPECT_GE(wildtype[kUpper], 1 - lower - 1e-6);
  EXPECT_LT(wildtype[kUpper], 1 - lower + 0.001);
}

// The log-likelihood at the frequencies `f` of the model's haplotypes.
double LnL_at(AnalysisState& state, const std::array<double, 8>& f, OutputSink& out) {
  for (std::size_t h = 0; h < kHaplotypes.size(); ++h)
    entry(state.tables.freq, kHaplotypes[h]) = f[h];
  return calc_LnL(state, out);
}

// A second maximiser: moves mass between pairs of haplotypes of the model,
// with steps shrinking from 0.1 to 1e-8, keeping every strict improvement.
std::array<double, 8> pattern_search(AnalysisState& state, OutputSink& out) {
  std::vector<int> model;
  for (int h = 0; h < 8; ++h)
    if (entry(state.tables.haplotype_allowed, kHaplotypes[static_cast<std::size_t>(h)]) == 'y')
      model.push_back(h);
  std::array<double, 8> f{};
  for (int h : model) f[h] = 1.0 / static_cast<double>(model.size());
  double best = LnL_at(state, f, out);
  for (double step = 0.1; step > 1e-8; step /= 10) {
    for (bool improved = true; improved;) {
      improved = false;
      for (int from : model)
        for (int to : model) {
          if (from == to || f[from] < step) continue;
          std::array<double, 8> trial = f;
          trial[from] -= step;
          trial[to] += step;
          const double value = LnL_at(state, trial, out);
          if (value > best) {
            best = value;
            f = trial;
            improved = true;
          }
        }
    }
  }
  return f;
}

TEST(Analysis, KnownMoiTwoCodonMaximumAgreesWithAPatternSearch) {
  auto state = test::make_state(2, 3, 'y');
  state->params.ML_precision = 7;
  ReplicateTables& t = state->tables;
  auto& o = t.observed;
  o[0][0][0][1] = 8, o[2][0][0][1] = 4, o[0][2][0][1] = 3, o[2][2][0][1] = 5;
  o[1][0][0][2] = 3, o[0][1][0][2] = 2, o[1][1][0][2] = 4, o[2][1][0][2] = 1, o[0][0][0][2] = 3;
  o[1][1][0][3] = 2, o[1][0][0][3] = 1, o[2][2][0][3] = 1;
  CapturedOutput out;
  const std::array<double, 8> searched = pattern_search(*state, out.sink());
  const double searched_LnL = LnL_at(*state, searched, out.sink());

  start_evenly(t);
  t.precision_levels = state->params.ML_precision;
  const double climbed_LnL = hillclimb(*state, Hold::nothing(), 0.0, out.sink());
  EXPECT_TRUE(near(searched_LnL, climbed_LnL, 0.0, 1e-8));
  for (std::size_t h = 0; h < kHaplotypes.size(); ++h)
    EXPECT_TRUE(near(searched[h], entry(t.freq, kHaplotypes[h]), 0.0, 1e-4)) << h;
}

// The profile log-likelihood with NB_mean held at `mean`, climbed afresh
// from the estimates.
double mean_profile(AnalysisState& state, const AnalysisState& estimate, double mean,
                    OutputSink& out) {
  state.tables.freq = estimate.tables.freq;
  state.tables.NB_mean = mean;
  state.tables.NB_disp = estimate.tables.NB_disp;
  state.tables.precision_levels = 6;
  return hillclimb(state, Hold::NB_mean(), 0.0, out);
}

TEST(Analysis, UnknownMoiPoissonMaximumAndMeanLimits) {
  // Codon 1 only; 40 wildtype, 25 mutant and 35 mixed samples of unknown MOI
  // under a Poisson number of clones.
  auto state = test::make_state(1, 8, 'n');
  state->params.distribution_type = 2;
  state->params.ML_precision = 6;
  state->params.CI_precision = 5;
  ReplicateTables& t = state->tables;
  t.observed[0][0][0][1] = 40;
  t.observed[2][0][0][1] = 25;
  t.observed[1][0][0][1] = 35;
  start_evenly(t);
  CapturedOutput out;
  estimate_with_limits(*state, out.sink());

  // No small move from the estimate raises the log-likelihood.
  auto probe = std::make_unique<AnalysisState>(*state);
  const auto estimate = std::make_unique<AnalysisState>(*state);
  const double p = t.haplotype_CI[1][0][0][kBest], mean = t.NB_mean_CI[kBest];
  for (double dp : {-1e-4, 0.0, 1e-4})
    for (double dm : {-1e-4, 0.0, 1e-4}) {
      probe->tables.freq[1][0][0] = p + dp;
      probe->tables.freq[0][0][0] = 1 - (p + dp);
      probe->tables.NB_mean = mean + dm;
      EXPECT_LE(calc_LnL(*probe, out.sink()), t.best_LnL + 1e-9) << dp << " " << dm;
    }

  // The boundary of the region lies within the search's width of each
  // reported NB_mean limit: inside just short of it, outside just beyond.
  const double threshold = t.best_LnL - 2.0;
  const double upper = t.NB_mean_CI[kUpper], lower = t.NB_mean_CI[kLower];
  EXPECT_GT(mean_profile(*probe, *estimate, upper - 0.002, out.sink()), threshold);
  EXPECT_LE(mean_profile(*probe, *estimate, upper + 0.002, out.sink()), threshold);
  EXPECT_GT(mean_profile(*probe, *estimate, lower + 0.0005, out.sink()), threshold);
  EXPECT_LE(mean_profile(*probe, *estimate, lower - 0.0005, out.sink()), threshold);
  EXPECT_LT(lower, mean);
  EXPECT_GT(upper, mean);
}

// The profile log-likelihood of haplotype [i][j][k] held at `trial`,
// climbed afresh from the estimates with every other frequency scaled
// alike.
double frequency_profile(AnalysisState& state, const AnalysisState& estimate, int i, int j, int k,
                         double trial, OutputSink& out) {
  ReplicateTables& t = state.tables;
  t.freq = estimate.tables.freq;
  t.NB_mean = estimate.tables.NB_mean_CI[kBest];
  t.NB_disp = estimate.tables.NB_disp_CI[kBest];
  const double factor = (1.0 - trial) / (1.0 - t.freq[i][j][k]);
  for (auto& plane : t.freq)
    for (auto& row : plane)
      for (double& f : row) f *= factor;
  t.freq[i][j][k] = trial;
  t.precision_levels = 6;
  return hillclimb(state, Hold::frequency({i, j, k}), 0.0, out);
}

TEST(Analysis, UnknownMoiNegativeBinomialFrequencyLimitsMatchTheirProfiles) {
  // Two codons of 250 samples of unknown MOI under a negative binomial. The
  // profile of a frequency must be climbed in NB_mean and NB_disp too: each
  // reported limit has the boundary of the region within the bisection
  // width, checked by climbs made afresh from the estimates.
  auto state = test::make_state(2, 6, 'n');
  state->params.ML_precision = 6;
  state->params.CI_precision = 4;
  ReplicateTables& t = state->tables;
  const int counts[3][3] = {{50, 10, 12}, {19, 72, 5}, {25, 18, 39}};
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2) t.observed[s1][s2][0][1] = counts[s1][s2];
  start_evenly(t);
  CapturedOutput out;
  estimate_with_limits(*state, out.sink());
  const auto estimate = std::make_unique<AnalysisState>(*state);
  auto probe = std::make_unique<AnalysisState>(*state);
  const double threshold = t.best_LnL - 2.0;
  // Margins of 0.003 cover the bisection width (0.001) and the coarser
  // climbs of the search (four precision levels against six here).
  for (auto [i, j] : {std::array<int, 2>{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << "haplotype [" << i << "][" << j << "][0]");
    const LimitTriple& ci = t.haplotype_CI[i][j][0];
    ASSERT_GT(ci[kLower], 0.0);
    ASSERT_LT(ci[kUpper], 1.0);
    EXPECT_LE(frequency_profile(*probe, *estimate, i, j, 0, ci[kLower] - 0.003, out.sink()),
              threshold);
    EXPECT_GT(frequency_profile(*probe, *estimate, i, j, 0, ci[kLower] + 0.003, out.sink()),
              threshold);
    EXPECT_GT(frequency_profile(*probe, *estimate, i, j, 0, ci[kUpper] - 0.003, out.sink()),
              threshold);
    EXPECT_LE(frequency_profile(*probe, *estimate, i, j, 0, ci[kUpper] + 0.003, out.sink()),
              threshold);
  }
}

}  // namespace
}  // namespace qdl
