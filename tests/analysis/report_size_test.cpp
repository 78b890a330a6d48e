// A report of bounded size: within one climb or one limit search the pair of
// lines saying max_clones may need increasing, and the warning of a
// suspicious log-likelihood, are written once, and a line says how many
// evaluations after them met the same warning.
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

const std::filesystem::path kExamplesDir = std::filesystem::path(QDL_SOURCE_DIR) / "examples";

std::string report_of(const std::string& example, std::uint32_t seed) {
  TempDir dir;
  for (const char* name : {"QDLparameters.txt", "QDLdatafile.txt"})
    std::filesystem::copy_file(kExamplesDir / example / name, dir.file(name));
  std::FILE* devnull = std::fopen("/dev/null", "w");
  const int status = run_quorandelith(RunSetup{dir.path(), seed, devnull, devnull});
  std::fclose(devnull);
  EXPECT_EQ(status, 0) << example;
  return test::read_file(dir.file("QDLoutput.txt"));
}

long long occurrences(const std::string& text, const std::string& part) {
  long long count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// The evaluations the count lines stand for.
long long counted(const std::string& report) {
  const std::string line = "the warning that max_clones may need increasing was met in ";
  long long total = 0;
  for (std::size_t at = report.find(line); at != std::string::npos;
       at = report.find(line, at + line.size()))
    total += std::atoll(report.c_str() + at + line.size());
  return total;
}

TEST(ReportSize, TheMaxClonesWarningIsWrittenOnceASearchWithItsCount) {
  struct Case {
    const char* example;
    // Evaluations that met the warning with the golden seed: the number of
    // times the pair stood in the stored reports when every evaluation
    // wrote it.
    long long evaluations;
  };
  for (const Case& c : {Case{"unknown_moi", 827}, Case{"partly_known_moi", 380}}) {
    SCOPED_TRACE(c.example);
    const std::string report = report_of(c.example, 20261212u);
    const long long written = occurrences(report, "may need to increase value of max_clones\n");
    EXPECT_EQ(occurrences(report, "percentage of hosts have greater than max_clones\n"), written);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(written + counted(report), c.evaluations);
    EXPECT_LT(report.size(), 1u << 20);
  }
}

TEST(ReportSize, OneSampleWhoseEveryEvaluationIsSuspiciousStaysSmall) {
  // A single mixed sample with the MOI unknown: every log-likelihood the
  // searches meet lies close to 0, so each would warn of it.
  TempDir dir;
  test::ParameterLines p;
  p.clonality_known = "n";
  p.max_clones = "6";
  test::write_file(dir.file("QDLparameters.txt"), p.text());
  test::write_file(dir.file("QDLdatafile.txt"), "1 1 1 99\n");
  std::FILE* devnull = std::fopen("/dev/null", "w");
  const int status = run_quorandelith(RunSetup{dir.path(), 5u, devnull, devnull});
  std::fclose(devnull);
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  EXPECT_EQ(status, 0);
  const long long written =
      occurrences(report, "WARNING Calc_LnL is about to return a suspicious Log Likelihood");
  EXPECT_GE(written, 1);
  EXPECT_GE(occurrences(report, "the warning of a suspicious Log Likelihood was met in "), 1);
  EXPECT_LT(report.size(), 1u << 20) << written << " warnings written";
}

}  // namespace
}  // namespace qdl
