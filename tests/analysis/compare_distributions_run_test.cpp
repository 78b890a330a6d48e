// quorandelith run --compare-distributions through the built program: the
// report section, QDLmodels.tsv and the models section of QDLresults.json,
// the same analysis otherwise, and the runs it refuses.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/document_checks.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

// Codon 1 of 120 samples, their MOI not measured.
std::string unknown_moi_data() {
  std::string text;
  // Only the first column varies between these lines: 52 + 30 + 38 gives the 120 samples, and
  // every line ends with 99.
  for (int n = 0; n < 52; ++n) text += "0 0 0 99\n";
  for (int n = 0; n < 30; ++n) text += "2 0 0 99\n";
  for (int n = 0; n < 38; ++n) text += "1 0 0 99\n";
  return text;
}

// These are the settings each test in this file starts from; the refusal test changes
// clonality_known and check_hillclimb on its own copy.
ParameterLines unknown_moi_parameters() {
  ParameterLines lines;
  lines.data_type = "1";
  lines.ML_precision = "5";
  lines.CI_precision = "3";
  lines.max_clones = "8";
  lines.clonality_known = "n";
  lines.distribution_type = "2";
  return lines;
}

// std::getline drops each '\n' and adds no empty entry after a final one, so a file holding a
// header and three rows that ends in a newline gives exactly 4 lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The same files are run twice with seed 11, once plain and once with --compare-distributions, so
// whatever differs between the two reports can only come from the option.
TEST(CompareDistributionsRun, AddsTheSectionAndTheFilesAndLeavesTheAnalysisAsItWas) {
  TempDir plain, compared;
  for (const TempDir* dir : {&plain, &compared}) {
    test::write_file(dir->file("QDLparameters.txt"), unknown_moi_parameters().text());
    test::write_file(dir->file("QDLdatafile.txt"), unknown_moi_data());
  }
  // Both runs take seed 11, so their draws are equal and the plain report can be a prefix of the
  // compared one, which the check below needs.
  ASSERT_EQ(test::run_program(plain.path(), {"run", plain.path(), "--seed", "11"}).status, 0);
  const auto result = test::run_program(
      compared.path(), {"run", compared.path(), "--seed", "11", "--compare-distributions"});
  ASSERT_EQ(result.status, 0) << result.errors;
  // The summary on the screen names the models file beside the others.
  EXPECT_NE(result.console.find("QDLresults.svg, QDLmodels.tsv\n"), std::string::npos)
      << result.console;

  // The report of the analysis itself is unchanged; the section follows it.
  const std::string before = test::mask_start_time(test::read_file(plain.file("QDLoutput.txt")));
  // Both reports pass through mask_start_time before they are compared, because the start time
  // written in them differs between the two runs.
  const std::string after = test::mask_start_time(test::read_file(compared.file("QDLoutput.txt")));
  // The compared report must begin with the whole plain report, byte for byte; section holds only
  // what follows it, so each phrase below must come from the appended part.
  ASSERT_EQ(after.substr(0, before.size()), before);
  const std::string section = after.substr(before.size());
  for (const char* text :
       {"Comparison of the distributions of clones per infection\n",
        "\nPoisson: maximum log likelihood=", "\nnegative binomial with dispersal 20: maximum",
        "\nnegative binomial: maximum log likelihood=",
        "likelihood-ratio test of the negative binomial against the Poisson: statistic=",
        "the data support the ",
        "the confidence limits above are those of distribution_type 2 of QDLparameters.txt\n"})
    EXPECT_NE(section.find(text), std::string::npos) << text;

  // One row per distribution: 13 fixed columns, 2 haplotypes, 8 clone classes.
  const auto rows = lines_of(test::read_file(compared.file("QDLmodels.tsv")));
  // One header row plus one row for each of the three fits the section names: the Poisson, the
  // negative binomial with dispersal 20 and the negative binomial.
  ASSERT_EQ(rows.size(), 4u);
  for (const std::string& row : rows)
    EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 13 + 2 + 8 - 1) << row;
  // rows[0] is the header, so the first fit row starts with the Poisson in its first column.
  EXPECT_EQ(rows[1].substr(0, 8), "poisson\t");

  const Json results = Json::parse(test::read_file(compared.file("QDLresults.json")));
  const Json schema = test::results_schema();
  // Each schema fault is reported on its own as a non-fatal failure, so one run lists all of them.
  for (const std::string& fault : test::schema_faults(results, schema, schema))
    ADD_FAILURE() << fault;
  const Json& models = results["models"];
  ASSERT_TRUE(models.is_object());
  // The Poisson of the parameter file is the analysis of the replicate.
  const Json& poisson = models["distributions"][0];
  EXPECT_EQ(poisson["max_log_likelihood"], results["replicates"][0]["max_log_likelihood"]);
  // Without --limits-for-all only the parameter file's distribution gets limits: the Poisson has
  // them and the third fit does not.
  EXPECT_TRUE(poisson["has_limits"].get<bool>());
  EXPECT_FALSE(models["distributions"][2]["has_limits"].get<bool>());
  // The plain run writes no models section and no comparison chart, so both depend on the option.
  EXPECT_TRUE(Json::parse(test::read_file(plain.file("QDLresults.json")))["models"].is_null());
  const std::string title = "Clones per infected host under each distribution compared";
  EXPECT_NE(test::read_file(compared.file("QDLresults.svg")).find(title), std::string::npos);
  EXPECT_EQ(test::read_file(plain.file("QDLresults.svg")).find(title), std::string::npos);
}

// Each case is a setting that forbids the comparison; the run must stop with status 1 and end
// QDLoutput.txt with that case's own message.
TEST(CompareDistributionsRun, RefusesDataWithoutAnEstimatedCloneDistribution) {
  struct Case {
    const char* what;
    std::string clonality_known;
    std::string check_hillclimb;
    const char* message;
  };
  const Case cases[] = {
      {"MOI known", "y", "n",
       "ERROR --compare-distributions needs the distribution of clones per infection to be "
       "estimated, but clonality_known is y: use n, or p to fit it to the measured MOIs\n"},
      {"convergence check", "n", "y",
       "ERROR --compare-distributions compares distributions on field data, but "
       "QDLparameters.txt asks for a self-check (check_hillclimb or check_programme_accuracy is "
       "y)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ParameterLines lines = unknown_moi_parameters();
    lines.clonality_known = c.clonality_known;
    lines.check_hillclimb = c.check_hillclimb;
    test::write_file(dir.file("QDLparameters.txt"), lines.text());
    test::write_file(dir.file("QDLdatafile.txt"), "0 0 0 1\n");
    const auto result = test::run_program(dir.path(), {"run", "--compare-distributions"});
    EXPECT_EQ(result.status, 1);
    const std::string report = test::read_file(dir.file("QDLoutput.txt"));
    // The last message.size() characters of the report must equal the message, so nothing may
    // follow it.
    EXPECT_EQ(report.substr(report.size() - std::string(c.message).size()), c.message);
    // The models file says the run gave no comparison: a header only.
    EXPECT_EQ(lines_of(test::read_file(dir.file("QDLmodels.tsv"))).size(), 1u);
  }
}

// --limits-for-all adds limits for the two negative-binomial fits, while the Poisson of the
// parameter file keeps only the limits already given in the analysis above.
TEST(CompareDistributionsRun, LimitsForAllGivesEachFitItsLimits) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), unknown_moi_parameters().text());
  test::write_file(dir.file("QDLdatafile.txt"), unknown_moi_data());
  const auto result =
      test::run_program(dir.path(), {"run", "--compare-distributions", "--limits-for-all"});
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  EXPECT_NE(report.find("\nlimits under the negative binomial with dispersal 20\n"),
            std::string::npos);
  EXPECT_NE(report.find("\nlimits under the negative binomial\n"), std::string::npos);
  EXPECT_EQ(report.find("\nlimits under the Poisson\n"), std::string::npos);  // given above
  const Json results = Json::parse(test::read_file(dir.file("QDLresults.json")));
  const Json schema = test::results_schema();
  for (const std::string& fault : test::schema_faults(results, schema, schema))
    ADD_FAILURE() << fault;
  for (const Json& fit : results["models"]["distributions"]) {
    EXPECT_TRUE(fit["has_limits"].get<bool>()) << fit["distribution"];
    const Json& mean = fit["NB_mean"];
    EXPECT_LE(mean["lower"].get<double>(), mean["estimate"].get<double>());
    EXPECT_LE(mean["estimate"].get<double>(), mean["upper"].get<double>());
  }
}

// The option on its own is refused as usage: status 2, not the 1 of the refused analyses above,
// with the missing option named on the error stream.
TEST(CompareDistributionsRun, LimitsForAllNeedsTheComparison) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), unknown_moi_parameters().text());
  test::write_file(dir.file("QDLdatafile.txt"), unknown_moi_data());
  const auto result = test::run_program(dir.path(), {"run", "--limits-for-all"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.errors.find("--compare-distributions"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace qdl
