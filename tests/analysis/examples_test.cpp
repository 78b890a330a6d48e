// The bundled examples, run through the built program the way the README
// tells a reader to run them: each completes with the report a finished run
// ends with, and the README names exactly the example folders there are.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

// How the report of a completed run ends, by what the example runs.
enum class Ending {
  field_limits,       // the table of haplotype frequencies with their limits
  poisson_moi,        // that table, then the limits of the Poisson mean
  convergence_check,  // the spread of the maxima and estimates over the replicates
  accuracy_check,     // the coverage of each haplotype's intervals
  comparison,         // the comparison of the distributions of clones
};

struct Example {
  const char* folder;  // under examples/
  Ending ending;
  const char* option = nullptr;  // of `quorandelith run .`; none: no arguments
};

// Names the example in a failure message.
void PrintTo(const Example& example, std::ostream* os) {
  *os << example.folder;
}

const Example kExamples[] = {
    {"field", Ending::field_limits},
    {"data_type_1", Ending::field_limits},
    {"data_type_2", Ending::field_limits},
    {"data_type_3", Ending::field_limits},
    {"data_type_4", Ending::field_limits},
    {"unknown_moi", Ending::poisson_moi},
    {"partly_known_moi", Ending::poisson_moi},
    {"compare_distributions", Ending::comparison, "--compare-distributions"},
    {"convergence_check", Ending::convergence_check},
    {"accuracy_check", Ending::accuracy_check},
};

const std::string kExamplesDir = std::string(QDL_SOURCE_DIR) + "/examples";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The last `count` lines of the report, or fewer if it is shorter.
std::vector<std::string> last_lines(const std::string& report, std::size_t count) {
  std::vector<std::string> lines = lines_of(report);
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

// Checks one line of the final table: "allele[i][j][k] best CI lower to upper"
// with 0 <= lower <= best <= upper <= 1.
void expect_limits_line(const std::string& line, int i, int j, int k) {
  SCOPED_TRACE(line);
  const std::string name =
      "allele[" + std::to_string(i) + "][" + std::to_string(j) + "][" + std::to_string(k) + "]";
  double best = -1.0, lower = -1.0, upper = -1.0;
  int used = 0;
  ASSERT_EQ(line.compare(0, name.size(), name), 0);
  ASSERT_EQ(
      std::sscanf(line.c_str() + name.size(), " %lf CI %lf to %lf%n", &best, &lower, &upper, &used),
      3);
  EXPECT_EQ(name.size() + static_cast<std::size_t>(used), line.size());
  EXPECT_LE(0.0, lower);
  EXPECT_LE(lower, best);
  EXPECT_LE(best, upper);
  EXPECT_LE(upper, 1.0);
}

void expect_limits_table(const std::vector<std::string>& lines, std::size_t first) {
  ASSERT_GE(lines.size(), first + 9);
  EXPECT_EQ(lines[first],
            "Best estimates with 95 percent CI for allele frequencies are as follows");
  for (int h = 0; h < 8; ++h)
    expect_limits_line(lines[first + 1 + static_cast<std::size_t>(h)], h / 4, (h / 2) % 2, h % 2);
}

void expect_completed(Ending ending, const std::string& report) {
  switch (ending) {
    case Ending::field_limits:
      expect_limits_table(last_lines(report, 9), 0);
      break;
    case Ending::poisson_moi: {
      const std::vector<std::string> lines = last_lines(report, 11);
      expect_limits_table(lines, 0);
      double best = 0.0, lower = 0.0, upper = 0.0;
      ASSERT_EQ(std::sscanf(lines[9].c_str(),
                            "best estimate of NB or Poisson mean is %lf with CI %lf to %lf", &best,
                            &lower, &upper),
                3)
          << lines[9];
      EXPECT_LT(lower, best);
      EXPECT_LT(best, upper);
      EXPECT_EQ(lines[10],
                "fitted distribution is Poisson so there are no CI for dispersal parameter");
      break;
    }
    case Ending::convergence_check: {
      const std::vector<std::string> lines = last_lines(report, 10);
      ASSERT_EQ(lines.size(), 10u);
      EXPECT_EQ(lines[0], "irrespective of starting estimates of haplotype frequency");
      EXPECT_EQ(lines[1].rfind("largest ML was ", 0), 0u) << lines[1];
      for (int h = 0; h < 8; ++h) {
        const std::string& line = lines[2 + static_cast<std::size_t>(h)];
        const std::string name = "lowest estimate of haplotype[" + std::to_string(h / 4) + "][" +
                                 std::to_string((h / 2) % 2) + "][" + std::to_string(h % 2) +
                                 "] was ";
        double lowest = -1.0, highest = -1.0;
        ASSERT_EQ(line.rfind(name, 0), 0u) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + name.size(), "%lf highest was %lf", &lowest, &highest),
                  2)
            << line;
        EXPECT_LE(lowest, highest) << line;
      }
      break;
    }
    case Ending::comparison: {
      const std::vector<std::string> lines = last_lines(report, 1);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0],
                "the confidence limits above are those of distribution_type 2 of "
                "QDLparameters.txt");
      EXPECT_NE(report.find("\nthe data support the "), std::string::npos);
      EXPECT_NE(report.find("\nfitted distribution is Poisson so there are no CI for dispersal "
                            "parameter\n"),
                std::string::npos);
      break;
    }
    case Ending::accuracy_check:
      for (const std::string& line : last_lines(report, 8)) {
        double coverage = -1.0;
        int used = 0;
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "a proportion %lf of true haplotype[ii1][ii2][ii3] frequencies falls "
                              "within 95 percent CI%n",
                              &coverage, &used),
                  1)
            << line;
        EXPECT_EQ(static_cast<std::size_t>(used), line.size()) << line;
        EXPECT_LE(0.0, coverage) << line;
        EXPECT_LE(coverage, 1.0) << line;
      }
      break;
  }
}

class ExampleRun : public ::testing::TestWithParam<Example> {};

// The example's input files are copied into a fresh folder, so the run
// neither needs nor leaves a report in the source tree.
TEST_P(ExampleRun, CompletesWithTheWholeReport) {
  const Example& example = GetParam();
  const std::filesystem::path source = kExamplesDir + "/" + example.folder;
  TempDir dir;
  ASSERT_TRUE(std::filesystem::exists(source / "QDLparameters.txt")) << source;
  for (const char* name : {"QDLparameters.txt", "QDLdatafile.txt"}) {
    if (std::filesystem::exists(source / name))
      std::filesystem::copy_file(source / name, dir.file(name));
  }
  const auto result = example.option == nullptr
                          ? test::run_program(dir.path())
                          : test::run_program(dir.path(), {"run", ".", example.option});
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  ASSERT_EQ(result.status, 0) << result.errors << "\nreport ends with:\n"
                              << report.substr(report.size() > 600 ? report.size() - 600 : 0);
  EXPECT_EQ(result.errors, "");
  // A value that is not a number prints as "nan" or "-nan".
  EXPECT_EQ(report.find("nan"), std::string::npos);
  expect_completed(example.ending, report);
  // Every replicate's estimates inside their limits at full precision, the
  // replicates of the accuracy check included.
  test::expect_estimates_inside_limits(
      nlohmann::json::parse(test::read_file(dir.file("QDLresults.json"))));
}

// The examples whose clone distribution is fitted, run again with the
// negative binomial (distribution_type 0 on line 8 of the parameter file):
// its intervals too, the conditional mean's among them, hold their
// estimates.
TEST(Examples, NegativeBinomialFitsOfTheExamplesHoldTheirEstimates) {
  for (const char* folder : {"unknown_moi", "partly_known_moi"}) {
    SCOPED_TRACE(folder);
    const std::filesystem::path source = kExamplesDir + "/" + folder;
    TempDir dir;
    std::filesystem::copy_file(source / "QDLdatafile.txt", dir.file("QDLdatafile.txt"));
    std::string parameters = test::read_file((source / "QDLparameters.txt").string());
    std::size_t line_start = 0;
    for (int line = 1; line < 8; ++line) line_start = parameters.find('\n', line_start) + 1;
    parameters.replace(line_start, parameters.find('\t', line_start) - line_start, "0");
    test::write_file(dir.file("QDLparameters.txt"), parameters);
    test::ProgramOptions options;
    options.timeout_seconds = 600;
    const auto result = test::run_program(dir.path(), options);
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto results = nlohmann::json::parse(test::read_file(dir.file("QDLresults.json")));
    const auto& clones = results["replicates"][0]["clone_distribution"];
    ASSERT_EQ(clones["distribution"], "negative_binomial");
    ASSERT_FALSE(clones["conditional_mean"]["lower"].is_null());
    ASSERT_FALSE(clones["conditional_mean"]["upper"].is_null());
    test::expect_estimates_inside_limits(results);
  }
}

std::string example_name(const ::testing::TestParamInfo<Example>& param) {
  return param.param.folder;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun, ::testing::ValuesIn(kExamples), example_name);

// Every folder that "examples/<name>/" names in the README.
std::set<std::string> folders_named_in_readme() {
  const std::string readme = test::read_file(std::string(QDL_SOURCE_DIR) + "/README.md");
  std::set<std::string> names;
  const std::string prefix = "examples/";
  for (std::size_t at = readme.find(prefix); at != std::string::npos;
       at = readme.find(prefix, at + 1)) {
    std::size_t end = at + prefix.size();
    while (end < readme.size() &&
           (std::isalnum(static_cast<unsigned char>(readme[end])) != 0 || readme[end] == '_'))
      ++end;
    if (end < readme.size() && readme[end] == '/' && end > at + prefix.size())
      names.insert(readme.substr(at + prefix.size(), end - at - prefix.size()));
  }
  names.erase("tools");
  return names;
}

TEST(Examples, TheReadmeTheFoldersAndThisTestNameTheSameExamples) {
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::directory_iterator(kExamplesDir)) {
    if (entry.is_directory() && entry.path().filename() != "tools")
      on_disk.insert(entry.path().filename().string());
  }
  std::set<std::string> tested;
  for (const Example& example : kExamples) tested.insert(example.folder);
  tested.insert("lab_table");     // a table to import: import_command_test runs it
  tested.insert("sp_quintuple");  // a table to import: import_loci_command_test imports it

  EXPECT_EQ(folders_named_in_readme(), on_disk);
  EXPECT_EQ(tested, on_disk);
}

}  // namespace
}  // namespace qdl
