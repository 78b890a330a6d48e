// What `quorandelith run` leaves on the screen, through the built program:
// the summary agrees with the data given and with QDLresults.json, many
// ignored records raise a warning naming the cause, and the program run
// without arguments keeps its console as it was.
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

// Two codons analysed, MOI known: eleven good records, one too short.
const char* kData =
    "0 0 0 1\n2 0 0 1\n0 2 0 1\n2 2 0 1\n0 0 0 2\n1 0 0 2\n0 1 0 2\n0 0 0 1\n2 2 0 1\n"
    "0 0 0 1\n2 0 0 1\n\n";

ParameterLines two_codons() {
  ParameterLines lines;
  lines.data_type = "2";
  lines.max_clones = "3";
  return lines;
}

std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST(RunSummary, GivesTheRecordsTheEstimatesAndTheFiles) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), two_codons().text());
  test::write_file(dir.file("QDLdatafile.txt"), kData);
  const auto result = test::run_program(dir.path(), {"run", "--seed", "11"});
  ASSERT_EQ(result.status, 0) << result.errors;
  // One blank line of twelve is under a tenth: no warning, and no progress
  // line on a standard error that is not a terminal.
  EXPECT_EQ(result.errors, "");
  const std::string& c = result.console;
  EXPECT_NE(c.find("\nSummary\nRecords read 12: kept 11, ignored 1\n  ignored, too short: 1\n"),
            std::string::npos)
      << c;
  // Each haplotype of the model with the numbers of QDLresults.json.
  const Json json = Json::parse(test::read_file(dir.file("QDLresults.json")));
  int shown = 0;
  for (const Json& h : json["replicates"][0]["haplotypes"]) {
    if (!h["in_model"].get<bool>()) continue;
    const std::string d = h["haplotype"];
    const std::string line = "  [" + d.substr(0, 1) + "][" + d.substr(1, 1) + "][" +
                             d.substr(2, 1) + "]  " + fixed(h["estimate"]) + " (" +
                             fixed(h["lower"]) + " to " + fixed(h["upper"]) + ")\n";
    EXPECT_NE(c.find(line), std::string::npos) << line << c;
    ++shown;
  }
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(c.find("[0][0][1]"), std::string::npos) << "outside the model";
  EXPECT_NE(c.find("Files in the working folder: QDLoutput.txt"), std::string::npos) << c;
}

TEST(RunSummary, FittedCloneDistributionWhenTheMoiIsNotKnown) {
  TempDir dir;
  ParameterLines lines = two_codons();
  lines.clonality_known = "n";
  lines.distribution_type = "2";  // Poisson
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), kData);
  TempDir elsewhere;
  const auto result = test::run_program(elsewhere.path(), {"run", dir.path(), "--seed", "3"});
  ASSERT_EQ(result.status, 0) << result.errors;
  const Json clones = Json::parse(
      test::read_file(dir.file("QDLresults.json")))["replicates"][0]["clone_distribution"];
  const Json& mean = clones["NB_mean"];
  const std::string& c = result.console;
  EXPECT_NE(
      c.find("Clones per infection, fitted Poisson:\n  mean (NB_mean) " + fixed(mean["estimate"]) +
             " (" + fixed(mean["lower"]) + " to " + fixed(mean["upper"]) + ")\n"),
      std::string::npos)
      << c;
  EXPECT_EQ(c.find("dispersal"), std::string::npos);
  std::string frequencies = "  frequency of 1, 2, ... clones:";
  for (const Json& f : clones["fitted"]) frequencies += " " + fixed(f["frequency"]);
  EXPECT_NE(c.find(frequencies + "\n"), std::string::npos) << c;
  EXPECT_NE(c.find("Files in " + dir.path() + ": "), std::string::npos) << c;
}

TEST(RunSummary, ManyIgnoredRecordsRaiseAWarningWithTheirLikelyCause) {
  struct Case {
    const char* name;
    std::string extra;  // records added to kData's eleven good ones and blank
    const char* counts;
    const char* cause;
  };
  const Case cases[] = {
      {"calls coded 0/0.5/1", "0 0.5 0 1\n0.5 0 0 2\n",
       "WARNING: 3 of 14 records (21%) were ignored; the estimates rest on the 11 kept.\n",
       "  2 not four whole numbers: calls coded 0/0.5/1"},
      {"aligned columns", "0   0   0   1\n2   0   0   1\n",
       "WARNING: 3 of 14 records (21%) were ignored; the estimates rest on the 11 kept.\n",
       "  2 too long: aligned or extra columns"},
      {"calls coded 0 wildtype, 1 mutant", "1 0 0 1\n0 1 0 1\n",
       "WARNING: 3 of 14 records (21%) were ignored; the estimates rest on the 11 kept.\n",
       "  2 mixed call with MOI 1: calls coded 0 wildtype, 1 mutant"},
      {"missing MOI", "0 0 0 99\n2 0 0 99\n",
       "WARNING: 3 of 14 records (21%) were ignored; the estimates rest on the 11 kept.\n",
       "  2 missing MOI: missing MOI (99) while clonality_known is y"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    test::write_file(dir.file("QDLparameters.txt"), two_codons().text());
    std::string data = kData;
    data.insert(0, k.extra);
    test::write_file(dir.file("QDLdatafile.txt"), data);
    const auto result = test::run_program(dir.path(), {"run"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.errors.find(k.counts), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find(k.cause), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("  1 too short: blank or incomplete lines, or a blank MOI"),
              std::string::npos);
  }
}

TEST(RunSummary, WrongColumnOrderForDhfrIsNamed) {
  // Codon 108 given first: a mutant there without one at the third codon is
  // outside the dhfr rule.
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "4";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"),
                   "2 0 0 1\n2 2 0 1\n0 0 0 1\n2 0 0 2\n0 2 2 1\n2 2 2 1\n");
  const auto result = test::run_program(dir.path(), {"run"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.errors.find("WARNING: 3 of 6 records (50%) were ignored"), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("  3 outside the dhfr rule: the wrong column order for dhfr"),
            std::string::npos)
      << result.errors;
}

TEST(RunSummary, GenotypesNoSampleOfTheirMoiCanShowAreNamed) {
  // With minorities below 0.4 lost, three clones share a codon 1:2 or 2:1 at
  // best, so none of them shows a mixed codon: two of the five records are
  // impossible. Both the summary and the warning name the reason.
  TempDir dir;
  ParameterLines lines = two_codons();
  lines.lose_minority_clones = "y";
  lines.detection_limit = "0.4";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), "1 0 0 3\n0 1 0 3\n0 0 0 1\n2 0 0 1\n1 0 0 2\n");
  const auto result = test::run_program(dir.path(), {"run", "--seed", "5"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.console.find("Records read 5: kept 3, ignored 2\n  ignored, a genotype no "
                                "sample of its MOI can show: 2\n"),
            std::string::npos)
      << result.console;
  EXPECT_NE(result.errors.find("WARNING: 2 of 5 records (40%) were ignored"), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("  2 a genotype no sample of its MOI can show: a detection_limit "
                               "above 1/3"),
            std::string::npos)
      << result.errors;
  // The results name the reason and list the record's warning among the others.
  const Json json = Json::parse(test::read_file(dir.file("QDLresults.json")));
  EXPECT_EQ(json["data"]["records_ignored"]["impossible_genotype"], 2) << json.dump(1);
  bool listed = false;
  for (const Json& w : json["warnings"])
    listed = listed || w["text"].get<std::string>().rfind(
                           "WARNING for record 1\nno sample of 3 clones can show the genotype 1 0 "
                           "0 when clones below the detection limit of 0.400000 are lost\n",
                           0) == 0;
  EXPECT_TRUE(listed) << json["warnings"].dump(1);
}

// A stopped run says why on standard error, with the report's own last
// lines, and a small sample is one line of the summary however many
// replicates gave it.
TEST(RunSummary, SaysWhyARunStoppedAndWarnsOfASmallSampleOnce) {
  struct Case {
    const char* name;
    bool with_data;
    int status;
    std::string errors_hold;   // in standard error
    std::string console_once;  // exactly once on the screen
  };
  const Case cases[] = {
      {"no data file", false, 1,
       "quorandelith: the run stopped; the reason is at the end of QDLoutput.txt:\n"
       "  cannot open QDLdatafile QDLdatafile.txt for reading\n",
       ""},
      {"eleven samples for four haplotypes", true, 0, "",
       "WARNING: sample size is small i.e. 11 while trying to estimate frequencies of four "
       "haplotypes Suggest you need at least 40 observations. You must check robustness by "
       "simulation datasets\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::write_file(dir.file("QDLparameters.txt"), two_codons().text());
    if (c.with_data) test::write_file(dir.file("QDLdatafile.txt"), kData);
    const auto result = test::run_program(dir.path(), {"run", "--seed", "2"});
    EXPECT_EQ(result.status, c.status) << result.errors;
    EXPECT_NE(result.errors.find(c.errors_hold), std::string::npos) << result.errors;
    if (c.console_once.empty()) continue;
    const auto first = result.console.find(c.console_once);
    ASSERT_NE(first, std::string::npos) << result.console;
    EXPECT_EQ(result.console.find(c.console_once, first + 1), std::string::npos);
  }
}

// A small data set with the MOI unknown and a low max_clones: the report
// warns at many trial values of the searches; QDLresults.json lists them as
// one group whose count and range are those read back from the report, and
// the screen gives one line for them.
TEST(RunSummary, TruncationWarningsOfTheSearchesAreOneGroupAndOneLine) {
  TempDir dir;
  ParameterLines lines = two_codons();
  lines.clonality_known = "n";
  lines.distribution_type = "2";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"),
                   "1 1 0 99\n1 0 0 99\n0 1 0 99\n1 1 0 99\n2 0 0 99\n1 2 0 99\n");
  const auto result = test::run_program(dir.path(), {"run", "--seed", "8"});
  ASSERT_EQ(result.status, 0) << result.errors;

  // The report's own lines, read independently of the results.
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  const std::string head = "may need to increase value of max_clones\n";
  int count = 0;
  double lowest = 1e300;
  double highest = -1e300;
  for (auto at = report.find(head); at != std::string::npos; at = report.find(head, at + 1)) {
    ++count;
    const double percent = std::strtod(report.c_str() + at + head.size(), nullptr);
    lowest = std::min(lowest, percent);
    highest = std::max(highest, percent);
  }
  ASSERT_GT(count, 1) << "the case must give the warning more than once";

  const Json json = Json::parse(test::read_file(dir.file("QDLresults.json")));
  int groups = 0;
  for (const Json& w : json["warnings"]) {
    if (w["kind"] != "clone_distribution") continue;
    ++groups;
    EXPECT_EQ(w["count"], count);
    // Both sides read the same six-decimal text: equal to the last bit.
    EXPECT_EQ(w["values"][0]["min"].get<double>(), lowest);
    EXPECT_EQ(w["values"][0]["max"].get<double>(), highest);
  }
  EXPECT_EQ(groups, 1) << json["warnings"].dump(1);
  const std::string line = "WARNING: QDLoutput.txt warns " + std::to_string(count) +
                           " times that a distribution tried left more than 5% of hosts above "
                           "max_clones (3), from " +
                           fixed(lowest) + "% to " + fixed(highest) + "%";
  const auto first = result.console.find(line);
  EXPECT_NE(first, std::string::npos) << result.console;
  EXPECT_EQ(result.console.find("QDLoutput.txt warns", first + line.size()), std::string::npos);
}

TEST(RunSummary, TheProgramAloneKeepsItsConsole) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), two_codons().text());
  test::write_file(dir.file("QDLdatafile.txt"), std::string("0 0.5 0 1\n0.5 0 0 2\n") + kData);
  const auto result = test::run_program(dir.path());
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.console.find("Summary"), std::string::npos) << result.console;
  EXPECT_EQ(result.console.rfind("This is Quorandelith version 2.1.0\nAnalysis started  ", 0), 0u);
  EXPECT_EQ(result.errors, "");
}

}  // namespace
}  // namespace qdl
