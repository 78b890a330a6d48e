// Data that say little, through the built program: nearly every sample
// alike, one codon, few clones. Each run completes, every interval holds its
// estimate, and a site with no mutant at all reports its mutant haplotypes
// at 0 with an upper limit above 0.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int n = 0; n < times; ++n) text += line;
  return text;
}

struct Case {
  std::string name;
  std::string parameters;
  std::string data;
};

ParameterLines unknown_moi(int data_type, int max_clones, char lose, const char* limit,
                           int distribution_type) {
  ParameterLines lines;
  lines.data_type = std::to_string(data_type);
  lines.ML_precision = "4";
  lines.CI_precision = "2";
  lines.max_clones = std::to_string(max_clones);
  lines.lose_minority_clones = std::string(1, lose);
  lines.detection_limit = limit;
  lines.clonality_known = "n";
  lines.distribution_type = std::to_string(distribution_type);
  return lines;
}

// Runs the case in a fresh folder; the run must complete. Returns its
// QDLresults.json.
nlohmann::json completed_run(const Case& c) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), c.parameters);
  test::write_file(dir.file("QDLdatafile.txt"), c.data);
  test::ProgramOptions options;
  options.timeout_seconds = 300;
  const auto result = test::run_program(dir.path(), options);
  EXPECT_EQ(result.status, 0) << result.errors;
  return nlohmann::json::parse(test::read_file(dir.file("QDLresults.json")));
}

// Simulated data sets of the accuracy check whose analysis stopped, written
// out: 118 wildtype samples and 2 mixed (one codon, MOI unknown), where the
// dispersal's lower search halved its bracket to a dispersal of exactly 0;
// and 120 wildtype samples, where a log-likelihood of 0 rounded above 0.
TEST(UninformativeData, SimulatedDataSetsThatStoppedNowComplete) {
  const std::string nearly_wildtype = repeated("0 0 0 99\n", 118) + repeated("1 0 0 99\n", 2);
  const Case cases[] = {
      {"one codon, negative binomial, every clone seen", unknown_moi(1, 3, 'n', "0.1", 0).text(),
       nearly_wildtype},
      {"one codon, negative binomial, minorities lost below 0.25",
       unknown_moi(1, 3, 'y', "0.25", 0).text(), nearly_wildtype},
      {"every sample wildtype, 12 clones, dispersal 20, minorities lost",
       unknown_moi(1, 12, 'y', "0.25", 1).text(), repeated("0 0 0 99\n", 120)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json results = completed_run(c);
    EXPECT_EQ(results["completed"], true);
    test::expect_estimates_inside_limits(results);
  }
}

// Every sample alike, for each distribution, data_type 1 to 4, minority
// clones lost or not and max_clones 1 to 3: each run completes with limits
// that hold their estimates. One test a distribution, so that they run side
// by side.
class EverySampleAlike : public testing::TestWithParam<int> {};

TEST_P(EverySampleAlike, CompletesWithLimits) {
  struct Alike {
    const char* record;
    const char* what;
  };
  const Alike alike[] = {{"0 0 0 99\n", "wildtype"}, {"1 1 0 99\n", "mixed"}};
  std::vector<Case> cases;
  const int distribution = GetParam();
  for (int data_type = 1; data_type <= 4; ++data_type) {
    const int max_clones = 1 + (data_type + distribution) % 3;
    const char lose = data_type % 2 == 0 ? 'y' : 'n';
    // A sample of one clone cannot be mixed.
    const Alike& a = alike[max_clones > 1 && data_type >= 2 && data_type <= 3 ? 1 : 0];
    ParameterLines lines = unknown_moi(data_type, max_clones, lose, "0.25", distribution);
    lines.ML_precision = "3";
    cases.push_back({"distribution_type " + std::to_string(distribution) + ", data_type " +
                         std::to_string(data_type) + ", max_clones " + std::to_string(max_clones) +
                         ", lose " + lose + ", every sample " + a.what,
                     lines.text(), repeated(a.record, 30)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json results = completed_run(c);
    EXPECT_EQ(results["completed"], true);
    test::expect_estimates_inside_limits(results);
    const auto& clones = results["replicates"][0]["clone_distribution"];
    ASSERT_TRUE(clones.is_object());
    EXPECT_FALSE(clones["NB_mean"]["lower"].is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(UninformativeData, EverySampleAlike, testing::Values(0, 1, 2));

// A site where no sample carries any mutation, MOI unknown: the mutant
// haplotypes are estimated at 0 with an upper limit above 0, for each
// data_type 1 to 3, each distribution and minority clones lost or not; one
// test a data_type, so that they run side by side.
class NoMutantAnywhere : public testing::TestWithParam<int> {};

TEST_P(NoMutantAnywhere, GivesZeroWithAnUpperLimit) {
  const int data_type = GetParam();
  for (int distribution = 0; distribution <= 2; ++distribution)
    for (char lose : {'n', 'y'}) {
      const Case c{"data_type " + std::to_string(data_type) + ", distribution_type " +
                       std::to_string(distribution) + ", lose " + lose,
                   unknown_moi(data_type, 3, lose, "0.25", distribution).text(),
                   repeated("0 0 0 99\n", 60)};
      SCOPED_TRACE(c.name);
      const nlohmann::json results = completed_run(c);
      ASSERT_EQ(results["completed"], true);
      test::expect_estimates_inside_limits(results);
      for (const auto& h : results["replicates"][0]["haplotypes"]) {
        if (h["in_model"] != true) continue;
        SCOPED_TRACE(h["haplotype"].get<std::string>());
        const double estimate = h["estimate"];
        const double lower = h["lower"];
        const double upper = h["upper"];
        if (h["haplotype"] == "000") {
          EXPECT_NEAR(estimate, 1.0, 1e-6);
          EXPECT_NEAR(upper, 1.0, 1e-6);
        } else {
          EXPECT_NEAR(estimate, 0.0, 1e-6);
          EXPECT_EQ(lower, 0.0);
          EXPECT_GT(upper, 0.0);
          EXPECT_LT(upper, 0.2);  // 60 samples rule out a common mutant
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(UninformativeData, NoMutantAnywhere, testing::Values(1, 2, 3));

}  // namespace
}  // namespace qdl
