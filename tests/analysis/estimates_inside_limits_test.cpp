// Every reported estimate lies inside its reported limits: extreme data
// sets, through the built program. A run either completes with each
// estimate inside its interval, or stops and says why; it never completes
// with an interval that leaves its own estimate out.
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

// Concatenates `times` copies of line; each data case uses it to build a file of identical
// samples.
std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int n = 0; n < times; ++n) text += line;
  return text;
}

// Fixes ML_precision at 3 and CI_precision at 2, lower than the 6 and 4 of mean_far_out;
// data_type, max_clones, clonality_known and distribution_type come from each case.
ParameterLines quick(const char* data_type, const char* max_clones, const char* clonality,
                     const char* distribution) {
  ParameterLines lines;
  lines.data_type = data_type;
  lines.ML_precision = "3";
  lines.CI_precision = "2";
  lines.max_clones = max_clones;
  lines.clonality_known = clonality;
  lines.distribution_type = distribution;
  return lines;
}

TEST(EstimatesInsideLimits, ExtremeDataSetsNeverReportAnEstimateOutsideItsInterval) {
  struct Case {
    const char* name;
    std::string parameters;
    std::string data;
  };
  ParameterLines mean_far_out;  // the clone distribution's mean far above 5
  mean_far_out.data_type = "1";
  mean_far_out.ML_precision = "6";
  mean_far_out.CI_precision = "4";
  mean_far_out.max_clones = "10";
  mean_far_out.clonality_known = "n";
  mean_far_out.distribution_type = "2";
  // Starts from quick and adds lose_minority_clones with detection_limit 0.3; its data are ten
  // copies of one line and one different sample.
  ParameterLines lost_minorities = quick("1", "5", "y", "0");
  lost_minorities.lose_minority_clones = "y";
  lost_minorities.detection_limit = "0.3";
  const Case cases[] = {
      {"every sample mixed with the MOI unknown, Poisson", mean_far_out.text(),
       repeated("1 0 0 99\n", 100)},
      {"every sample wildtype", quick("3", "4", "y", "0").text(), repeated("0 0 0 1\n", 30)},
      {"every sample mutant", quick("3", "4", "y", "0").text(), repeated("2 2 2 1\n", 30)},
      {"a single mixed sample", quick("3", "4", "y", "0").text(), "1 1 1 3\n"},
      {"every sample mixed, negative binomial", quick("2", "5", "n", "0").text(),
       repeated("1 1 0 99\n", 40)},
      {"every sample wildtype, Poisson", quick("1", "4", "n", "1").text(),
       repeated("0 0 0 99\n", 40)},
      {"dhfr with one genotype", quick("4", "4", "y", "0").text(), repeated("2 2 2 2\n", 20)},
      {"lost minorities, mostly mixed", lost_minorities.text(),
       repeated("1 0 0 5\n", 10) + "0 0 0 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in its own TempDir, so no case reads another case's files.
    TempDir dir;
    test::write_file(dir.file("QDLparameters.txt"), c.parameters);
    test::write_file(dir.file("QDLdatafile.txt"), c.data);
    test::ProgramOptions options;
    options.timeout_seconds = 300;
    const auto result = test::run_program(dir.path(), options);
    // Only 0, a completed run, or 1, a run stopped with a reason, pass; any other status fails the
    // case before the results file is read.
    ASSERT_TRUE(result.status == 0 || result.status == 1) << result.status;
    const auto results = nlohmann::json::parse(test::read_file(dir.file("QDLresults.json")));
    // QDLresults.json is read for both statuses, and its completed flag must agree with the exit
    // status, so a stopped run still writes it.
    EXPECT_EQ(results["completed"], result.status == 0);
    if (result.status == 0) {
      // Only a completed run has intervals to check; a stopped run must instead point the user to
      // the end of QDLoutput.txt.
      test::expect_estimates_inside_limits(results);
    } else {
      EXPECT_NE(result.errors.find("the reason is at the end of QDLoutput.txt"), std::string::npos)
          << result.errors;
    }
  }
}

}  // namespace
}  // namespace qdl
