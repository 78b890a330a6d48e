// The observation table: slots by clonality, the summary with its warnings
// and size guard, and the log multinomial coefficient on tables worked by hand.
#include "data/observation_table.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;

// With clonality known ('y') the MOI is the slot, so two records of MOI 4 give slot 4 a count of
// 2. With 'n' each record goes to slot 1 whatever its MOI, the out-of-range 99 included.
TEST(CountObservation, UsesSlotOneWhenTheMoiIsNotKnown) {
  auto known = test::make_state(3, 5, 'y');
  count_observation(*known, 2, 1, 0, 4);
  count_observation(*known, 2, 1, 0, 4);
  EXPECT_EQ(known->tables.observed[2][1][0][4], 2);
  EXPECT_EQ(known->tables.observed[2][1][0][1], 0);

  auto unknown = test::make_state(3, 5, 'n');
  count_observation(*unknown, 2, 1, 0, 4);
  count_observation(*unknown, 2, 1, 0, 99);  // a missing MOI is counted too
  EXPECT_EQ(unknown->tables.observed[2][1][0][1], 2);
  EXPECT_EQ(unknown->tables.observed[2][1][0][4], 0);
}

// Traced totals: records in slots 1 to 5 are 7+3+4+2+1 = 17. Clones are 7·1+3·1+4·2+2·3+1·5 = 29.
// Since 17 is below data type 1's limit of 20, the warning follows the totals.
TEST(SummariseObservations, DataType1ShowsTheTableBySlot) {
  auto state = test::make_state(1, 5, 'y');
  auto& o = state->tables.observed;
  // The first index picks the printed column (0 wildtype, 2 mutant, 1 mixed) and the last index is
  // the MOI row.
  o[0][0][0][1] = 7;
  o[2][0][0][1] = 3;
  o[1][0][0][2] = 4;
  o[0][0][0][3] = 2;
  o[2][0][0][5] = 1;
  o[0][0][0][6] = 50;  // beyond max_clones: neither summed nor shown
  CapturedOutput out;
  summarise_observations(*state, out.sink());
  EXPECT_EQ(out.text(),
            "The summarised data incorporated into the ML analysis are as follows\n"
            "MOI wildtype mutant mixed\n"
            "0      0      0    0\n"
            "1      7      3    0\n"
            "2      0      0    4\n"
            "3      2      0    0\n"
            "4      0      0    0\n"
            "5      0      1    0\n"
            "\ntotal no.of observations incorporated into Maximum likleihood analysis=17\n"
            "total number of clones incorporated into Maximum likleihood analysis=29\n"
            "WARNING>>>> sample size is small i.e. 17 while trying to estimate frequencies of two "
            "haplotypes\n"
            "Suggest you need at least 20 observations. You must check robustness by simulation "
            "datasets\n\n");
  // Both totals are kept on the state as well as printed.
  EXPECT_EQ(state->tables.n_field_records, 17);
  EXPECT_EQ(state->tables.total_clones, 7 + 3 + 8 + 6 + 5);
}

// Each data type is tried at zero records, one below its limit and at its limit. Only counts
// strictly below the limit warn, and only data type 1 prints the table by MOI.
TEST(SummariseObservations, WarnsBelowTheSampleSizeOfEachDataType) {
  struct Case {
    int data_type;
    int limit;
    const char* haplotypes;
  };
  // Each row gives a data type, the smallest record count that passes without a warning, and the
  // haplotype count the warning names.
  const Case cases[] = {{1, 20, "two"}, {2, 40, "four"}, {3, 80, "eight"}, {4, 50, "five"}};
  for (const Case& c : cases) {
    for (int records : {0, c.limit - 1, c.limit}) {
      SCOPED_TRACE("data_type " + std::to_string(c.data_type) + ", " + std::to_string(records) +
                   " records");
      auto state = test::make_state(c.data_type, 5, 'y');
      // Putting every record in slot 2 makes each record carry two clones, hence the clone total
      // of 2 * records.
      state->tables.observed[0][0][0][2] = records;
      CapturedOutput out;
      summarise_observations(*state, out.sink());
      std::string expected;
      if (c.data_type == 1) {
        expected +=
            "The summarised data incorporated into the ML analysis are as follows\n"
            "MOI wildtype mutant mixed\n"
            "0      0      0    0\n"
            "1      0      0    0\n"
            "2      " +
            std::to_string(records) +
            "      0    0\n"
            "3      0      0    0\n"
            "4      0      0    0\n"
            "5      0      0    0\n";
      }
      // The totals always start after a blank line, whether or not the table came first.
      expected += "\ntotal no.of observations incorporated into Maximum likleihood analysis=" +
                  std::to_string(records) +
                  "\ntotal number of clones incorporated into Maximum likleihood analysis=" +
                  std::to_string(2 * records) + "\n";
      if (records < c.limit) {
        expected += "WARNING>>>> sample size is small i.e. " + std::to_string(records) +
                    " while trying to estimate frequencies of " + c.haplotypes +
                    " haplotypes\nSuggest you need at least " + std::to_string(c.limit) +
                    " observations. You must check robustness by simulation datasets\n\n";
      }
      EXPECT_EQ(out.text(), expected);
    }
  }
}

TEST(SummariseObservations, AnyNumberOfSamplesLengthensTheLogFactorials) {
  // Two sizes past the 5000 entries Initialise fills, the coefficient of each
  // checked against lgamma: ln(N!) - sum of ln(n!) over the classes.
  struct Case {
    int wildtype, mutant, mixed;
  };
  // The totals here are 1501 and 20000.
  for (const Case& c : {Case{1000, 500, 1}, Case{12000, 7999, 1}}) {
    // With data type 3 and clonality 'n', no table is printed and each record sits in slot 1, so
    // the clone total equals the record total. Neither total falls below data type 3's limit of
    // 80, so no warning appears.
    auto state = test::make_state(3, 5, 'n');
    state->tables.observed[0][0][0][1] = c.wildtype;
    state->tables.observed[2][2][2][1] = c.mutant;
    state->tables.observed[1][1][1][1] = c.mixed;
    const int total = c.wildtype + c.mutant + c.mixed;
    SCOPED_TRACE(total);
    CapturedOutput out;
    summarise_observations(*state, out.sink());
    EXPECT_EQ(out.text(),
              "\ntotal no.of observations incorporated into Maximum likleihood analysis=" +
                  std::to_string(total) +
                  "\ntotal number of clones incorporated into Maximum likleihood analysis=" +
                  std::to_string(total) + "\n");
    // The table is indexed by n for ln(n!), so it needs an entry at index total itself.
    ASSERT_GE(state->tables.Ln_factorial.size(), static_cast<std::size_t>(total) + 1);
    // A sum of n logarithms drifts by about n ulps: 1e-12 relative is ample.
    EXPECT_TRUE(near(std::lgamma(total + 1.0),
                     state->tables.Ln_factorial[static_cast<std::size_t>(total)], 1e-12, 0.0));
    // For the first case this is ln(1501! / (1000! 500! 1!)). Each filled cell is one class of the
    // multinomial.
    const double expected = std::lgamma(total + 1.0) - std::lgamma(c.wildtype + 1.0) -
                            std::lgamma(c.mutant + 1.0) - std::lgamma(c.mixed + 1.0);
    CapturedOutput coefficient_out;
    EXPECT_TRUE(
        near(expected, ln_multinomial_coefficient(*state, coefficient_out.sink()), 1e-9, 1e-9));
  }
}

// In each case, the listed cells are set on a zeroed table and the coefficient is compared with a
// value worked by hand.
TEST(LnMultinomialCoefficient, MatchesTablesWorkedByHand) {
  struct Cell {
    int i1, i2, i3, slot, count;
  };
  struct Case {
    const char* name;
    char clonality_known;
    int max_clones;
    std::vector<Cell> cells;
    double expected;
  };
  const Case cases[] = {
      {"empty table", 'y', 5, {}, 0.0},
      {"two identical samples", 'y', 5, {{0, 0, 0, 2, 2}}, 0.0},
      {"two different samples, MOI unknown",
       'n',
       5,
       {{0, 0, 0, 1, 1}, {2, 0, 0, 1, 1}},
       std::log(2.0)},
      // 3!/(2! 1!) = 3
      {"one multinomial over slot 1", 'n', 5, {{0, 0, 0, 1, 2}, {2, 1, 0, 1, 1}}, std::log(3.0)},
      // slot 1: 3!/(2! 1!) = 3; slot 2: 3!/(1! 1! 1!) = 6; slot 3: 4!/4! = 1;
      // slot 4 lies beyond max_clones and is left out: ln 18.
      {"one multinomial per slot",
       'y',
       3,
       {{0, 0, 0, 1, 2},
        {2, 0, 0, 1, 1},
        {0, 0, 0, 2, 1},
        {1, 2, 0, 2, 1},
        {2, 2, 2, 2, 1},
        {1, 1, 1, 3, 4},
        {0, 0, 0, 4, 5}},
       std::log(18.0)},
      // MOI unknown: slots other than 1 are not looked at.
      {"slot 1 only when MOI unknown", 'n', 5, {{0, 0, 0, 1, 1}, {0, 0, 0, 2, 9}}, 0.0},
      // 10!/(4! 3! 2! 1!) = 12600
      {"four classes",
       'y',
       2,
       {{0, 0, 0, 2, 4}, {0, 1, 0, 2, 3}, {2, 0, 1, 2, 2}, {1, 1, 1, 2, 1}},
       std::log(12600.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Data type 3 gives every cell three indices, as the Cell rows use.
    auto state = test::make_state(3, c.max_clones, c.clonality_known);
    for (const Cell& cell : c.cells) {
      state->tables.observed[static_cast<std::size_t>(cell.i1)][static_cast<std::size_t>(
          cell.i2)][static_cast<std::size_t>(cell.i3)][static_cast<std::size_t>(cell.slot)] =
          cell.count;
    }
    CapturedOutput out;
    const double result = ln_multinomial_coefficient(*state, out.sink());
    // A few sums of logarithms: agreement to about 1e-14.
    EXPECT_TRUE(near(c.expected, result, 1e-13, 1e-14));
    char line[100];
    // The expected printed line is built from the expected value in %f form. The result therefore
    // has to round to the same six decimals.
    std::snprintf(line, sizeof line, "nat log of the multinomial coefficient is %f\n", c.expected);
    EXPECT_EQ(out.text(), line);
  }
}

// The clonality letter is case sensitive: 'Y' prints the error and stops the run with FatalStop.
TEST(LnMultinomialCoefficient, RefusesAnUnknownClonalityLetter) {
  auto state = test::make_state(3, 5, 'Y');
  CapturedOutput out;
  EXPECT_THROW(ln_multinomial_coefficient(*state, out.sink()), FatalStop);
  EXPECT_EQ(out.text(), "ERROR clonality must be y or n\n");
}

}  // namespace
}  // namespace qdl
