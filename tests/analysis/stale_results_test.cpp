// The results files of an earlier run never sit beside a later run's
// report: each file by name is rewritten by the later run or removed.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

const char* kSmallData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n0 2 2 1\n2 2 2 1\n";
const char* kStale = "left by an earlier run\n";
const char* kLeftoverTemporary = "QDLmodels.tsv.tmp-a1b2c3";

// What a later run must have done to a file an earlier run left.
enum class Fate { rewritten, removed, untouched };

struct Case {
  const char* what;
  std::string parameters;  // empty: no QDLparameters.txt at all
  std::vector<std::string> args;
  int status;
  std::map<std::string, Fate> fates;  // every results file by name
};

ParameterLines stopping_parameters() {
  ParameterLines lines;
  lines.max_clones = "0";
  return lines;
}

TEST(StaleResults, ALaterRunRewritesOrRemovesEveryResultsFile) {
  // The files a run of three codons writes, then those it never writes but
  // which another analysis of the folder may have left.
  const std::vector<std::string> written{"QDLresults.json", "QDLestimates.tsv", "QDLresults.svg"};
  const std::vector<std::string> not_written{"QDLmodels.tsv", "QDLmarkers.tsv", "QDLsamples.tsv",
                                             kLeftoverTemporary};
  auto fates = [&](Fate of_written, Fate of_others) {
    std::map<std::string, Fate> all;
    for (const std::string& name : written) all[name] = of_written;
    for (const std::string& name : not_written) all[name] = of_others;
    return all;
  };
  const auto kept_by_a_run = fates(Fate::rewritten, Fate::removed);
  const auto all_removed = fates(Fate::removed, Fate::removed);
  const auto all_untouched = fates(Fate::untouched, Fate::untouched);
  const Case cases[] = {
      {"run completes without the comparison", ParameterLines().text(), {"run"}, 0, kept_by_a_run},
      {"program alone completes", ParameterLines().text(), {}, 0, kept_by_a_run},
      {"run stops on its parameters", stopping_parameters().text(), {"run"}, 1, kept_by_a_run},
      {"program alone finds no parameter file", "", {}, 1, all_removed},
      {"run finds no parameter file and writes nothing", "", {"run"}, 1, all_untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.parameters.empty()) test::write_file(dir.file("QDLparameters.txt"), c.parameters);
    test::write_file(dir.file("QDLdatafile.txt"), kSmallData);
    for (const auto& [name, fate] : c.fates) test::write_file(dir.file(name), kStale);

    const auto result = test::run_program(dir.path(), c.args);
    EXPECT_EQ(result.status, c.status) << result.errors;
    for (const auto& [name, fate] : c.fates) {
      SCOPED_TRACE(name);
      const bool present = std::filesystem::exists(dir.file(name));
      switch (fate) {
        case Fate::rewritten:
          ASSERT_TRUE(present);
          EXPECT_NE(test::read_file(dir.file(name)), kStale);
          break;
        case Fate::removed:
          EXPECT_FALSE(present);
          break;
        case Fate::untouched:
          ASSERT_TRUE(present);
          EXPECT_EQ(test::read_file(dir.file(name)), kStale);
          break;
      }
    }
  }
}

// Codon 1 of 60 samples, their MOI not measured: a model comparison to run.
std::string unknown_moi_data() {
  std::string text;
  for (int n = 0; n < 26; ++n) text += "0 0 0 99\n";
  for (int n = 0; n < 15; ++n) text += "2 0 0 99\n";
  for (int n = 0; n < 19; ++n) text += "1 0 0 99\n";
  return text;
}

TEST(StaleResults, NoModelsFileOutlivesTheRunThatComparedTheDistributions) {
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "1";
  lines.clonality_known = "n";
  lines.distribution_type = "0";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), unknown_moi_data());
  const auto compared = test::run_program(dir.path(), {"run", "--compare-distributions"});
  ASSERT_EQ(compared.status, 0) << compared.errors;
  ASSERT_TRUE(std::filesystem::exists(dir.file("QDLmodels.tsv")));

  const auto plain = test::run_program(dir.path(), {"run"});
  ASSERT_EQ(plain.status, 0) << plain.errors;
  EXPECT_FALSE(std::filesystem::exists(dir.file("QDLmodels.tsv")));
  EXPECT_EQ(plain.console.find("QDLmodels.tsv"), std::string::npos) << plain.console;
}

// With --out the folder analysed is only read: the report, the results
// and the lock are in the other folder, created when missing, and the
// results an earlier run left there are replaced.
TEST(StaleResults, RunOutWritesElsewhereAndLeavesTheFolderAnalysedAsItWas) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), ParameterLines().text());
  test::write_file(dir.file("QDLdatafile.txt"), kSmallData);
  test::write_file(dir.file("QDLresults.json"), kStale);
  const auto before = test::files_under(dir.path());
  TempDir elsewhere;
  const std::string out = elsewhere.file("results/site");

  const auto first = test::run_program(elsewhere.path(), {"run", dir.path(), "--out", out});
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(test::files_under(dir.path()), before);
  EXPECT_EQ(test::read_file(dir.file("QDLresults.json")), kStale);
  for (const char* name : {"QDLoutput.txt", "QDLresults.json", "QDLestimates.tsv"})
    EXPECT_TRUE(std::filesystem::exists(out + "/" + name)) << name;
  EXPECT_NE(first.console.find(out), std::string::npos) << first.console;

  test::write_file(out + "/QDLmodels.tsv", kStale);
  const auto again = test::run_program(elsewhere.path(), {"run", dir.path(), "--out", out});
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_FALSE(std::filesystem::exists(out + "/QDLmodels.tsv"));
  EXPECT_EQ(test::files_under(dir.path()), before);

  test::write_file(elsewhere.file("a-file"), kStale);
  const auto onto_file =
      test::run_program(elsewhere.path(), {"run", dir.path(), "--out", elsewhere.file("a-file")});
  EXPECT_EQ(onto_file.status, 2) << onto_file.errors;
  EXPECT_EQ(test::files_under(dir.path()), before);
}

}  // namespace
}  // namespace qdl
