// calc_LnL: the worked values, agreement with class probabilities worked
// sequence by sequence, the mixture over the clone distribution, the
// impossible genotype, and every stop with its lines.
#include "model/log_likelihood.h"

#include <cmath>
#include <string>

#include "core/fatal_stop.h"
#include "core/random_source.h"
#include "model/class_probabilities.h"
#include "model/clone_distribution.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::set_freq;

// The log multinomial probability of the counts of one MOI slot under the
// class probabilities `p` of that slot, from std::lgamma.
double log_multinomial(const GenotypeArray<int>& counts, const GenotypeArray<double>& p) {
  double value = 0.0;
  int total = 0;
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3) {
        const int k = counts[s1][s2][s3];
        if (k > 0) value += k * std::log(p[s1][s2][s3]) - std::lgamma(k + 1.0);
        total += k;
      }
  return value + std::lgamma(total + 1.0);
}

GenotypeArray<int> slot_counts(const ObservationTable& observed, int n) {
  GenotypeArray<int> counts{};
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3) counts[s1][s2][s3] = observed[s1][s2][s3][n];
  return counts;
}

GenotypeArray<double> slot_probabilities(const ClassProbabilities& prob, int n) {
  GenotypeArray<double> p{};
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3) p[s1][s2][s3] = prob[s1][s2][s3][n];
  return p;
}

TEST(CalcLnL, WorkedValueWithKnownMoi) {
  auto state = test::make_state(1, 2, 'y');
  set_freq(*state, {0.7, 0.0, 0.0, 0.0, 0.3, 0.0, 0.0, 0.0});
  auto& observed = state->tables.observed;
  observed[0][0][0][2] = 5;
  observed[1][0][0][2] = 4;
  observed[2][0][0][2] = 1;
  CapturedOutput out;
  const double L = calc_LnL(*state, out.sink());
  // ln 10! - ln 5! - ln 4! - ln 1! + 5 ln 0.49 + 4 ln 0.42 + ln 0.09; a few
  // roundings in values of about 10.
  const double expected = std::lgamma(11.0) - std::lgamma(6.0) - std::lgamma(5.0) +
                          5.0 * std::log(0.49) + 4.0 * std::log(0.42) + std::log(0.09);
  EXPECT_TRUE(near(expected, L, 1e-13, 0.0));
  EXPECT_TRUE(near(-2.305830, L, 0.0, 5e-7));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(state->counters.LnL_evaluations, 1);
}

TEST(CalcLnL, WorkedValueWithUnknownMoiOfOneClone) {
  auto state = test::make_state(1, 1, 'n');
  state->params.distribution_type = 0;
  state->tables.NB_mean = 0.3;
  state->tables.NB_disp = 3.2;
  set_freq(*state, {0.7, 0.0, 0.0, 0.0, 0.3, 0.0, 0.0, 0.0});
  state->tables.observed[0][0][0][1] = 7;
  state->tables.observed[2][0][0][1] = 3;
  CapturedOutput out;
  const double L = calc_LnL(*state, out.sink());
  // With max_clones 1 every host carries one clone: clone_freq[1] is 1 up
  // to rounding.
  const double expected = std::lgamma(11.0) - std::lgamma(8.0) - std::lgamma(4.0) +
                          7 * std::log(0.7) + 3 * std::log(0.3);
  EXPECT_TRUE(near(expected, L, 1e-13, 0.0));
  EXPECT_TRUE(near(-1.321151, L, 0.0, 5e-7));
  EXPECT_TRUE(near(1.0, state->tables.clone_freq[1], 1e-15, 0.0));
  EXPECT_EQ(out.text(), "");
}

// A table of all eight haplotypes and a spread of observations at 1 to 4
// clones, in classes every one of which the table can produce.
constexpr std::array<double, 8> kEightHaplotypes = {0.31, 0.02, 0.17, 0.05, 0.11, 0.09, 0.13, 0.12};

void observe_spread(AnalysisState& state, int max_slot) {
  auto& observed = state.tables.observed;
  int count = 1;
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3) {
        // A mixed codon needs two clones or more.
        for (int n = 1; n <= max_slot; ++n)
          if (n > 1 || (s1 != 1 && s2 != 1 && s3 != 1))
            observed[s1][s2][s3][n] = (count * 7 + n * 3) % 5;
        ++count;
      }
}

TEST(CalcLnL, KnownMoiAgreesWithEnumerationOfSequences) {
  const int max_clones = 4;
  auto state = test::make_state(3, max_clones, 'y');
  state->params.lose_minority_clones = 'y';
  state->params.detection_limit = 0.3;
  set_freq(*state, kEightHaplotypes);
  observe_spread(*state, max_clones);
  const ObservationTable observed_before = state->tables.observed;
  const HaplotypeTable freq_before = state->tables.freq;

  CapturedOutput out;
  const double L = calc_LnL(*state, out.sink());
  const ClassProbabilities prob =
      test::class_probabilities_by_sequences(freq_before, max_clones, 'y', 0.3);
  double expected = 0.0;
  for (int n = 1; n <= max_clones; ++n)
    expected += log_multinomial(slot_counts(observed_before, n), slot_probabilities(prob, n));
  // Class probabilities agree to about 1e-13 relative; the sum holds terms
  // of a few hundred.
  EXPECT_TRUE(near(expected, L, 1e-12, 0.0));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(state->tables.observed == observed_before);
  EXPECT_TRUE(state->tables.freq == freq_before);
}

TEST(CalcLnL, UnknownMoiMixesOverThePoissonOfClones) {
  const int max_clones = 4;
  const double mean = 1.5;
  auto state = test::make_state(3, max_clones, 'n');
  state->params.distribution_type = 2;
  state->tables.NB_mean = mean;
  set_freq(*state, kEightHaplotypes);
  observe_spread(*state, 1);
  const ObservationTable observed_before = state->tables.observed;

  CapturedOutput out;
  const double L = calc_LnL(*state, out.sink());

  // Poisson without its zero class, cut at four clones (2.4% cut, no
  // warning), from the closed form.
  double weight[max_clones + 1] = {};
  double total = 0.0;
  for (int n = 1; n <= max_clones; ++n) {
    weight[n] = std::pow(mean, n) / std::tgamma(n + 1.0) / std::expm1(mean);
    total += weight[n];
  }
  weight[max_clones] += 1.0 - total;
  const ClassProbabilities prob =
      test::class_probabilities_by_sequences(state->tables.freq, max_clones, 'n', 0.1);
  GenotypeArray<double> mixed{};
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3)
        for (int n = 1; n <= max_clones; ++n) mixed[s1][s2][s3] += weight[n] * prob[s1][s2][s3][n];
  const double expected = log_multinomial(slot_counts(observed_before, 1), mixed);
  EXPECT_TRUE(near(expected, L, 1e-12, 0.0));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(state->tables.NB_mean, mean);
}

TEST(CalcLnL, UnknownMoiMixesOverWeightsThatSumToOneOnlyUpToRounding) {
  // At NB_mean 0.3 and NB_disp 3.2 with 20 clones the truncated gamma series
  // leave the classes 0..20 summing to about 1 + 2e-8; conditioned on the
  // mass present the weights sum to 1. At NB_mean 1e-7 almost no host is
  // infected and conditioning on 1 - P(0) leaves the weights off 1 by about
  // 1e-9. Either way the mixture passes its checks and is the weighted sum.
  struct Case {
    double mean, disp, weight_tolerance;
  };
  for (const Case c : {Case{0.3, 3.2, 1e-14}, Case{1e-7, 3.79, 1e-8}}) {
    SCOPED_TRACE(testing::Message() << "NB_mean " << c.mean << " NB_disp " << c.disp);
    auto state = test::make_state(1, 20, 'n');
    state->params.distribution_type = 0;
    state->tables.NB_mean = c.mean;
    state->tables.NB_disp = c.disp;
    set_freq(*state, {0.8, 0.0, 0.0, 0.0, 0.2, 0.0, 0.0, 0.0});
    auto& observed = state->tables.observed;
    observed[0][0][0][1] = 30;
    observed[1][0][0][1] = 5;
    observed[2][0][0][1] = 10;

    CapturedOutput out;
    const double L = calc_LnL(*state, out.sink());
    const auto& cf = state->tables.clone_freq;
    double weight_total = 0.0;
    for (int n = 1; n <= 20; ++n) weight_total += cf[n];
    EXPECT_TRUE(near(1.0, weight_total, 0.0, c.weight_tolerance));

    // One codon: of n clones, m mutant with binomial probability; none or
    // all show pure forms, anything between shows mixed.
    GenotypeArray<double> mixed{};
    for (int n = 1; n <= 20; ++n)
      for (int m = 0; m <= n; ++m) {
        const double binomial =
            std::exp(std::lgamma(n + 1.0) - std::lgamma(m + 1.0) - std::lgamma(n - m + 1.0) +
                     m * std::log(0.2) + (n - m) * std::log(0.8));
        const int shown = m == 0 ? 0 : (m == n ? 2 : 1);
        mixed[shown][0][0] += cf[n] * binomial;
      }
    const double expected = log_multinomial(slot_counts(observed, 1), mixed);
    EXPECT_TRUE(near(expected, L, 1e-12, 0.0));
    EXPECT_EQ(out.text(), "");
  }
}

TEST(CalcLnL, ImpossibleGenotypeReturnsAVeryLowValue) {
  struct Case {
    char clonality_known;
    const char* text;
  };
  const Case cases[] = {
      {'y',
       "Calc_LnL has encountered an impossible blood genotype i.e.\n"
       "prob[2][0][0][1]=0.000000 and\n"
       "and  observed[2][0][0][1] =1\n"
       "so is returning a very lowLL\n"},
      {'n', "Calc_LnL has encountered an impossible blood genotype so is returning a very lowLL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clonality_known);
    auto state = test::make_state(2, 3, c.clonality_known);
    state->params.distribution_type = 2;
    state->tables.NB_mean = 1.0;
    // No haplotype carries the codon 1 mutant.
    set_freq(*state, {0.6, 0.0, 0.4, 0.0, 0.0, 0.0, 0.0, 0.0});
    state->tables.observed[0][0][0][1] = 4;
    state->tables.observed[2][0][0][1] = 1;
    CapturedOutput out;
    EXPECT_EQ(calc_LnL(*state, out.sink()), -1e30);
    EXPECT_EQ(out.text(), c.text);
    EXPECT_EQ(state->counters.LnL_evaluations, 1);
  }
}

TEST(CalcLnL, EverySampleInACertainClassGivesZeroWithAWarning) {
  auto state = test::make_state(1, 3, 'y');
  set_freq(*state, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  state->tables.observed[0][0][0][1] = 5;
  state->tables.observed[0][0][0][3] = 2;
  CapturedOutput out;
  EXPECT_EQ(calc_LnL(*state, out.sink()), 0.0);
  EXPECT_EQ(out.text(),
            "WARNING Calc_LnL is about to return a suspicious Log Likelihood of 0.000000\n");
}

// Every sample wildtype with the MOI unknown, at the settings of a
// simulated data set whose limit search stopped: the class probability of
// the wildtype lies within a rounding of 1, on either side, so the terms of
// a log-likelihood whose value is 0 sum to a little above or below it
// (at NB_mean 0.000169 it lay above). Above is rounding, not a fault:
// the value is 0.
TEST(CalcLnL, ZeroThatRoundsAboveZeroIsZero) {
  const double means[] = {0.000084, 0.000169, 0.0003, 4e-5, 1e-5, 1e-7, 0.01, 0.7};
  for (int lose = 0; lose < 2; ++lose)
    for (double mean : means) {
      SCOPED_TRACE(testing::Message() << "NB_mean " << mean << " lose " << lose);
      auto state = test::make_state(1, 12, 'n');
      state->params.distribution_type = 1;
      state->params.lose_minority_clones = lose == 1 ? 'y' : 'n';
      state->params.detection_limit = 0.25;
      state->tables.NB_mean = mean;
      set_freq(*state, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
      state->tables.observed[0][0][0][1] = 120;
      CapturedOutput out;
      double L = 1.0;
      ASSERT_NO_THROW(L = calc_LnL(*state, out.sink())) << out.text();
      EXPECT_LE(L, 0.0);
      EXPECT_GT(L, -1e-8);
    }
}

TEST(CalcLnL, ExcludedHaplotypeWithAFrequencyStopsAtOnce) {
  auto state = test::make_state(1, 3, 'y');
  set_freq(*state, {0.25, 0.0, 0.5, 0.0, 0.25, 0.0, 0.0, 0.0});
  state->tables.observed[0][0][0][1] = -1;  // would stop later
  CapturedOutput out;
  EXPECT_THROW((void)calc_LnL(*state, out.sink()), FatalStop);
  EXPECT_EQ(out.text(),
            "error invoking calc_LnL... frequency of allele[0][1][0]=0.500000 but should be set "
            "to zero");
  EXPECT_EQ(state->counters.LnL_evaluations, 1);
}

// The lines of dump_diagnoses for the table {0.6, 0, 0, 0, 0.5, 0, 0, 0}.
constexpr const char* kDumpOfTheOverfullTable =
    "function dump_diagnoses is dumping some values of key variables to output.txt\n"
    "******************************************\n"
    "freq[0][0][0]=0.600000\nfreq[0][0][1]=0.000000\nfreq[0][1][0]=0.000000\n"
    "freq[0][1][1]=0.000000\nfreq[1][0][0]=0.500000\nfreq[1][0][1]=0.000000\n"
    "freq[1][1][0]=0.000000\nfreq[1][1][1]=0.000000\n"
    "total freq is 1.100000 \n"
    "******************************************\n";

std::string prob_lines_of_slot_one(double p000, double p200) {
  std::string text;
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3) {
        const double p = (s2 == 0 && s3 == 0) ? (s1 == 0 ? p000 : (s1 == 2 ? p200 : 0.0)) : 0.0;
        char line[64];
        std::snprintf(line, sizeof line, "prob[%d][%d][%d][1]=%f\n", s1, s2, s3, p);
        text += line;
      }
  return text;
}

TEST(CalcLnL, StopsOnACheckThatFails) {
  struct Case {
    const char* name;
    char clonality_known;
    int max_clones;
    char lose;
    double limit;
    std::array<double, 8> freq;
    int class_000_slot;  // the slot whose [0][0][0] count is set
    int count;
    std::string text;
  };
  const Case cases[] = {
      {"a negative count",
       'y',
       2,
       'n',
       0.1,
       {0.5, 0, 0, 0, 0.5, 0, 0, 0},
       1,
       -1,
       "error in calc_lnL observed[0][0][0][1] is -1 i.e. less than zero\n"},
      {"a conditional total above 1.00001",
       'y',
       1,
       'n',
       0.1,
       {0.6, 0, 0, 0, 0.5, 0, 0, 0},
       1,
       3,
       std::string("fatal error in function calc_LnL... total probability is 1.100000 so does "
                   "not sum to unity\n"
                   "value is 1.100000\n"
                   "dumping a selection of diagnostic values to QDLoutput.txt\n") +
           prob_lines_of_slot_one(0.6, 0.5) + kDumpOfTheOverfullTable},
      {"a mixed total off 1",
       'n',
       1,
       'n',
       0.1,
       {0.500003, 0, 0, 0, 0.500002, 0, 0, 0},
       1,
       3,
       "ERROR from calc_LnL when clonality is not known... total probability equals 1.000005 "
       "but should equal unity\n"},
      {"an unknown clonality letter",
       'Y',
       2,
       'n',
       0.1,
       {0.5, 0, 0, 0, 0.5, 0, 0, 0},
       1,
       3,
       "ERROR clonality must be y or n\n"},
      // Of two clones, one mutant is a share of 0.5, below a limit of 0.6:
      // class [0][0][0] at 2 clones gets 1 + 2e-11, inside the band of
      // class probabilities, and ten samples there give 10 ln(1 + 2e-11).
      {"a log-likelihood above 0",
       'y',
       2,
       'y',
       0.6,
       {1.0, 0, 0, 0, 1e-11, 0, 0, 0},
       2,
       10,
       "Calc_LnL is about to return a Log Likelihood of 0.000000 ie greater than zero\n"
       "out of a total of 10 observations\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(1, c.max_clones, c.clonality_known);
    state->params.lose_minority_clones = c.lose;
    state->params.detection_limit = c.limit;
    state->params.distribution_type = 2;
    state->tables.NB_mean = 0.05;  // a cut of 2.5% at one clone: no warning
    set_freq(*state, c.freq);
    state->tables.observed[0][0][0][c.class_000_slot] = c.count;
    CapturedOutput out;
    EXPECT_THROW((void)calc_LnL(*state, out.sink()), FatalStop);
    EXPECT_EQ(out.text(), c.text);
  }
}

TEST(CalcLnL, EvaluatesEveryDataTypeMoiSettingAndDistribution) {
  const std::uint32_t seed = 7;
  SeededRandom random(seed);
  for (int data_type = 1; data_type <= 4; ++data_type)
    for (int max_clones : {1, 6, 20})
      for (int type : {-1, 0, 1, 2}) {  // -1: known MOI
        SCOPED_TRACE("seed " + std::to_string(seed) + " data_type " + std::to_string(data_type) +
                     " max_clones " + std::to_string(max_clones) + " type " + std::to_string(type));
        auto state = test::make_state(data_type, max_clones, type < 0 ? 'y' : 'n');
        state->params.distribution_type = type;
        state->params.lose_minority_clones = data_type % 2 == 0 ? 'y' : 'n';
        state->params.detection_limit = 0.2;
        state->tables.NB_mean = 0.05 + 3.0 * uniform_random(random);
        state->tables.NB_disp = 0.5 + 5.0 * uniform_random(random);
        ReplicateTables& t = state->tables;
        double sum = 0.0;
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
              const double draw = uniform_random(random);
              t.freq[i][j][k] = t.haplotype_allowed[i][j][k] == 'y' ? draw : 0.0;
              sum += t.freq[i][j][k];
            }
        for (auto& plane : t.freq)
          for (auto& row : plane)
            for (double& f : row) f /= sum;
        // Counts only where the table can produce the class: at that number
        // of clones for known MOI, at any number for unknown MOI (slot 1).
        ClassProbabilities possible;
        CapturedOutput scratch;
        enumerate_class_probabilities(*state, possible, scratch.sink());
        for (int s1 = 0; s1 < 3; ++s1)
          for (int s2 = 0; s2 < 3; ++s2)
            for (int s3 = 0; s3 < 3; ++s3) {
              double anywhere = 0.0;
              for (int n = 1; n <= max_clones; ++n) anywhere += possible[s1][s2][s3][n];
              for (int n = 1; n <= (type < 0 ? max_clones : 1); ++n) {
                const bool reachable = type < 0 ? possible[s1][s2][s3][n] > 0.0 : anywhere > 0.0;
                if (reachable)
                  t.observed[s1][s2][s3][n] = static_cast<int>(4 * uniform_random(random));
              }
            }
        CapturedOutput out;
        const double L = calc_LnL(*state, out.sink());
        EXPECT_TRUE(std::isfinite(L));
        EXPECT_LE(L, 0.0);
        EXPECT_GT(L, -1e30);
        // Only the truncation warning may appear.
        const std::string text = out.text();
        EXPECT_TRUE(text.empty() ||
                    text.rfind("may need to increase value of max_clones\n", 0) == 0)
            << text;
      }
}

}  // namespace
}  // namespace qdl
