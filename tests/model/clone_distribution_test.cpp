// The distribution of clones per infected host: the Poisson and negative
// binomial examples with their truncation warnings, agreement with a
// computation from std::lgamma, the fatal checks, and the report at the
// confidence limits of NB_mean.
#include "model/clone_distribution.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/fatal_stop.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::unsigned_nan;

// clone_freq[1..max_clones] worked out from the definition with the
// library's log gamma: the unconditioned terms, the mass above max_clones
// added to the last class, then conditioning on at least one clone.
std::vector<double> expected_clone_freq(int type, double mean, double disp, int max_clones) {
  std::vector<double> term(static_cast<std::size_t>(max_clones) + 1, 0.0);
  double total = 0.0;
  for (int i = 0; i <= max_clones; ++i) {
    const double n = i;
    double p = 0.0;
    if (type == 2) {
      p = i == 0 ? 0.0 : std::exp(n * std::log(mean) - std::lgamma(n + 1.0)) / std::expm1(mean);
    } else {
      const double k = type == 1 ? 20.0 : disp;
      p = std::exp(std::lgamma(n + k) - std::lgamma(n + 1.0) - std::lgamma(k) +
                   k * std::log(k / (mean + k)) + n * std::log(mean / (mean + k)));
    }
    term[static_cast<std::size_t>(i)] = p;
    total += p;
  }
  if (total < 1.0) term.back() += 1.0 - total;
  for (std::size_t j = 1; j < term.size(); ++j) term[j] /= 1.0 - term[0];
  return term;
}

std::unique_ptr<AnalysisState> distribution_state(int type, double mean, double disp,
                                                  int max_clones) {
  auto state = test::make_state(3, max_clones, 'n');
  state->params.distribution_type = type;
  state->tables.NB_mean = mean;
  state->tables.NB_disp = disp;
  return state;
}

TEST(NBdistribution, PoissonCutAtThreeClones) {
  auto state = distribution_state(2, 1.0, 3.2, 3);
  CapturedOutput out;
  NBdistribution(*state, out.sink());
  const auto& cf = state->tables.clone_freq;
  // 1/(e-1), 1/(2(e-1)), and 1/(6(e-1)) plus the lost 0.030039; a few
  // roundings each.
  const double e1 = std::exp(1.0) - 1.0;
  EXPECT_EQ(cf[0], 0.0);
  EXPECT_TRUE(near(1.0 / e1, cf[1], 1e-14, 0.0));
  EXPECT_TRUE(near(0.5 / e1, cf[2], 1e-14, 0.0));
  EXPECT_TRUE(near(1.0 - 1.5 / e1, cf[3], 1e-14, 0.0));
  EXPECT_TRUE(near(0.127035, cf[3], 0.0, 5e-7));
  EXPECT_EQ(cf[4], 0.0);
  // 0.030039 is below 0.05: no warning.
  EXPECT_EQ(out.text(), "");
}

TEST(NBdistribution, PoissonWarnsWhenMoreThanFivePercentIsCut) {
  auto state = distribution_state(2, 2.0, 3.2, 3);
  CapturedOutput out;
  NBdistribution(*state, out.sink());
  const auto& cf = state->tables.clone_freq;
  const double e1 = std::exp(2.0) - 1.0;
  EXPECT_TRUE(near(2.0 / e1, cf[1], 1e-14, 0.0));
  EXPECT_TRUE(near(2.0 / e1, cf[2], 1e-14, 0.0));
  EXPECT_TRUE(near(1.0 - 4.0 / e1, cf[3], 1e-14, 0.0));
  EXPECT_EQ(out.text(),
            "may need to increase value of max_clones\n"
            "16.523924 percentage of hosts have greater than max_clones\n");
}

TEST(NBdistribution, NegativeBinomialOfDispersalOne) {
  auto state = distribution_state(0, 1.0, 1.0, 2);
  CapturedOutput out;
  NBdistribution(*state, out.sink());
  const auto& cf = state->tables.clone_freq;
  // 1/2, 1/4, 1/8: the cut 0.125 goes to class 2, and conditioning leaves
  // 0.5 and 0.5, to the accuracy of the gamma routines at 2 and 3
  // (2e-8 and 4.3e-8 relative).
  EXPECT_TRUE(near(0.5, cf[0], 0.0, 1e-15));
  EXPECT_TRUE(near(0.5, cf[1], 0.0, 5e-8));
  EXPECT_TRUE(near(0.5, cf[2], 0.0, 5e-8));
  const std::string text = out.text();
  const std::string first = "may need to increase value of max_clones\n";
  ASSERT_EQ(text.substr(0, first.size()), first);
  double percentage = 0.0;
  char rest[64] = {};
  ASSERT_EQ(std::sscanf(text.c_str() + first.size(), "%lf percentage of hosts have %63[^\n]",
                        &percentage, rest),
            2);
  EXPECT_TRUE(near(12.5, percentage, 0.0, 1e-5));
  EXPECT_EQ(std::string(rest), "greater than max_clones");
}

TEST(NBdistribution, AgreesWithLgamma) {
  struct Case {
    int type;
    double mean;
    double disp;
    int max_clones;
    double abs_tol;
  };
  // Type 0: every gamma argument is at most 1.8 (series, error below 2e-9)
  // or at least 3.2 (Stirling, below 2.4e-8 relative); two of them per term
  // and conditioning on 1 - P(0) >= 0.25 give at most about 2e-7.
  // Type 1: Stirling's series at 20 and above is exact to 2e-15, and its
  // approximate 2 pi cancels from the ratio of two gamma values.
  const Case cases[] = {
      {0, 0.3, 3.2, 20, 2e-7},  {0, 3.0, 3.2, 20, 2e-7},  {0, 2.0, 4.0, 6, 2e-7},
      {1, 0.3, 0.5, 20, 1e-12}, {1, 4.5, 0.5, 10, 1e-12}, {2, 3.5, 0.5, 12, 1e-14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " mean " + std::to_string(c.mean) + " disp " +
                 std::to_string(c.disp) + " max " + std::to_string(c.max_clones));
    auto state = distribution_state(c.type, c.mean, c.disp, c.max_clones);
    CapturedOutput out;
    NBdistribution(*state, out.sink());
    const std::vector<double> expected = expected_clone_freq(c.type, c.mean, c.disp, c.max_clones);
    double sum = 0.0;
    for (int j = 1; j <= c.max_clones; ++j) {
      EXPECT_TRUE(
          near(expected[static_cast<std::size_t>(j)], state->tables.clone_freq[j], 0.0, c.abs_tol))
          << "class " << j;
      sum += state->tables.clone_freq[j];
    }
    EXPECT_TRUE(near(1.0, sum, 0.0, 1e-6));
    EXPECT_EQ(state->tables.clone_freq[c.max_clones + 1], 0.0);
  }
}

TEST(NBdistribution, GammaErrorsThatLeaveMoreThanOneAreConditionedAway) {
  // Near NB_disp 2 Stirling's series is least accurate: at NB_mean 0.91,
  // NB_disp 2.0005 the classes 0..20 sum above 1, and conditioning on 1
  // would leave classes 1..20 summing to about 1.0000011, outside the
  // check's band. Conditioning on the mass present sums them to 1 up to
  // rounding, and each class stays within the gamma series' accuracy of
  // the lgamma value.
  auto state = distribution_state(0, 0.91, 2.0005, 20);
  CapturedOutput out;
  NBdistribution(*state, out.sink());
  EXPECT_EQ(out.text(), "");
  double sum = 0.0;
  const std::vector<double> expected = expected_clone_freq(0, 0.91, 2.0005, 20);
  for (int j = 1; j <= 20; ++j) {
    sum += state->tables.clone_freq[j];
    EXPECT_TRUE(near(expected[static_cast<std::size_t>(j)], state->tables.clone_freq[j], 0.0, 3e-6))
        << "class " << j;
  }
  EXPECT_TRUE(near(1.0, sum, 0.0, 1e-14));
}

TEST(NBdistribution, AnotherTypeLeavesTheEntriesAndPutsTheMassLast) {
  auto state = distribution_state(7, 1.0, 1.0, 4);
  CapturedOutput out;
  NBdistribution(*state, out.sink());
  const auto& cf = state->tables.clone_freq;
  EXPECT_EQ(cf[0] + cf[1] + cf[2] + cf[3], 0.0);
  EXPECT_EQ(cf[4], 1.0);
  EXPECT_EQ(out.text(),
            "may need to increase value of max_clones\n"
            "100.000000 percentage of hosts have greater than max_clones\n");
}

TEST(NegBinomial, StopsOnAProbabilityOutsideZeroToOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int count;
    double mean;
    double disp;
    const char* text;
  };
  const Case cases[] = {
      // (4/3)^1.5 = 1.5396007...: the two gamma values are the same and cancel.
      {"above 1", 0, -0.5, -1.5,
       "function neg_binomial is about to return a probability of 1.539601\n"
       "it was passed values count as 0 temp_mean as -0.500000 and temp_disp as -1.500000\n"},
      {"not a number", 3, nan, 2.0,
       "function neg_binomial is about to return a probability of nan\n"
       "it was passed values count as 3 temp_mean as nan and temp_disp as 2.000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedOutput out;
    EXPECT_THROW((void)neg_binomial(c.count, c.mean, c.disp, out.sink()), FatalStop);
    EXPECT_EQ(unsigned_nan(out.text()), unsigned_nan(c.text));
  }
}

TEST(NBdistribution, StopsOnAProbabilityOrTotalOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int type;
    double mean;
    double disp;
    int max_clones;
    std::array<double, 3> preset;  // clone_freq[0..2] before the call
    const char* text;
  };
  const Case cases[] = {
      {"negative binomial not a number",
       1,
       nan,
       1.0,
       3,
       {},
       "function neg_binomial is about to return a probability of nan\n"
       "it was passed values count as 0 temp_mean as nan and temp_disp as 20.000000\n"},
      {"Poisson term not a number",
       2,
       nan,
       1.0,
       3,
       {},
       "error in function NBdistribution clonal multiplicity 1 is          nan\n"},
      {"an entry above 1.00001",
       7,
       1.0,
       1.0,
       3,
       {0.0, 0.0, 1.5},
       "error in function NBdistribution clonal multiplicity 2 is 1.500000000000\n"},
      {"total above 1.00001",
       7,
       1.0,
       1.0,
       3,
       {0.0, 0.6, 0.6},
       "major problem in function NBdistribution.. total probability is 1.200000000000\n"},
      {"not a number after conditioning",
       7,
       1.0,
       1.0,
       3,
       {1.0, 0.0, 0.0},
       "error freq of clonal multiplicity 1 after normalising is          nan\n"},
      {"no class of at least one clone",
       2,
       1.0,
       1.0,
       0,
       {},
       "may need to increase value of max_clones\n"
       "100.000000 percentage of hosts have greater than max_clones\n"
       "total freq of clonal multiplicity is 0.000000000000 so does not sum to unity\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = distribution_state(c.type, c.mean, c.disp, c.max_clones);
    for (int j = 0; j < 3; ++j) state->tables.clone_freq[j] = c.preset[j];
    CapturedOutput out;
    EXPECT_THROW(NBdistribution(*state, out.sink()), FatalStop);
    EXPECT_EQ(unsigned_nan(out.text()), unsigned_nan(c.text));
  }
}

TEST(ConditionalMean, WeighsClassesOneToMaxClonesByTheirNumberOfClones) {
  auto state = distribution_state(0, 0.0, 0.0, 3);
  auto& cf = state->tables.clone_freq;
  cf[0] = 0.75;  // hosts without a clone are not counted
  cf[1] = 0.5;
  cf[2] = 0.25;
  cf[3] = 0.25;
  cf[4] = 1.0;  // beyond max_clones
  // 1 * 0.5 + 2 * 0.25 + 3 * 0.25 = 1.75, exact in binary.
  EXPECT_EQ(conditional_mean(*state), 1.75);
}

// As the dispersal k goes to 0 at a fixed mean m, the negative binomial
// conditioned on at least one clone tends to the logarithmic series
// -q^j / (j ln(1 - q)) with q = m / (m + k), since Gamma(j + k) / Gamma(k)
// tends to k (j - 1)! and 1 - P(0) to k ln((m + k) / k). It differs from
// that limit by a share of about k (H(j-1) + ln((m + k) / k)), plus the
// error of the gamma series (Stirling's just above 2 to about 2e-6). The
// dispersal 0.1000000000000000833 less a step of 0.1, 8.3e-17, leaves a
// host without clones with probability 0.99999999999999689 at m = 1.6:
// the tail taken as 1 - total was then 3% of the infected mass and the
// classes summed to 1.06.
TEST(NBdistribution, TendsToTheLogarithmicSeriesAsTheDispersalVanishes) {
  const double mean = 1.6;
  const int max_clones = 20;
  const double dispersals[] = {1e-7, 1e-10, 0.1000000000000000833 - 0.1, 1e-30, 1e-300};
  for (double k : dispersals) {
    SCOPED_TRACE(testing::Message() << "dispersal " << k);
    auto state = distribution_state(0, mean, k, max_clones);
    CapturedOutput out;
    ASSERT_NO_THROW(NBdistribution(*state, out.sink()));
    EXPECT_EQ(out.text(), "");
    const auto& cf = state->tables.clone_freq;

    const double q = mean / (mean + k);
    const double log_inverse = std::log(mean + k) - std::log(k);  // -ln(1 - q)
    double harmonic = 0.0, sum = 0.0, shown = 0.0;
    for (int j = 1; j < max_clones; ++j) {
      const double series = std::pow(q, j) / (j * log_inverse);
      const double tol = 1e-5 + 10.0 * k * (harmonic + log_inverse);
      EXPECT_TRUE(near(series, cf[j], tol, 0.0)) << "class " << j;
      harmonic += 1.0 / j;
      shown += series;
      sum += cf[j];
    }
    // The last class holds the rest of the series. Where the arithmetic as
    // the model defines it passes its checks its values stand, so the
    // classes sum to 1 within the band of those checks.
    EXPECT_TRUE(near(1.0 - shown, cf[max_clones], 1e-5, 0.0));
    EXPECT_TRUE(near(1.0, sum + cf[max_clones], 0.0, 1e-6));
  }
}

// Below the least normal double the terms keep only a few digits, but the
// distribution still sums to 1: the climb halves the dispersal this far
// when the data favour the largest numbers of clones.
TEST(NBdistribution, SubnormalDispersalStillGivesADistribution) {
  auto state = distribution_state(0, 1.6, 4e-320, 20);
  CapturedOutput out;
  ASSERT_NO_THROW(NBdistribution(*state, out.sink()));
  EXPECT_EQ(out.text(), "");
  double sum = 0.0;
  for (int j = 1; j <= 20; ++j) sum += state->tables.clone_freq[j];
  EXPECT_TRUE(near(1.0, sum, 0.0, 1e-14));
}

// At a vanishing dispersal the conditioned negative binomial is the
// logarithmic series p_n = q^n / (n ln(1 + m / k)), q = m / (m + k) = 1 in
// double precision here, its mass beyond max_clones folded into the last
// class; at k = 0 that is all of it. The expected values come from the
// closed form: ln(1 + m / k) = ln m - ln k, since m + k rounds to m.
TEST(NBdistribution, VanishingDispersalGivesTheLogarithmicSeries) {
  const double mean = 0.8;
  const int max_clones = 3;
  struct Case {
    const char* name;
    double k;
  };
  const Case cases[] = {
      {"dispersal 1e-300", 1e-300},
      {"the least subnormal dispersal", std::numeric_limits<double>::denorm_min()},
      {"dispersal 0", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double log_inverse =
        c.k == 0.0 ? std::numeric_limits<double>::infinity() : std::log(mean) - std::log(c.k);
    const double expected[max_clones + 1] = {0.0, 1.0 / log_inverse, 1.0 / (2.0 * log_inverse),
                                             1.0 - 1.5 / log_inverse};
    auto state = distribution_state(0, mean, c.k, max_clones);
    CapturedOutput out;
    ASSERT_NO_THROW(NBdistribution(*state, out.sink()));
    EXPECT_EQ(out.text(), "");
    const auto& cf = state->tables.clone_freq;
    EXPECT_EQ(cf[0], 1.0);  // P(0) = e^(-k ln(1 + m / k)) rounds to 1
    for (int j = 1; j <= max_clones; ++j)
      EXPECT_TRUE(near(expected[j], cf[j], 1e-13, 0.0)) << "class " << j;
    EXPECT_TRUE(near(3.0 - 2.5 / log_inverse, conditional_mean(*state), 1e-13, 0.0));
    // neg_binomial itself: no clone with probability 1, one with k / 1.25
    // at most, never a NaN.
    EXPECT_EQ(neg_binomial(0, mean, c.k, out.sink()), 1.0);
    EXPECT_LE(neg_binomial(1, mean, c.k, out.sink()), c.k * (1.0 + 1e-9));
    EXPECT_EQ(out.text(), "");
  }
}

// The conditional mean the limit search holds agrees with the one worked
// out from std::lgamma, cut at max_clones with the tail in the last class.
TEST(NegBinomialConditionalMean, AgreesWithLgamma) {
  const double points[][2] = {{0.6, 1.1}, {2.0, 0.5}, {3.5, 20.0}, {0.01, 3.0}, {8.0, 0.05}};
  for (int max_clones : {1, 3, 12}) {
    for (const auto& point : points) {
      SCOPED_TRACE(testing::Message()
                   << "m " << point[0] << " k " << point[1] << " max_clones " << max_clones);
      const std::vector<double> freq = expected_clone_freq(0, point[0], point[1], max_clones);
      double expected = 0.0;
      for (int j = 1; j <= max_clones; ++j) expected += j * freq[static_cast<std::size_t>(j)];
      EXPECT_TRUE(near(expected, neg_binomial_conditional_mean(point[0], point[1], max_clones),
                       1e-12, 0.0));
    }
  }
}

// As the mean goes to 0 every infected host carries one clone, for each
// distribution: a lower limit of NB_mean found at 0 still gives a
// distribution there.
TEST(NBdistribution, MeanZeroPutsEveryInfectedHostAtOneClone) {
  for (int type : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "distribution_type " << type);
    auto state = distribution_state(type, 0.0, 1.5, 4);
    CapturedOutput out;
    ASSERT_NO_THROW(NBdistribution(*state, out.sink()));
    EXPECT_EQ(out.text(), "");
    const auto& cf = state->tables.clone_freq;
    EXPECT_EQ(cf[1], 1.0);
    for (int j = 2; j <= 4; ++j) EXPECT_EQ(cf[j], 0.0) << "class " << j;
  }
}

TEST(ReportCloneFreqAtCI, RecomputesAtTheLimitsOfTheMean) {
  auto state = distribution_state(0, 0.0, 0.0, 4);
  ReplicateTables& t = state->tables;
  t.NB_mean_CI = {0.5, 1.2, 2.4};
  t.NB_disp_CI = {3.5, 4.0, 6.5};
  t.NB_disp_at_lower_mean = 3.25;
  t.NB_disp_at_upper_mean = 5.0;
  // The conditional mean's own limits, as the limit search left them: the
  // line gives them, not the means of the distributions at the limits of
  // NB_mean.
  t.conditional_mean_CI = {1.25, 0.0, 2.75};
  CapturedOutput out;
  report_clone_freq_at_CI(*state, out.sink());

  // Every gamma argument is at least 3.25: Stirling's series to 2e-8.
  const double means[3] = {0.5, 1.2, 2.4};
  const double disps[3] = {3.25, 4.0, 5.0};
  std::vector<double> expected[3];
  double conditional_mean[3] = {0.0, 0.0, 0.0};
  double cut_at_upper = 1.0;
  for (int n = 0; n <= 4; ++n)
    cut_at_upper -= std::exp(std::lgamma(n + 5.0) - std::lgamma(n + 1.0) - std::lgamma(5.0) +
                             5.0 * std::log(5.0 / 7.4) + n * std::log(2.4 / 7.4));
  for (int b = 0; b < 3; ++b) {
    expected[b] = expected_clone_freq(0, means[b], disps[b], 4);
    for (int j = 1; j <= 4; ++j) {
      conditional_mean[b] += j * expected[b][static_cast<std::size_t>(j)];
      EXPECT_TRUE(near(expected[b][static_cast<std::size_t>(j)], t.clone_freq_CI[j][b], 0.0, 2e-7))
          << "column " << b << " class " << j;
    }
  }
  char line[200];
  std::string text;
  // At the upper limit more than 5% of hosts carry more than four clones.
  std::snprintf(line, sizeof line,
                "may need to increase value of max_clones\n"
                "%f percentage of hosts have greater than max_clones\n",
                100.0 * cut_at_upper);
  text += line;
  std::snprintf(line, sizeof line,
                "conditional mean of NB distribution is %f with 95 percent CI %f to %f\n",
                conditional_mean[1], 1.25, 2.75);
  text += line;
  text +=
      "if fitting negative binomial distribution treat results with DEEP suspicion\n"
      "because they do not investigate each combination of mean and dispersal within the CI\n\n"
      "freq of each clonal multiplicity with freq at each 95percent CI limit are as follows\n";
  for (int j = 1; j <= 4; ++j) {
    const auto row = static_cast<std::size_t>(j);
    std::snprintf(line, sizeof line,
                  "multiplicity %d  freq is %f with values at CI limits %f to %f\n", j,
                  expected[1][row], expected[0][row], expected[2][row]);
    text += line;
  }
  EXPECT_EQ(out.text(), text);
  // Left at the upper limit.
  EXPECT_EQ(t.NB_mean, 2.4);
  EXPECT_EQ(t.NB_disp, 5.0);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(t.clone_freq[j], t.clone_freq_CI[j][kUpper]);
}

}  // namespace
}  // namespace qdl
