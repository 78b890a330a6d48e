// calc_LnL with its class probabilities from either method: only the
// numbers of clones observed are worked out, with every stop as before, and
// a whole analysis with limits prints the same report.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/replicate_report.h"
#include "core/fatal_stop.h"
#include "estimate/confidence_limits.h"
#include "estimate/replicate_estimate.h"
#include "model/log_likelihood.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::set_freq;

// What calc_LnL gives and writes with the class probabilities of `method`.
struct Evaluation {
  bool stopped = false;
  double LnL = 0.0;
  std::string text;
};

Evaluation evaluate(AnalysisState state, ClassProbabilityMethod method) {
  Evaluation result;
  CapturedOutput out;
  try {
    result.LnL = calc_LnL(state, method, out.sink());
  } catch (const FatalStop&) {
    result.stopped = true;
  }
  result.text = out.text();
  return result;
}

TEST(LikelihoodMethods, KnownMoiNeedsOnlyTheObservedNumbersOfClonesAndStopsAlike) {
  struct Case {
    const char* name;
    std::array<double, 8> freq;
    std::vector<std::array<int, 5>> counts;  // s1, s2, s3, n, count
    bool stops;
    const char* first_line;
  };
  const Case cases[] = {
      // Samples of 1 and 4 clones: the other slots add exactly 0.
      {"counts at two numbers of clones",
       {0.31, 0.02, 0.17, 0.05, 0.11, 0.09, 0.13, 0.12},
       {{0, 0, 0, 1, 6}, {2, 0, 2, 1, 2}, {1, 1, 0, 4, 3}, {0, 1, 1, 4, 1}, {1, 1, 1, 4, 2}},
       false,
       ""},
      // A table 9e-7 above 1, which check_freq accepts, sums to 1.0000108
      // over twelve clones: the stop there must come whatever n the data
      // hold.
      {"a total off 1 at twelve clones, no sample there",
       {0.5000009, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0},
       {{0, 0, 0, 1, 3}, {2, 0, 0, 1, 2}},
       true,
       "fatal error in function calc_LnL... total probability is 1.000011 so does not sum to "
       "unity\n"},
      {"a negative count at a number of clones with no other sample",
       {0.31, 0.02, 0.17, 0.05, 0.11, 0.09, 0.13, 0.12},
       {{0, 0, 0, 2, 4}, {1, 0, 1, 5, -1}},
       true,
       "error in calc_lnL observed[1][0][1][5] is -1 i.e. less than zero\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(3, 14, 'y');
    state->params.lose_minority_clones = 'y';
    state->params.detection_limit = 0.25;
    set_freq(*state, c.freq);
    for (const auto& k : c.counts) state->tables.observed[k[0]][k[1]][k[2]][k[3]] = k[4];
    const Evaluation reference = evaluate(*state, ClassProbabilityMethod::kEnumeration);
    const Evaluation fast = evaluate(*state, ClassProbabilityMethod::kAddingClones);
    EXPECT_EQ(reference.stopped, c.stops);
    EXPECT_EQ(fast.stopped, c.stops);
    EXPECT_EQ(fast.text, reference.text);
    EXPECT_EQ(reference.text.substr(0, std::string(c.first_line).size()), c.first_line);
    // The class probabilities agree to 1e-12 relative; the sum holds terms
    // of a few tens.
    if (!c.stops) {
      EXPECT_TRUE(near(reference.LnL, fast.LnL, 1e-12, 0.0));
    }
  }
}

// A number in a report line: where it starts and ends, its value, and how
// many significant digits and decimals were printed.
struct PrintedNumber {
  std::size_t begin, end;
  double value;
  int significant;
  int decimals;
};

std::vector<PrintedNumber> printed_numbers(const std::string& line) {
  std::vector<PrintedNumber> numbers;
  for (std::size_t i = 0; i < line.size();) {
    const bool sign = (line[i] == '-') && i + 1 < line.size() && std::isdigit(line[i + 1]);
    if (!std::isdigit(static_cast<unsigned char>(line[i])) && !sign) {
      ++i;
      continue;
    }
    PrintedNumber number{i, i, 0.0, 0, 0};
    std::size_t j = sign ? i + 1 : i;
    bool leading = true, after_point = false;
    for (; j < line.size() && (std::isdigit(line[j]) || (line[j] == '.' && !after_point)); ++j) {
      if (line[j] == '.') {
        after_point = true;
        continue;
      }
      if (after_point) ++number.decimals;
      if (line[j] != '0') leading = false;
      if (!leading) ++number.significant;
    }
    number.end = j;
    number.value = std::strtod(line.substr(i, j - i).c_str(), nullptr);
    numbers.push_back(number);
    i = j;
  }
  return numbers;
}

// Two reports are the same when every line is, except that a printed number
// may differ by one unit in its last digit (it sits on a rounding boundary
// that the two methods' last bits fall either side of), and a number
// printed with more significant digits than a double holds (the
// log-likelihood and the clone distribution with 19 decimals) may differ
// where the methods do, by 1e-12 relative. Any number may also differ by
// 1e-7 (relative above 1) where the estimate's last refinement ends: the
// optimiser stops once its steps fall below its tolerance, and the methods'
// last bits move that end a little where the surface is flat, as it is at
// a maximum.
constexpr double kRefinementEnd = 1e-7;

// The report without the lines single evaluations write (the warnings of
// a clone distribution reaching beyond max_clones and of a suspicious
// log-likelihood, the counts of them a search writes, and of an impossible
// genotype): which evaluations the refinement makes depends on its path.
std::string without_evaluation_lines(const std::string& report) {
  std::istringstream in(report);
  std::string kept, line;
  while (std::getline(in, line)) {
    if (line == "may need to increase value of max_clones" ||
        line.find("percentage of hosts have greater than max_clones") != std::string::npos ||
        line.find("the warning that max_clones may need increasing was met in") !=
            std::string::npos ||
        line.find("WARNING Calc_LnL is about to return a suspicious") != std::string::npos ||
        line.find("the warning of a suspicious Log Likelihood was met in") != std::string::npos ||
        line.find("Calc_LnL has encountered an impossible blood genotype") != std::string::npos)
      continue;
    kept += line + '\n';
  }
  return kept;
}

::testing::AssertionResult same_report(const std::string& expected_report,
                                       const std::string& actual_report) {
  std::istringstream e(without_evaluation_lines(expected_report)),
      a(without_evaluation_lines(actual_report));
  std::string le, la;
  for (int line = 1;; ++line) {
    const bool more_e = static_cast<bool>(std::getline(e, le));
    const bool more_a = static_cast<bool>(std::getline(a, la));
    if (!more_e || !more_a) {
      if (more_e == more_a) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "reports differ in length at line " << line;
    }
    if (le == la) continue;
    const auto ne = printed_numbers(le), na = printed_numbers(la);
    bool same = ne.size() == na.size();
    std::size_t from_e = 0, from_a = 0;
    for (std::size_t k = 0; same && k < ne.size(); ++k) {
      same = le.substr(from_e, ne[k].begin - from_e) == la.substr(from_a, na[k].begin - from_a) &&
             ne[k].decimals == na[k].decimals;
      const double unit = std::pow(10.0, -ne[k].decimals);
      const double allowed =
          std::max(ne[k].significant > 15 ? 1e-12 * std::fabs(ne[k].value) : 1.000001 * unit,
                   kRefinementEnd * std::max(1.0, std::fabs(ne[k].value)));
      same = same && std::fabs(ne[k].value - na[k].value) <= allowed;
      from_e = ne[k].end;
      from_a = na[k].end;
    }
    same = same && le.substr(from_e) == la.substr(from_a);
    if (!same)
      return ::testing::AssertionFailure() << "line " << line << "\n  " << le << "\n  " << la;
  }
}

class MethodObjective : public LikelihoodObjective {
 public:
  explicit MethodObjective(ClassProbabilityMethod method) : method_(method) {}
  double evaluate(AnalysisState& state, OutputSink& out) override {
    return calc_LnL(state, method_, out);
  }

 private:
  ClassProbabilityMethod method_;
};

// The estimate, its report, the limits and theirs, as a replicate runs
// them, from even starting frequencies.
std::string analyse(AnalysisState state, ClassProbabilityMethod method) {
  MethodObjective objective(method);
  CapturedOutput out;
  ReplicateTables& t = state.tables;
  int allowed = 0;
  for (const auto& plane : t.haplotype_allowed)
    for (const auto& row : plane)
      for (char mark : row) allowed += mark == 'y';
  for (int h = 0; h < 8; ++h)
    if (t.haplotype_allowed[h / 4][(h / 2) % 2][h % 2] == 'y')
      t.freq[h / 4][(h / 2) % 2][h % 2] = 1.0 / allowed;
  t.NB_mean = 0.3;
  t.NB_disp = 3.2;
  estimate_replicate(objective, state, out.sink());
  report_estimate(test::settings_of(state), state, out.sink());
  find_CI(objective, state, out.sink());
  report_limits(test::settings_of(state), state, out.sink());
  return out.text();
}

TEST(LikelihoodMethods, AWholeAnalysisReportsTheSameWithEitherMethod) {
  struct Case {
    const char* name;
    int data_type;
    int max_clones;
    char clonality_known;
    char lose;
    std::vector<std::array<int, 5>> counts;  // s1, s2, s3, slot, count
  };
  const Case cases[] = {
      {"unknown MOI, three codons, negative binomial",
       3,
       5,
       'n',
       'n',
       {{0, 0, 0, 1, 9},
        {2, 0, 0, 1, 4},
        {1, 0, 0, 1, 5},
        {0, 2, 1, 1, 3},
        {1, 1, 0, 1, 4},
        {2, 2, 2, 1, 2},
        {0, 0, 2, 1, 3},
        {1, 1, 1, 1, 2}}},
      {"known MOI, five haplotypes, minority clones lost below 0.25",
       4,
       5,
       'y',
       'y',
       {{0, 0, 0, 1, 7},
        {2, 0, 2, 1, 3},
        {0, 2, 2, 1, 2},
        {1, 0, 1, 2, 4},
        {0, 1, 1, 2, 3},
        {1, 1, 1, 3, 2},
        {0, 0, 0, 4, 3},
        {2, 1, 2, 5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(c.data_type, c.max_clones, c.clonality_known);
    state->params.ML_precision = 4;
    state->params.CI_precision = 3;
    state->params.lose_minority_clones = c.lose;
    state->params.detection_limit = 0.25;
    int records = 0;
    for (const auto& k : c.counts) {
      state->tables.observed[k[0]][k[1]][k[2]][k[3]] = k[4];
      records += k[4];
    }
    state->tables.n_field_records = records;
    const std::string reference = analyse(*state, ClassProbabilityMethod::kEnumeration);
    const std::string fast = analyse(*state, ClassProbabilityMethod::kAddingClones);
    EXPECT_NE(reference.find("Best estimates with 95 percent CI"), std::string::npos);
    EXPECT_TRUE(same_report(reference, fast));
  }
}

}  // namespace
}  // namespace qdl
