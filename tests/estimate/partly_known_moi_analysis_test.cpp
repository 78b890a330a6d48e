// Whole estimates with the MOI measured in some samples only, at the two
// ends: every MOI measured gives the known-MOI frequencies and, for the clone
// distribution, the fit to the measured MOIs alone; no MOI measured gives the
// unknown-MOI analysis, limits included, value for value.
#include <cmath>

#include "estimate/confidence_limits.h"
#include "estimate/hillclimb.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;

void estimate_with_limits(AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  t.precision_levels = state.params.ML_precision;
  t.best_LnL = hillclimb(state, Hold::nothing(), 0.0, out);
  t.precision_levels = state.params.CI_precision;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) t.haplotype_CI[i][j][k][kBest] = t.freq[i][j][k];
  t.NB_mean_CI[kBest] = t.NB_mean;
  t.NB_disp_CI[kBest] = t.NB_disp;
  find_CI(state, out);
}

void start(ReplicateTables& t) {
  // Codons 1 and 2: haplotypes [0][0][0], [0][1][0], [1][0][0], [1][1][0].
  t.freq[0][0][0] = 0.4;
  t.freq[0][1][0] = 0.1;
  t.freq[1][0][0] = 0.3;
  t.freq[1][1][0] = 0.2;
  t.NB_mean = 0.3;
  t.NB_disp = 3.2;
}

// Two codons, 60 samples in slots 1 to 3 by MOI.
void fill_measured(ObservationTable& o) {
  o[0][0][0][1] = 9, o[2][0][0][1] = 5, o[0][2][0][1] = 3, o[2][2][0][1] = 6;
  o[1][0][0][2] = 4, o[0][1][0][2] = 3, o[1][1][0][2] = 5, o[2][1][0][2] = 2, o[0][0][0][2] = 4;
  o[1][1][0][3] = 6, o[1][0][0][3] = 3, o[2][2][0][3] = 2, o[0][1][0][3] = 4, o[1][2][0][3] = 4;
}

TEST(PartlyKnownMoiAnalysis, EveryMoiMeasuredGivesKnownMoiFrequenciesAndTheMoiFit) {
  CapturedOutput out;
  auto known = test::make_state(2, 12, 'y');
  auto partly = test::make_state(2, 12, kMoiPartlyKnown);
  partly->params.distribution_type = 2;
  for (auto* state : {known.get(), partly.get()}) {
    state->params.ML_precision = 7;
    state->params.CI_precision = 4;
    fill_measured(state->tables.observed);
    start(state->tables);
    estimate_with_limits(*state, out.sink());
  }
  // The frequencies maximise the same known-MOI part of the likelihood; the
  // climbs take different paths, so they agree to the climb's last steps.
  for (const Haplotype& h : kHaplotypes) {
    const LimitTriple& y = known->tables.haplotype_CI[h.i][h.j][h.k];
    const LimitTriple& p = partly->tables.haplotype_CI[h.i][h.j][h.k];
    SCOPED_TRACE(testing::Message() << h.i << h.j << h.k);
    EXPECT_TRUE(near(y[kBest], p[kBest], 0.0, 2e-6));
    // Profile limits, each to within its bisection width.
    EXPECT_TRUE(near(y[kLower], p[kLower], 0.0, 1e-3));
    EXPECT_TRUE(near(y[kUpper], p[kUpper], 0.0, 1e-3));
  }
  // The MOIs are 23 ones, 18 twos and 19 threes: the zero-truncated Poisson
  // fit has m / (1 - e^-m) equal to their mean, 116/60 (the 12 classes lose
  // about 1e-9 of the mass beyond them).
  const double mean_moi = 116.0 / 60.0;
  double a = 0.01, b = 5.0;
  for (int n = 0; n < 200; ++n) {
    const double m = 0.5 * (a + b);
    (m / (1.0 - std::exp(-m)) < mean_moi ? a : b) = m;
  }
  EXPECT_TRUE(near(a, partly->tables.NB_mean_CI[kBest], 0.0, 2e-6));
}

TEST(PartlyKnownMoiAnalysis, NoMoiMeasuredGivesTheUnknownMoiAnalysisValueForValue) {
  CapturedOutput out;
  for (int distribution_type : {0, 2}) {
    SCOPED_TRACE(distribution_type);
    auto unknown = test::make_state(2, 6, 'n');
    auto partly = test::make_state(2, 6, kMoiPartlyKnown);
    ObservationTable by_moi{};
    fill_measured(by_moi);
    for (auto* state : {unknown.get(), partly.get()}) {
      const int slot = state == unknown.get() ? 1 : kUnknownMoiSlot;
      state->params.distribution_type = distribution_type;
      state->params.ML_precision = 5;
      state->params.CI_precision = 3;
      for (int s1 = 0; s1 < 3; ++s1)
        for (int s2 = 0; s2 < 3; ++s2)
          for (int n = 1; n < kMoiSlots; ++n)
            state->tables.observed[s1][s2][0][slot] += by_moi[s1][s2][0][n];
      start(state->tables);
      estimate_with_limits(*state, out.sink());
    }
    const ReplicateTables& u = unknown->tables;
    const ReplicateTables& p = partly->tables;
    EXPECT_EQ(u.best_LnL, p.best_LnL);
    for (const Haplotype& h : kHaplotypes)
      for (int side : {kLower, kBest, kUpper})
        EXPECT_EQ(u.haplotype_CI[h.i][h.j][h.k][side], p.haplotype_CI[h.i][h.j][h.k][side]);
    for (int side : {kLower, kBest, kUpper}) {
      EXPECT_EQ(u.NB_mean_CI[side], p.NB_mean_CI[side]);
      EXPECT_EQ(u.NB_disp_CI[side], p.NB_disp_CI[side]);
    }
  }
}

}  // namespace
}  // namespace qdl
