// The self-checks of the analysis of loci, run in process: the accuracy
// check from a truth file and from the folder's own maximum, its coverage
// worked again from each replicate's limits, the refusals of a faulty truth
// file, the convergence check on an easy folder, and the same seed giving
// the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/loci_truth_file.h"
#include "analysis/run_driver.h"
#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using nlohmann::json;
using test::ParameterLines;
using test::TempDir;

constexpr std::uint32_t kSeed = 20261214u;

// Thirty samples over three loci, every MOI unknown; most are pure.
const char* kThreeLoci =
    "sample\tdhfr:S108N\tdhps:A437G\tdhps:K540E\n"
    "a\t2\t2\t2\nb\t0\t0\t0\nc\t2\t0\t0\nd\t2\t2\t2\ne\t1\t2\t2\nf\t2\t0\t0\n"
    "g\t0\t0\t0\nh\t2\t2\t2\ni\t2\t1\t1\nj\t2\t0\t0\nk\t2\t2\t2\nl\t0\t0\t0\n"
    "m\t2\t2\t2\nn\t2\t0\t0\no\t1\t0\t0\np\t2\t2\t2\nq\t0\t0\t0\nr\t2\t2\t2\n"
    "s\t2\t0\t0\nt\t2\t2\t2\nu\t0\t0\t0\nv\t2\t2\t2\nw\t1\t1\t1\nx\t2\t0\t0\n"
    "y\t2\t2\t2\nz\t0\t0\t0\nA\t2\t2\t2\nB\t2\t0\t0\nC\t2\t2\t2\nD\t0\t0\t0\n";

// Two samples with their MOI measured, for a check whose MOIs are.
const char* kThreeLociWithMoi = "dhfr:S108N\tdhps:A437G\tdhps:K540E\tmoi\n2\t2\t2\t1\n0\t0\t0\t1\n";

// A Poisson truth of three haplotypes, each at least 0.02.
const char* kTruth =
    "# three haplotypes over the loci of the folder\n"
    "mean\t1.5\n111\t0.5\n100\t0.3\n000\t0.2\n";

ParameterLines accuracy_parameters(int replicates, int samples) {
  ParameterLines lines = test::loci_poisson_parameters(10);
  lines.check_programme_accuracy = "y";
  lines.required_dataset_size = std::to_string(samples);
  lines.required_reps = std::to_string(replicates);
  return lines;
}

std::string make_folder(const TempDir& base, const std::string& name, const ParameterLines& lines,
                        const char* truth) {
  const std::string folder = test::loci_folder_with(base, name, lines, kThreeLoci);
  if (truth != nullptr) test::write_file(folder + "/QDLtruth.tsv", truth);
  return folder;
}

struct Outcome {
  int status;
  std::string errors;
  std::string report;
  json results;
};

std::string text_of(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

Outcome run_folder(const std::string& folder, std::uint32_t seed = kSeed) {
  std::FILE* console = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  RunSetup setup{folder, seed, console, errors};
  setup.folder_named = true;
  setup.refuse_folder_without_parameters = true;
  const int status = run_quorandelith(setup);
  text_of(console);
  Outcome outcome{status, text_of(errors), test::read_file(folder + "/QDLoutput.txt"), json()};
  outcome.results = json::parse(test::read_file(folder + "/QDLresults.json"));
  return outcome;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether a replicate's JSON limits of a haplotype hold `truth`, worked
// from the limits as written: a haplotype without limits (unsupported) is
// 0 exactly and holds a truth of 0 only.
bool json_holds(const json& haplotype, double truth) {
  if (haplotype["lower"].is_null() || haplotype["upper"].is_null())
    return haplotype["supported"] == false && truth == 0.0;
  return haplotype["lower"].get<double>() <= truth && truth <= haplotype["upper"].get<double>();
}

// The accuracy check of 10 data sets of 150 samples from the truth file:
// every replicate simulated with the truth, and the coverage, per haplotype
// and pooled, equal to the counts worked again from each replicate's
// limits.
TEST(LociAccuracyCheck, FromTheTruthFileGivesTheCoverageOfEachReplicatesLimits) {
  TempDir base;
  const std::string folder = make_folder(base, "site", accuracy_parameters(10, 150), kTruth);
  const Outcome outcome = run_folder(folder);
  ASSERT_EQ(outcome.status, 0) << outcome.errors << outcome.report;
  const json& check = outcome.results["accuracy_check"];
  ASSERT_TRUE(check.is_object());
  EXPECT_EQ(check["replicates"], 10);
  EXPECT_EQ(check["truth_from"], "QDLtruth.tsv");
  EXPECT_EQ(check["true_clone_parameters"]["NB_mean"], 1.5);
  EXPECT_TRUE(check["true_clone_parameters"]["NB_disp"].is_null());

  const std::vector<double> truth{0.2, 0, 0, 0, 0.3, 0, 0, 0.5};  // haplotypes 000 to 111
  const json& replicates = outcome.results["replicates"];
  ASSERT_EQ(replicates.size(), 10u);
  std::vector<int> held(8, 0);
  for (const json& r : replicates) {
    EXPECT_TRUE(r["simulated"].get<bool>());
    EXPECT_EQ(r["samples"], 150);
    for (std::size_t h = 0; h < 8; ++h) {
      const json& haplotype = r["haplotypes"][h];
      EXPECT_DOUBLE_EQ(haplotype["true_frequency"].get<double>(), truth[h]);
      held[h] += json_holds(haplotype, truth[h]) ? 1 : 0;
    }
  }
  int pooled_held = 0;
  for (std::size_t h = 0; h < 8; ++h) {
    const json& entry = check["haplotypes"][h];
    EXPECT_DOUBLE_EQ(entry["true_frequency"].get<double>(), truth[h]);
    EXPECT_EQ(entry["held"], held[h]) << "haplotype " << h;
    EXPECT_TRUE(test::near(held[h] / 10.0, entry["coverage"].get<double>(), 0, 1e-15));
    if (truth[h] >= 0.02) pooled_held += held[h];
  }
  const json& pooled = check["pooled"];
  EXPECT_EQ(pooled["haplotypes"], 3);
  EXPECT_EQ(pooled["intervals"], 30);
  EXPECT_EQ(pooled["held"], pooled_held);
  EXPECT_TRUE(test::near(pooled_held / 30.0, pooled["coverage"].get<double>(), 0, 1e-15));
  // 95% intervals: 30 of them hold the truth 21 times or fewer with a
  // chance of about 1e-5, so fewer points to limits that miss the truth.
  EXPECT_GE(pooled_held, 22);
  EXPECT_TRUE(has(outcome.report, "pooled over the 3 haplotypes of true frequency at least 0.02"));
  test::expect_estimates_inside_limits(outcome.results);
}

// Without a truth file the data sets are drawn from the folder's own
// maximum: the truth is the estimate a field run of the folder gives.
TEST(LociAccuracyCheck, WithoutATruthFileSimulatesFromTheFoldersMaximum) {
  TempDir base;
  const std::string checked = make_folder(base, "check", accuracy_parameters(2, 60), nullptr);
  ParameterLines field = accuracy_parameters(1, 60);
  field.check_programme_accuracy = "n";
  const std::string analysed = make_folder(base, "field", field, nullptr);
  const Outcome check = run_folder(checked);
  const Outcome estimate = run_folder(analysed);
  ASSERT_EQ(check.status, 0) << check.report;
  ASSERT_EQ(estimate.status, 0) << estimate.report;
  const json& maximum = estimate.results["replicates"][0];
  const json& accuracy = check.results["accuracy_check"];
  EXPECT_EQ(accuracy["truth_from"], "the maximum on QDLloci.tsv");
  for (std::size_t h = 0; h < 8; ++h)
    EXPECT_TRUE(test::near(maximum["haplotypes"][h]["estimate"].get<double>(),
                           accuracy["haplotypes"][h]["true_frequency"].get<double>(), 1e-12, 1e-15))
        << "haplotype " << h;
  EXPECT_TRUE(test::near(maximum["clone_distribution"]["NB_mean"]["estimate"].get<double>(),
                         accuracy["true_clone_parameters"]["NB_mean"].get<double>(), 1e-12, 0));
}

// With every MOI measured nothing is fitted: the clones per host follow
// the transmission intensity's shares, and the report says so.
TEST(LociAccuracyCheck, EveryMoiMeasuredDrawsTheIntensitysShares) {
  TempDir base;
  ParameterLines lines = accuracy_parameters(2, 80);
  lines.clonality_known = "y";
  lines.simulation_transmission_intensity = "L";
  const std::string folder = make_folder(base, "site", lines, kTruth);
  test::write_file(folder + "/QDLloci.tsv", kThreeLociWithMoi);
  const Outcome outcome = run_folder(folder);
  ASSERT_EQ(outcome.status, 0) << outcome.report;
  EXPECT_TRUE(has(outcome.report, "the MOI of every simulated sample is measured"));
  EXPECT_EQ(outcome.results["accuracy_check"]["replicates"], 2);
}

// The same seed gives the same files, apart from the start time and the
// seconds each replicate took.
TEST(LociAccuracyCheck, SameSeedGivesTheSameFiles) {
  TempDir base;
  const ParameterLines lines = accuracy_parameters(3, 60);
  const std::string first = make_folder(base, "first", lines, kTruth);
  const std::string second = make_folder(base, "second", lines, kTruth);
  Outcome a = run_folder(first);
  Outcome b = run_folder(second);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(test::mask_start_time(a.report), test::mask_start_time(b.report));
  for (Outcome* o : {&a, &b}) {
    o->results.erase("started");
    for (json& r : o->results["replicates"]) r.erase("seconds");
  }
  EXPECT_EQ(a.results.dump(), b.results.dump());
  EXPECT_EQ(test::read_file(first + "/QDLestimates.tsv"),
            test::read_file(second + "/QDLestimates.tsv"));
  EXPECT_EQ(test::read_file(first + "/QDLmarkers.tsv"),
            test::read_file(second + "/QDLmarkers.tsv"));
  // Another seed draws other data sets.
  const std::string third = make_folder(base, "third", lines, kTruth);
  const Outcome c = run_folder(third, kSeed + 1);
  EXPECT_NE(a.results["replicates"][0]["max_log_likelihood"],
            c.results["replicates"][0]["max_log_likelihood"]);
}

// A faulty truth file stops the run, naming the line and the fault.
struct TruthCase {
  const char* name;
  std::string text;
  std::string message;
};

class LociTruthRefusal : public ::testing::TestWithParam<TruthCase> {};

TEST_P(LociTruthRefusal, StopsNamingLineAndFault) {
  const TruthCase& c = GetParam();
  test::CapturedOutput out;
  EXPECT_THROW(parse_loci_truth(c.text, 3, out.sink()), FatalStop);
  EXPECT_EQ(out.text(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LociTruthRefusal,
    ::testing::Values(
        TruthCase{"TooFewDigits", "mean 1\n11 1\n",
                  "ERROR in QDLtruth.tsv line 2: the haplotype '11' has 2 digits, but "
                  "QDLloci.tsv has 3 loci\n"},
        TruthCase{"TooManyDigits", "mean 1\n# four loci\n1111\t1\n",
                  "ERROR in QDLtruth.tsv line 3: the haplotype '1111' has 4 digits, but "
                  "QDLloci.tsv has 3 loci\n"},
        TruthCase{"NotBinary", "mean 1\n120\t1\n",
                  "ERROR in QDLtruth.tsv line 2: the haplotype '120' must be written with the "
                  "digits 0 (wildtype) and 1 (mutant) only\n"},
        TruthCase{"SumBelowOne", "mean 1\n111\t0.5\n000\t0.499999\n",
                  "ERROR in QDLtruth.tsv: the haplotype frequencies sum to 0.999999, but must "
                  "sum to 1 (within 1e-09)\n"},
        TruthCase{"SumAboveOne", "mean 1\n111\t0.5\n000\t0.500000002\n",
                  "ERROR in QDLtruth.tsv: the haplotype frequencies sum to 1.000000002, but "
                  "must sum to 1 (within 1e-09)\n"},
        TruthCase{"NoFrequency", "mean 1\n111\tabc\n",
                  "ERROR in QDLtruth.tsv line 2: the frequency of 111 is 'abc' but must be a "
                  "number from 0 to 1\n"},
        TruthCase{"NegativeFrequency", "mean 1\n111\t0.5\n000\t-0.5\n",
                  "ERROR in QDLtruth.tsv line 3: the frequency of 000 is '-0.5' but must be a "
                  "number from 0 to 1\n"},
        TruthCase{"RepeatedHaplotype", "mean 1\n111\t0.5\n111\t0.5\n",
                  "ERROR in QDLtruth.tsv line 3: the haplotype 111 is given twice (first on "
                  "line 2)\n"},
        TruthCase{"ThreeFields", "mean 1\n111 0.5 x\n",
                  "ERROR in QDLtruth.tsv line 2: a line holds two fields, a haplotype (or mean, "
                  "or dispersal) and its value, but this one holds 3\n"},
        TruthCase{"MeanNotPositive", "mean\t0\n111\t1\n",
                  "ERROR in QDLtruth.tsv line 1: the mean is '0' but must be a number above 0\n"},
        TruthCase{"DispersalNotANumber", "mean 1\ndispersal x\n111\t1\n",
                  "ERROR in QDLtruth.tsv line 2: the dispersal is 'x' but must be a number "
                  "above 0\n"},
        TruthCase{"MeanTwice", "mean 1\nmean 2\n111\t1\n",
                  "ERROR in QDLtruth.tsv line 2: the mean is given twice (first on line 1)\n"},
        TruthCase{"NoMean", "111\t1\n",
                  "ERROR in QDLtruth.tsv: no line gives the mean of the clone distribution "
                  "(mean and its value; dispersal and its value for a negative binomial)\n"}),
    [](const ::testing::TestParamInfo<TruthCase>& param) { return std::string(param.param.name); });

// What a sound truth file holds, read with a byte-order mark, CRLF line
// ends, comments and blank lines.
TEST(LociTruthFile, ReadsFrequenciesAndTheCloneDistribution) {
  test::CapturedOutput out;
  const LociTruth truth = parse_loci_truth(
      "\xEF\xBB\xBF# truth\r\nmean 2.5\r\ndispersal\t0.75\r\n\r\n110 0.25\r\n001\t0.75\r\n", 3,
      out.sink());
  EXPECT_EQ(truth.kind, CloneDistributionKind::kNegativeBinomial);
  EXPECT_DOUBLE_EQ(truth.clones.mean, 2.5);
  EXPECT_DOUBLE_EQ(truth.clones.dispersal, 0.75);
  const std::vector<double> expected{0, 0.75, 0, 0, 0, 0, 0.25, 0};
  EXPECT_EQ(truth.frequencies, expected);
  EXPECT_EQ(out.text(), "");
  const LociTruth poisson = parse_loci_truth("mean 1\n1 1\n", 1, out.sink());
  EXPECT_EQ(poisson.kind, CloneDistributionKind::kPoisson);
}

// A faulty truth file in a folder stops the accuracy check before any
// data set is simulated, the message ending the report.
TEST(LociAccuracyCheck, FaultyTruthFileStopsTheRun) {
  TempDir base;
  const std::string folder =
      make_folder(base, "site", accuracy_parameters(2, 50), "mean 1\n11\t1\n");
  const Outcome outcome = run_folder(folder);
  EXPECT_EQ(outcome.status, 1);
  const std::string message =
      "ERROR in QDLtruth.tsv line 2: the haplotype '11' has 2 digits, but QDLloci.tsv has 3 "
      "loci\n";
  EXPECT_EQ(outcome.report.substr(outcome.report.size() - message.size()), message);
  EXPECT_FALSE(has(outcome.report, "simulated data set"));
  EXPECT_EQ(outcome.results["completed"], false);
}

// The parameter file's checks of the self-checks hold in loci mode too.
TEST(LociSelfChecks, ParameterChecksOfTheChecksStillStop) {
  TempDir base;
  ParameterLines both = accuracy_parameters(2, 50);
  both.check_hillclimb = "y";
  ParameterLines no_reps = accuracy_parameters(0, 50);
  ParameterLines no_samples = accuracy_parameters(2, 0);
  const std::pair<ParameterLines, std::string> cases[] = {
      {both, "Error cannot check hillclimbing algorithm and programme accuarcy at the same time\n"},
      {no_reps,
       "ERROR in QDLparameters.txt: required_reps is 0 but must be at least 1 when "
       "check_hillclimb or check_programme_accuracy is y\n"},
      {no_samples,
       "ERROR in QDLparameters.txt: required_dataset_size is 0 but must lie between 1 and 5000 "
       "when check_programme_accuracy is y\n"}};
  int n = 0;
  for (const auto& [lines, message] : cases) {
    const Outcome outcome =
        run_folder(make_folder(base, "site" + std::to_string(n++), lines, kTruth));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(has(outcome.report, message)) << outcome.report;
  }
}

// The convergence check on an easy folder: every search from a random
// start reaches the same maximum and the same estimates, with no limits.
TEST(LociConvergenceCheck, MaximaAndEstimatesAgreeOnAnEasyFolder) {
  TempDir base;
  ParameterLines lines = accuracy_parameters(6, 100);
  lines.check_programme_accuracy = "n";
  lines.check_hillclimb = "y";
  lines.distribution_type = "0";
  const Outcome outcome = run_folder(make_folder(base, "site", lines, nullptr));
  ASSERT_EQ(outcome.status, 0) << outcome.report;
  const json& check = outcome.results["convergence_check"];
  ASSERT_TRUE(check.is_object());
  EXPECT_EQ(check["replicates"], 6);
  EXPECT_EQ(outcome.results["replicates"].size(), 6u);
  // EM stops when a cycle gains less than 1e-11: maxima agree to 1e-7.
  EXPECT_TRUE(test::near(check["largest_max_log_likelihood"].get<double>(),
                         check["lowest_max_log_likelihood"].get<double>(), 0, 1e-7));
  for (const json& h : check["haplotypes"])
    EXPECT_TRUE(test::near(h["lowest"].get<double>(), h["highest"].get<double>(), 0, 1e-4))
        << h["haplotype"];
  // No limits are searched in the convergence check.
  for (const json& r : outcome.results["replicates"])
    EXPECT_TRUE(r["haplotypes"][0]["lower"].is_null());
  EXPECT_TRUE(has(outcome.report, "the convergence check searched the maximum 6 times"));
  EXPECT_TRUE(check["clone_distribution"]["NB_disp"].is_object());
}

}  // namespace
}  // namespace qdl
