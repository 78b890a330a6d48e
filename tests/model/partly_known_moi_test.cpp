// calc_LnL with the MOI measured in some samples only: against a brute-force
// likelihood built sample by sample, and its two limits, no MOI measured
// (the unknown-MOI value, bit for bit) and every MOI measured (the known-MOI
// value plus the multinomial of the observed MOIs).
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "data/observation_table.h"
#include "model/log_likelihood.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::set_freq;

// P(n clones | infected) for n = 1..max_clones written out afresh: the
// Poisson or negative binomial pmf from std::lgamma, the mass beyond
// max_clones added to the last class, conditioned on at least one clone.
std::array<double, kMoiSlots> clone_number_distribution(int distribution_type, double mean,
                                                        double disp, int max_clones) {
  std::array<double, kMoiSlots> pmf{};
  const auto unconditioned = [&](int n) {
    if (distribution_type == 2) return std::exp(n * std::log(mean) - mean - std::lgamma(n + 1.0));
    const double k = distribution_type == 1 ? 20.0 : disp;
    return std::exp(std::lgamma(n + k) - std::lgamma(n + 1.0) - std::lgamma(k) +
                    k * std::log(k / (mean + k)) + n * std::log(mean / (mean + k)));
  };
  const double zero = unconditioned(0);
  double below = zero;
  for (int n = 1; n <= max_clones; ++n) {
    pmf[n] = unconditioned(n);
    below += pmf[n];
  }
  pmf[max_clones] += 1.0 - below;
  for (int n = 1; n <= max_clones; ++n) pmf[n] /= 1.0 - zero;
  return pmf;
}

struct Sample {
  std::array<int, 3> codes;
  int moi;  // 0: not measured
};

// The log-likelihood summed sample by sample: each measured sample has
// probability P(n) P(genotype | n), each other sample the mixture over n;
// the two groups each carry the multinomial coefficient of their cells.
double brute_force_LnL(const std::vector<Sample>& samples, const ClassProbabilities& given_n,
                       const std::array<double, kMoiSlots>& pmf, int max_clones) {
  double value = 0.0;
  std::map<std::array<int, 4>, int> cells;
  int measured = 0;
  int unmeasured = 0;
  for (const Sample& s : samples) {
    const auto& c = s.codes;
    double p = 0.0;
    if (s.moi > 0) {
      p = pmf[s.moi] * given_n[c[0]][c[1]][c[2]][s.moi];
      ++measured;
    } else {
      for (int n = 1; n <= max_clones; ++n) p += pmf[n] * given_n[c[0]][c[1]][c[2]][n];
      ++unmeasured;
    }
    value += std::log(p);
    ++cells[{c[0], c[1], c[2], s.moi}];
  }
  value += std::lgamma(measured + 1.0) + std::lgamma(unmeasured + 1.0);
  for (const auto& cell : cells) value -= std::lgamma(cell.second + 1.0);
  return value;
}

constexpr std::array<double, 8> kFreq = {0.3, 0.05, 0.2, 0.1, 0.15, 0.05, 0.1, 0.05};

std::vector<Sample> small_table() {
  return {{{0, 0, 0}, 1}, {{2, 0, 0}, 1}, {{1, 0, 2}, 2}, {{1, 1, 0}, 3}, {{0, 2, 1}, 2},
          {{0, 0, 0}, 0}, {{1, 1, 1}, 0}, {{2, 2, 2}, 0}, {{1, 0, 0}, 0}, {{0, 0, 0}, 1},
          {{1, 2, 1}, 4}, {{0, 1, 0}, 0}, {{2, 0, 1}, 3}, {{0, 0, 0}, 0}};
}

void fill_observed(AnalysisState& state, const std::vector<Sample>& samples) {
  for (const Sample& s : samples)
    count_observation(state, s.codes[0], s.codes[1], s.codes[2], s.moi == 0 ? 99 : s.moi);
}

TEST(PartlyKnownMoi, LogLikelihoodMatchesTheSampleBySampleSum) {
  struct Case {
    int distribution_type;
    double mean;
    double disp;
    char lose_minority_clones;
    double tolerance;  // the program's gamma routines are good to about 1e-8
  };
  const Case cases[] = {{2, 1.3, 0.0, 'n', 1e-11},
                        {2, 0.4, 0.0, 'y', 1e-11},
                        {0, 1.7, 2.5, 'n', 1e-7},
                        {1, 2.2, 0.0, 'y', 1e-7}};
  const int max_clones = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "distribution_type " << c.distribution_type << " mean "
                                    << c.mean << " lose " << c.lose_minority_clones);
    auto state = test::make_state(3, max_clones, kMoiPartlyKnown);
    state->params.distribution_type = c.distribution_type;
    state->params.lose_minority_clones = c.lose_minority_clones;
    state->params.detection_limit = 0.3;
    state->tables.NB_mean = c.mean;
    state->tables.NB_disp = c.disp;
    set_freq(*state, kFreq);
    fill_observed(*state, small_table());
    CapturedOutput out;
    const double value = calc_LnL(*state, out.sink());

    const ClassProbabilities given_n = test::class_probabilities_by_sequences(
        state->tables.freq, max_clones, c.lose_minority_clones, 0.3);
    const auto pmf = clone_number_distribution(c.distribution_type, c.mean, c.disp, max_clones);
    EXPECT_TRUE(
        near(brute_force_LnL(small_table(), given_n, pmf, max_clones), value, c.tolerance, 0.0));
  }
}

TEST(PartlyKnownMoi, WithoutAnyMeasuredMoiItIsTheUnknownMoiLikelihoodExactly) {
  std::vector<Sample> samples = small_table();
  for (Sample& s : samples) s.moi = 0;
  for (int distribution_type : {0, 1, 2}) {
    SCOPED_TRACE(distribution_type);
    double value[2];
    double coefficient[2];
    const char modes[2] = {'n', kMoiPartlyKnown};
    for (int m = 0; m < 2; ++m) {
      auto state = test::make_state(3, 6, modes[m]);
      state->params.distribution_type = distribution_type;
      state->tables.NB_mean = 1.1;
      state->tables.NB_disp = 3.0;
      set_freq(*state, kFreq);
      fill_observed(*state, samples);
      CapturedOutput out;
      value[m] = calc_LnL(*state, out.sink());
      coefficient[m] = ln_multinomial_coefficient(*state, out.sink());
    }
    EXPECT_EQ(value[0], value[1]);
    EXPECT_EQ(coefficient[0], coefficient[1]);
  }
}

TEST(PartlyKnownMoi, WithEveryMoiMeasuredItSeparatesIntoKnownMoiAndTheMoiCounts) {
  std::vector<Sample> samples = small_table();
  int moi = 1;
  for (Sample& s : samples)
    if (s.moi == 0) s.moi = (moi++ % 3) + 2;  // any MOI of two clones or more fits
  const int max_clones = 5;
  const double mean = 1.6;
  double value[2];
  double coefficient[2];
  const char modes[2] = {'y', kMoiPartlyKnown};
  for (int m = 0; m < 2; ++m) {
    auto state = test::make_state(3, max_clones, modes[m]);
    state->params.distribution_type = 2;
    state->tables.NB_mean = mean;
    set_freq(*state, kFreq);
    fill_observed(*state, samples);
    CapturedOutput out;
    value[m] = calc_LnL(*state, out.sink());
    coefficient[m] = ln_multinomial_coefficient(*state, out.sink());
  }
  // The MOIs alone: a multinomial over 1..max_clones with the Poisson shares.
  const auto pmf = clone_number_distribution(2, mean, 0.0, max_clones);
  std::array<int, kMoiSlots> with_moi{};
  for (const Sample& s : samples) ++with_moi[s.moi];
  double moi_counts = std::lgamma(static_cast<double>(samples.size()) + 1.0);
  double moi_coefficient = moi_counts;
  for (int n = 1; n <= max_clones; ++n) {
    moi_counts += with_moi[n] * std::log(pmf[n]) - std::lgamma(with_moi[n] + 1.0);
    moi_coefficient -= std::lgamma(with_moi[n] + 1.0);
  }
  EXPECT_TRUE(near(value[0] + moi_counts, value[1], 1e-11, 0.0));
  EXPECT_TRUE(near(coefficient[0] + moi_coefficient, coefficient[1], 1e-11, 0.0));
}

TEST(PartlyKnownMoi, SamplesWithoutMoiAreCountedInTheirOwnSlot) {
  auto state = test::make_state(3, 5, kMoiPartlyKnown);
  count_observation(*state, 1, 0, 2, 99);
  count_observation(*state, 1, 0, 2, 3);
  EXPECT_EQ(state->tables.observed[1][0][2][kUnknownMoiSlot], 1);
  EXPECT_EQ(state->tables.observed[1][0][2][3], 1);
  CapturedOutput out;
  summarise_observations(*state, out.sink());
  EXPECT_EQ(state->tables.n_field_records, 2);
  EXPECT_EQ(state->tables.total_clones, 3);  // the measured sample's clones only
  EXPECT_NE(out.text().find("samples with their MOI measured=1, samples without an MOI=1\n"),
            std::string::npos);
}

}  // namespace
}  // namespace qdl
