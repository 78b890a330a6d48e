// Golden reports: the whole QDLoutput.txt of every bundled example, run with
// a fixed seed, byte for byte as stored in tests/analysis/golden/<example>.txt,
// the start time masked. A change that moves a single character of any
// report fails here; one that means to must regenerate the stored files
// (QDL_WRITE_GOLDEN=1 set while this test runs writes them) and say which
// lines moved and why.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/run_driver.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

constexpr std::uint32_t kGoldenSeed = 20261212u;

const std::filesystem::path kExamplesDir = std::filesystem::path(QDL_SOURCE_DIR) / "examples";
const std::filesystem::path kGoldenDir =
    std::filesystem::path(QDL_SOURCE_DIR) / "tests" / "analysis" / "golden";

// Every example folder, that is every folder of examples/ holding a
// parameter file, by name.
std::vector<std::string> example_folders() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kExamplesDir)) {
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "QDLparameters.txt"))
      names.push_back(entry.path().filename().string());
  }
  return names;
}

// The report of the example run in a fresh folder with the golden seed.
std::string masked_report(const std::string& example) {
  TempDir dir;
  for (const char* name : {"QDLparameters.txt", "QDLdatafile.txt"}) {
    const std::filesystem::path source = kExamplesDir / example / name;
    if (std::filesystem::exists(source)) std::filesystem::copy_file(source, dir.file(name));
  }
  std::FILE* devnull = std::fopen("/dev/null", "w");
  // The comparison example is run as the README runs it.
  RunSetup setup{dir.path(), kGoldenSeed, devnull, devnull};
  setup.options.compare_distributions = example == "compare_distributions";
  const int status = run_quorandelith(setup);
  std::fclose(devnull);
  EXPECT_EQ(status, 0) << example;
  return test::mask_start_time(test::read_file(dir.file("QDLoutput.txt")));
}

// The first line at which two texts part, counted from 1, with both lines.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t line = 1;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
    if (expected[at] == '\n') {
      ++line;
      start = at + 1;
    }
    ++at;
  }
  const auto line_from = [start](const std::string& text) {
    const std::size_t end = text.find('\n', start);
    return start >= text.size()
               ? std::string("<end of report>")
               : text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  return "first difference in line " + std::to_string(line) +
         "\n  stored:  " + line_from(expected) + "\n  written: " + line_from(actual);
}

class GoldenReport : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenReport, IsTheStoredReportByteForByte) {
  const std::string& example = GetParam();
  const std::string report = masked_report(example);
  const std::filesystem::path stored = kGoldenDir / (example + ".txt");
  const char* write = std::getenv("QDL_WRITE_GOLDEN");
  if (write != nullptr && std::string(write) == "1") {
    std::filesystem::create_directories(kGoldenDir);
    test::write_file(stored.string(), report);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(stored))
      << stored << " is missing; run this test with QDL_WRITE_GOLDEN=1 to write it";
  const std::string expected = test::read_file(stored.string());
  EXPECT_TRUE(report == expected) << example << ": " << first_difference(expected, report);
}

std::string example_name(const ::testing::TestParamInfo<std::string>& param) {
  return param.param;
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenReport, ::testing::ValuesIn(example_folders()),
                         example_name);

// Every stored report belongs to an example, so none outlives its example.
TEST(GoldenReports, EachStoredReportHasItsExample) {
  const std::vector<std::string> examples = example_folders();
  ASSERT_TRUE(std::filesystem::is_directory(kGoldenDir)) << kGoldenDir;
  for (const auto& entry : std::filesystem::directory_iterator(kGoldenDir)) {
    const std::string name = entry.path().stem().string();
    EXPECT_NE(std::find(examples.begin(), examples.end(), name), examples.end())
        << entry.path().filename() << " has no example folder";
  }
}

}  // namespace
}  // namespace qdl
