// Whole runs with a fixed seed that once stopped on rounding rather than on
// anything in the data.
#include <cstdio>
#include <string>

#include "analysis/run_driver.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The bundled accuracy check with seed 2046274196 reaches, in replicate 51
// at level 1, a table whose seven other entries sum to 1 + 2e-16 while
// freq[0][1][1] moves up by 0.1 from about 0: it used to stop with the
// total_variable_freq message. All 100 replicates now run and the coverage
// summary is written.
TEST(SeededRuns, AccuracyCheckSeedThatMetRoundingInTheRescaling) {
  TempDir dir;
  test::write_file(
      dir.file("QDLparameters.txt"),
      test::read_file(std::string(QDL_SOURCE_DIR) + "/examples/accuracy_check/QDLparameters.txt"));
  std::FILE* quiet = std::tmpfile();
  ASSERT_NE(quiet, nullptr);
  const int status = run_quorandelith({dir.path(), 2046274196u, quiet, quiet});
  std::fclose(quiet);
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  EXPECT_EQ(status, 0) << report.substr(report.size() > 400 ? report.size() - 400 : 0);
  EXPECT_EQ(count_of(report, "normalisation will fail"), 0u);
  EXPECT_EQ(count_of(report, "\nStarting replicate number "), 100u);
  EXPECT_EQ(count_of(report, " of true haplotype[ii1][ii2][ii3] frequencies falls within 95 "), 8u);
}

}  // namespace
}  // namespace qdl
