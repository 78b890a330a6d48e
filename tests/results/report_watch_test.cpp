// ReportWatch: the warnings it gathers from the report, with the lines
// written with them, their counts and first replicate, and the last
// paragraph it keeps for a stop.
#include "results/report_watch.h"

#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

// One step of a report: a text written, or (when `replicate` > 0) the start
// of that replicate.
struct Step {
  int replicate;
  std::string text;
};

void play(ReportWatch& watch, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.replicate > 0) {
      watch.set_replicate(s.replicate);
    } else {
      watch.written(s.text.data(), s.text.size());
    }
  }
}

std::vector<Step> texts(std::initializer_list<const char*> list) {
  std::vector<Step> steps;
  for (const char* t : list) steps.push_back({0, t});
  return steps;
}

TEST(ReportWatch, GathersEachWarningWithItsLinesCountAndFirstReplicate) {
  const char* const kMixed =
      "WARNING for record 3\n"
      "min. number of clones is set as one but one codon is heterozygous\n"
      "so there must be at least two clones SO this record will be ignored";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<WarningRecord> expected;
  };
  const Case cases[] = {
      {"no warning in ordinary lines",
       texts({"record 3 is unambiguous at codon 1\n", "warning in lower case\n",
              "so this record will be ignored\n"}),
       {}},
      {"a warning of three lines given twice",
       texts({"WARNING for record 3\n",
              "min. number of clones is set as one but one codon is heterozygous\n",
              "so there must be at least two clones SO this record will be ignored\n\n",
              "WARNING for record 3\nmin. number of clones is set as one but one codon is "
              "heterozygous\nso there must be at least two clones SO this record will be "
              "ignored\n\n"}),
       {{kMixed, 2, 0}}},
      {"the truncation warning with its percentage line",
       texts({"may need to increase value of max_clones\n",
              "12.500000 percentage of hosts have greater than max_clones\n",
              "may need to increase value of max_clones\n",
              "7.100000 percentage of hosts have greater than max_clones\n"}),
       {{"may need to increase value of max_clones\n12.500000 percentage of hosts have greater "
         "than max_clones",
         1, 0},
        {"may need to increase value of max_clones\n7.100000 percentage of hosts have greater "
         "than max_clones",
         1, 0}}},
      {"a warning written in pieces",
       texts({"Hillclimb is breaking out", " of precision cycle no 2 after 10000 iter",
              "ations\nstarting precision level 3\n"}),
       {{"Hillclimb is breaking out of precision cycle no 2 after 10000 iterations", 1, 0}}},
      {"first replicate kept, later ones counted",
       {{2, ""},
        {0, "Hillclimb having to ajdust frequencies because one has a value of -0.000001\n"},
        {3, ""},
        {0, "Hillclimb having to ajdust frequencies because one has a value of -0.000001\n"},
        {0, "WARNING Calc_LnL is about to return a suspicious Log Likelihood of 0.000000\n"}},
       {{"Hillclimb having to ajdust frequencies because one has a value of -0.000001", 2, 2},
        {"WARNING Calc_LnL is about to return a suspicious Log Likelihood of 0.000000", 1, 3}}},
      {"record warnings, with and without a following line",
       texts({"WARNING record 5 has missing data for number of clones so will be ignored\n\n",
              "WARNING record 6 could not be read as four whole numbers: a b\n",
              "so this record will be ignored\n",
              "record 6 is too short, the usual reason is blank or incomplete lines at end of "
              "file.\n"}),
       {{"WARNING record 5 has missing data for number of clones so will be ignored", 1, 0},
        {"WARNING record 6 could not be read as four whole numbers: a b\nso this record will be "
         "ignored",
         1, 0}}},
      {"a blank line ends a warning early",
       texts({"WARNING>>>> sample size is small i.e. 3 while trying to estimate frequencies of "
              "two haplotypes\n\nnext line\n"}),
       {{"WARNING>>>> sample size is small i.e. 3 while trying to estimate frequencies of two "
         "haplotypes",
         1, 0}}},
      {"a warning cut short by a stop",
       texts({"WARNING certain dhfr genotypes are not allowed in this analysis\n",
              "record 4 appears to contain invalid haplotypes i.e. 200 \n"}),
       {{"WARNING certain dhfr genotypes are not allowed in this analysis\nrecord 4 appears to "
         "contain invalid haplotypes i.e. 200 ",
         1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportWatch watch;
    play(watch, c.steps);
    watch.finish();
    const auto& got = watch.warnings();
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      EXPECT_EQ(got[n].text, c.expected[n].text);
      EXPECT_EQ(got[n].count, c.expected[n].count);
      EXPECT_EQ(got[n].first_replicate, c.expected[n].first_replicate);
    }
    EXPECT_EQ(watch.warnings_not_listed(), 0);
  }
}

TEST(ReportWatch, ListsAtMostItsLimitOfDistinctTexts) {
  ReportWatch watch;
  const std::size_t extra = 5;
  for (std::size_t n = 0; n < ReportWatch::kMaxWarningTexts + extra; ++n) {
    const std::string line = "WARNING number " + std::to_string(n) + "\n";
    watch.written(line.data(), line.size());
  }
  const std::string first = "WARNING number 0\n";
  watch.written(first.data(), first.size());
  ASSERT_EQ(watch.warnings().size(), ReportWatch::kMaxWarningTexts);
  EXPECT_EQ(watch.warnings().front().count, 2);
  EXPECT_EQ(watch.warnings_not_listed(), static_cast<long long>(extra));
}

TEST(ReportWatch, KeepsTheLastParagraphForAStop) {
  struct Case {
    const char* name;
    std::string written;
    std::vector<std::string> paragraph;
    std::string last_line;
  };
  std::string echo = "Analysis started Mon Dec  7 12:28:36 2026\n \n\n";
  for (int n = 1; n <= 13; ++n) echo += "parameter " + std::to_string(n) + " read as 1\n";
  std::vector<std::string> last_ten;
  for (int n = 5; n <= 13; ++n) last_ten.push_back("parameter " + std::to_string(n) + " read as 1");
  last_ten.push_back("Error cannot check hillclimbing algorithm and programme accuarcy");
  const Case cases[] = {
      {"nothing written", "", {}, ""},
      {"a one-line message after a blank line",
       "\nStarting replicate number 1\n\nERROR in Initialise  data_type must have a value "
       "between 1 and 4\n",
       {"ERROR in Initialise  data_type must have a value between 1 and 4"},
       "ERROR in Initialise  data_type must have a value between 1 and 4"},
      {"a message ending with a blank line",
       "Record 2 being included in ML analysis with data 0 0 0 99\n\nAbout to start direct "
       "counting\nThis can lead to a catastrophic error so programme is terminatings\n\n",
       {"About to start direct counting",
        "This can lead to a catastrophic error so programme is terminatings"},
       "This can lead to a catastrophic error so programme is terminatings"},
      {"a long paragraph keeps its last ten lines",
       echo + "Error cannot check hillclimbing algorithm and programme accuarcy\n", last_ten,
       "Error cannot check hillclimbing algorithm and programme accuarcy"},
      {"a line not ended opens a new paragraph after a blank line",
       "earlier\n\nproblem reading external parameters",
       {"problem reading external parameters"},
       "problem reading external parameters"},
      {"a line not ended continues the paragraph", "first\nsecond", {"first", "second"}, "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportWatch watch;
    watch.written(c.written.data(), c.written.size());
    EXPECT_EQ(watch.last_paragraph(), c.paragraph);
    EXPECT_EQ(watch.last_line(), c.last_line);
  }
}

}  // namespace
}  // namespace qdl
