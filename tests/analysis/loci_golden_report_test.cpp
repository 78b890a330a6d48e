// Golden reports of the analysis of loci: the whole QDLoutput.txt of each
// hand-made folder of tests/analysis/golden_loci/ (its QDLparameters.txt,
// QDLloci.tsv and any QDLcombinations.tsv), run as `run DIR` with a fixed
// seed, byte for byte as stored beside it in <folder>.txt, the start time
// masked. QDL_WRITE_GOLDEN=1 set while this test runs rewrites them; a
// change that does must say which lines moved and why.
#include <algorithm>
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

const std::filesystem::path kCasesDir =
    std::filesystem::path(QDL_SOURCE_DIR) / "tests" / "analysis" / "golden_loci";

std::vector<std::string> loci_cases() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kCasesDir))
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "QDLloci.tsv"))
      names.push_back(entry.path().filename().string());
  return names;
}

std::string masked_loci_report(const std::string& name) {
  TempDir dir;
  for (const char* file : {"QDLparameters.txt", "QDLloci.tsv", "QDLcombinations.tsv"}) {
    const std::filesystem::path source = kCasesDir / name / file;
    if (std::filesystem::exists(source)) std::filesystem::copy_file(source, dir.file(file));
  }
  std::FILE* devnull = std::fopen("/dev/null", "w");
  RunSetup setup{dir.path(), kGoldenSeed, devnull, devnull};
  setup.folder_named = true;
  setup.refuse_folder_without_parameters = true;
  const int status = run_quorandelith(setup);
  std::fclose(devnull);
  EXPECT_EQ(status, 0) << name;
  return test::mask_start_time(test::read_file(dir.file("QDLoutput.txt")));
}

class LociGoldenReport : public ::testing::TestWithParam<std::string> {};

TEST_P(LociGoldenReport, IsTheStoredReportByteForByte) {
  const std::string& name = GetParam();
  const std::string report = masked_loci_report(name);
  const std::filesystem::path stored = kCasesDir / (name + ".txt");
  const char* write = std::getenv("QDL_WRITE_GOLDEN");
  if (write != nullptr && std::string(write) == "1") {
    test::write_file(stored.string(), report);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(stored))
      << stored << " is missing; run this test with QDL_WRITE_GOLDEN=1 to write it";
  EXPECT_EQ(test::read_file(stored.string()), report) << name;
}

INSTANTIATE_TEST_SUITE_P(Folders, LociGoldenReport, ::testing::ValuesIn(loci_cases()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return param.param;
                         });

// Every stored report belongs to a folder, so none outlives its folder.
TEST(LociGoldenReports, EachStoredReportHasItsFolder) {
  const std::vector<std::string> cases = loci_cases();
  for (const auto& entry : std::filesystem::directory_iterator(kCasesDir)) {
    if (entry.is_directory()) continue;
    const std::string name = entry.path().stem().string();
    EXPECT_NE(std::find(cases.begin(), cases.end(), name), cases.end())
        << entry.path().filename() << " has no folder";
  }
}

}  // namespace
}  // namespace qdl
