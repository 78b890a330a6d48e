// The lines of an impossible blood genotype: written for the first
// evaluation of a search that meets one, then counted, so that a climb
// through thousands of impossible evaluations adds a few lines, not
// gigabytes, to the report.
#include <string>

#include "estimate/hillclimb.h"
#include "model/log_likelihood.h"
#include "support/test_support.h"

namespace qdl {
namespace {

int occurrences(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

TEST(ImpossibleGenotypeLines, AreWrittenOnceASearchWithTheCountOfTheRest) {
  // A mixed codon in samples of three clones while every minority below
  // 0.34 is lost: impossible under every frequency table.
  auto state = test::make_state(3, 3, 'y');
  state->params.lose_minority_clones = 'y';
  state->params.detection_limit = 0.34;
  ReplicateTables& t = state->tables;
  for (auto& plane : t.freq)
    for (auto& row : plane)
      for (double& f : row) f = 0.125;
  t.observed[1][0][0][3] = 5;
  t.observed[0][0][0][1] = 20;
  t.precision_levels = 2;
  test::CapturedOutput out;

  for (int search = 1; search <= 2; ++search) {
    SCOPED_TRACE(search);
    const long long before = state->counters.LnL_evaluations;
    const std::string written_before = out.text();
    EXPECT_EQ(hillclimb(*state, Hold::nothing(), 0.0, out.sink()), kImpossibleLnL);
    const long long evaluations = state->counters.LnL_evaluations - before;
    ASSERT_GT(evaluations, 2);
    const std::string text = out.text().substr(written_before.size());
    EXPECT_EQ(occurrences(text,
                          "Calc_LnL has encountered an impossible blood genotype i.e.\n"
                          "prob[1][0][0][3]=0.000000 and\n"
                          "and  observed[1][0][0][3] =5\n"
                          "so is returning a very lowLL\n"),
              1);
    EXPECT_EQ(occurrences(text, "Calc_LnL has encountered"), 1);
    EXPECT_NE(text.find("Calc_LnL met an impossible blood genotype in " +
                        std::to_string(evaluations - 1) + " more evaluations of this search\n"),
              std::string::npos)
        << text;
  }

  // Outside a search every evaluation says it.
  calc_LnL(*state, out.sink());
  const std::string before = out.text();
  calc_LnL(*state, out.sink());
  EXPECT_EQ(occurrences(out.text().substr(before.size()), "Calc_LnL has encountered"), 1);
}

}  // namespace
}  // namespace qdl
