// The two self-check modes run whole, in-process with a fixed seed: the
// coverage of the intervals on simulated data, and the spread of maxima
// found from random starts on field data.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/run_driver.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

// Runs the whole program in `dir` with `seed`; returns the report.
std::string run_in(const TempDir& dir, std::uint32_t seed) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  const int status = run_quorandelith({dir.path(), seed, devnull, devnull});
  std::fclose(devnull);
  EXPECT_EQ(status, 0) << "seed " << seed;
  return test::read_file(dir.file("QDLoutput.txt"));
}

// Every line of the report that starts with `prefix`.
std::vector<std::string> lines_starting(const std::string& report, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

TEST(AccuracyCheck, IntervalsHoldTheRealisedFrequencies) {
  // Two codons, low transmission, known MOI: 40 simulated data sets of 150
  // hosts. The realised frequency lies inside a correct 95% interval in
  // about 95% of replicates or more (the estimate is made from the very
  // clones it is compared with); 0.85 is three standard deviations of a
  // 95% coverage over 40 replicates below it.
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "2";
  lines.ML_precision = "4";
  lines.CI_precision = "3";
  lines.max_clones = "3";
  lines.check_programme_accuracy = "y";
  lines.simulation_transmission_intensity = "L";
  lines.required_dataset_size = "150";
  lines.required_reps = "40";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  const std::uint32_t seed = 42;
  const std::string report = run_in(dir, seed);

  EXPECT_EQ(lines_starting(report, "total no. of records in simulated dataset=150").size(), 40u);
  const auto summary = lines_starting(report, "a proportion ");
  ASSERT_EQ(summary.size(), 8u);
  // Haplotype order; data_type 2 keeps [0][0][0], [0][1][0], [1][0][0], [1][1][0].
  const bool in_model[8] = {true, false, true, false, true, false, true, false};
  for (int h = 0; h < 8; ++h) {
    SCOPED_TRACE(testing::Message() << "haplotype " << h << ", seed " << seed);
    double proportion = -1.0;
    ASSERT_EQ(std::sscanf(summary[h].c_str(), "a proportion %lf", &proportion), 1);
    if (in_model[h]) {
      EXPECT_GE(proportion, 0.85);
      EXPECT_LE(proportion, 1.0);
    } else {
      EXPECT_EQ(proportion, 1.0);
    }
  }
  // Each replicate's line says whether the interval held the true value,
  // and the summary is their proportion.
  const auto per_replicate = lines_starting(report, "for haplotype[");
  ASSERT_EQ(per_replicate.size(), 40u * 8u);
  int inside = 0;
  for (const std::string& line : per_replicate)
    inside += line.back() == ' ' && line[line.size() - 2] == '1';
  int summary_inside = 0;
  for (const std::string& line : summary) {
    double proportion = 0.0;
    std::sscanf(line.c_str(), "a proportion %lf", &proportion);
    summary_inside += static_cast<int>(proportion * 40 + 0.5);
  }
  EXPECT_EQ(inside, summary_inside);
}

TEST(ConvergenceCheck, RandomStartsReachTheSameMaximum) {
  // A well-determined three-codon data set: every start must climb to the
  // same maximum, equal to the printed digits.
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "3";
  lines.ML_precision = "7";
  lines.max_clones = "3";
  lines.check_hillclimb = "y";
  lines.required_reps = "5";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  std::string data;
  const char* samples[] = {"0 0 0 1", "2 0 0 1", "0 2 0 1", "0 0 2 1", "2 2 0 1", "2 2 2 1",
                           "0 2 2 1", "1 0 0 2", "0 1 0 2", "1 1 0 2", "2 1 2 2", "0 0 1 2",
                           "1 1 1 3", "2 2 1 3", "0 0 0 2", "2 0 2 1"};
  for (int copy = 0; copy < 4; ++copy)
    for (const char* s : samples) data += std::string(s) + "\n";
  test::write_file(dir.file("QDLdatafile.txt"), data);
  const std::string report = run_in(dir, 7);

  EXPECT_NE(report.find("\n\nPrograme has run 5 replicates to check it always converges on the "
                        "same set of ML estimates\nirrespective of starting estimates of haplotype "
                        "frequency\n"),
            std::string::npos);
  const auto maxima = lines_starting(report, "largest ML was ");
  ASSERT_EQ(maxima.size(), 1u);
  char largest[64] = "", lowest[64] = "";
  ASSERT_EQ(std::sscanf(maxima[0].c_str(), "largest ML was %63s lowest was %63s", largest, lowest),
            2);
  EXPECT_STREQ(largest, lowest);
  const auto spreads = lines_starting(report, "lowest estimate of haplotype[");
  ASSERT_EQ(spreads.size(), 8u);
  for (const std::string& line : spreads) {
    double low = 0.0, high = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "lowest estimate of haplotype[%*d][%*d][%*d] was %lf highest was %lf",
                          &low, &high),
              2);
    // Estimates climbed to seven levels agree to about 1e-6.
    EXPECT_TRUE(test::near(low, high, 0.0, 2e-6)) << line;
  }
  EXPECT_EQ(report.find("Best estimates with 95 percent CI"), std::string::npos);
}

}  // namespace
}  // namespace qdl
