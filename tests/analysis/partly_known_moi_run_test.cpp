// The accuracy check with the MOI measured in a share of the simulated
// samples, through the built program: line 14 is read and echoed, and every
// replicate is analysed with both kinds of sample.
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

TEST(PartlyKnownMoiRun, AccuracyCheckMeasuresTheShareOfLineFourteen) {
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "2";
  lines.max_clones = "3";
  lines.clonality_known = "p";
  lines.distribution_type = "2";
  lines.check_programme_accuracy = "y";
  lines.simulation_transmission_intensity = "L";
  lines.required_dataset_size = "80";
  lines.required_reps = "3";
  test::write_file(dir.file("QDLparameters.txt"), lines.text() + "0.5\tmeasured_moi_share\n");
  const auto result = test::run_program(dir.path(), {"run", "--seed", "5"});
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  EXPECT_NE(report.find("required_reps read as 3\nmeasured_moi_share read as 0.500000\n"),
            std::string::npos);
  // Each replicate fits the Poisson and searches its mean's limits.
  std::size_t replicates = 0;
  for (std::size_t at = report.find("best estimate of NB or Poisson mean is ");
       at != std::string::npos; at = report.find("best estimate of NB or Poisson mean is ", at + 1))
    ++replicates;
  EXPECT_EQ(replicates, 3u);
  EXPECT_NE(report.find("a proportion "), std::string::npos);
  EXPECT_NE(report.find("data set simulated with random variation\nsamples with their MOI "
                        "measured="),
            std::string::npos);
}

}  // namespace
}  // namespace qdl
