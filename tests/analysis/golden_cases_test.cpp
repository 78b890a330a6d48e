// Golden cases: the report and QDLresults.json of runs that no bundled
// example makes, each an example with one thing changed: the warnings written
// inside the searches, the fatal stops (mid-read, an unchecked letter, a data
// type with no haplotypes), the observations as far as a stopped read filled
// them, and records no sample of their MOI can show. Both files are stored in
// tests/analysis/golden_cases/ and compared byte for byte, the start time and the
// seconds masked; QDL_WRITE_GOLDEN=1 set while this test runs rewrites them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/run_driver.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

constexpr std::uint32_t kGoldenSeed = 20261212u;

const std::filesystem::path kExamplesDir = std::filesystem::path(QDL_SOURCE_DIR) / "examples";
const std::filesystem::path kCasesDir =
    std::filesystem::path(QDL_SOURCE_DIR) / "tests" / "analysis" / "golden_cases";

// The parameter file's lines, one per element, as written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Replaces the value that opens line `number` (from 1) of a parameter file,
// keeping the comment after the tab.
void set_parameter(const TempDir& dir, int number, const std::string& value) {
  std::vector<std::string> lines = lines_of(test::read_file(dir.file("QDLparameters.txt")));
  std::string& line = lines.at(static_cast<std::size_t>(number - 1));
  const std::size_t tab = line.find('\t');
  line = value + (tab == std::string::npos ? std::string() : line.substr(tab));
  test::write_file(dir.file("QDLparameters.txt"), joined(lines));
}

// Removes record `number` (from 1) of the data file.
void drop_record(const TempDir& dir, int number) {
  std::vector<std::string> lines = lines_of(test::read_file(dir.file("QDLdatafile.txt")));
  lines.erase(lines.begin() + (number - 1));
  test::write_file(dir.file("QDLdatafile.txt"), joined(lines));
}

struct GoldenCase {
  const char* name;
  const char* example;
  std::function<void(const TempDir&)> edit;
};

const std::vector<GoldenCase>& golden_cases() {
  static const std::vector<GoldenCase> cases = {
      // The clone distribution's warning between the estimate lines and in
      // every search.
      {"unknown_moi_max_clones_3", "unknown_moi",
       [](const TempDir& dir) { set_parameter(dir, 4, "3"); }},
      // An unchecked letter: the read keeps record 18's MOI of 99 and stops
      // there, with the table filled as far as record 17.
      {"field_clonality_Y", "field", [](const TempDir& dir) { set_parameter(dir, 7, "Y"); }},
      // Without record 18 the same letter stops where the MOI is used.
      {"field_clonality_Y_without_record_18", "field",
       [](const TempDir& dir) {
         set_parameter(dir, 7, "Y");
         drop_record(dir, 18);
       }},
      {"field_data_type_7", "field", [](const TempDir& dir) { set_parameter(dir, 1, "7"); }},
      // With minorities below 0.4 lost, three clones share a codon 1:2 or 2:1
      // at best, so none shows a mixed codon: two of the five records hold a
      // genotype no sample of their MOI can show.
      {"impossible_genotype", "field",
       [](const TempDir& dir) {
         test::write_file(dir.file("QDLdatafile.txt"),
                          "1 0 0 3\n0 1 0 3\n0 0 0 1\n2 0 0 1\n1 0 0 2\n");
         set_parameter(dir, 5, "y");
         set_parameter(dir, 6, "0.4");
       }},
  };
  return cases;
}

// QDLresults.json with the values that differ between runs of the same
// input fixed: the start time and each replicate's seconds.
std::string masked_json(const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text);
  if (doc.contains("started")) doc["started"] = "<start time>";
  if (doc.contains("replicates") && doc["replicates"].is_array())
    for (auto& replicate : doc["replicates"])
      if (replicate.contains("seconds")) replicate["seconds"] = 0;
  return doc.dump(2) + "\n";
}

struct CaseOutput {
  std::string report;
  std::string json;
};

CaseOutput run_case(const GoldenCase& c) {
  TempDir dir;
  for (const char* name : {"QDLparameters.txt", "QDLdatafile.txt"}) {
    const std::filesystem::path source = kExamplesDir / c.example / name;
    if (std::filesystem::exists(source)) std::filesystem::copy_file(source, dir.file(name));
  }
  c.edit(dir);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  RunSetup setup{dir.path(), kGoldenSeed, devnull, devnull};
  run_quorandelith(setup);
  std::fclose(devnull);
  return {test::mask_start_time(test::read_file(dir.file("QDLoutput.txt"))),
          masked_json(test::read_file(dir.file("QDLresults.json")))};
}

class GoldenCaseFiles : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenCaseFiles, AreTheStoredFilesByteForByte) {
  const GoldenCase& c = GetParam();
  const CaseOutput written = run_case(c);
  const std::filesystem::path report = kCasesDir / (std::string(c.name) + ".txt");
  const std::filesystem::path json = kCasesDir / (std::string(c.name) + ".json");
  const char* write = std::getenv("QDL_WRITE_GOLDEN");
  if (write != nullptr && std::string(write) == "1") {
    std::filesystem::create_directories(kCasesDir);
    test::write_file(report.string(), written.report);
    test::write_file(json.string(), written.json);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(report) && std::filesystem::exists(json))
      << c.name << " is not stored; run this test with QDL_WRITE_GOLDEN=1 to write it";
  EXPECT_TRUE(written.report == test::read_file(report.string())) << report;
  EXPECT_TRUE(written.json == test::read_file(json.string())) << json;
}

std::string case_name(const ::testing::TestParamInfo<GoldenCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCaseFiles, ::testing::ValuesIn(golden_cases()), case_name);

}  // namespace
}  // namespace qdl
