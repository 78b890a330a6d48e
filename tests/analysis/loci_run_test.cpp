// Runs of folders holding QDLloci.tsv, in process: which analysis a folder
// gets, the settings the analysis of loci refuses before it fits anything,
// the existing parameter checks with their own messages, and data that
// cannot identify the frequencies.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/run_driver.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

constexpr std::uint32_t kSeed = 20261213u;

// Twelve samples over two loci, MOI unknown.
const char* kTwoLoci =
    "sample\tdhfr:S108N\tdhps:K540E\n"
    "a\t0\t0\nb\t2\t2\nc\t2\t0\nd\t1\t2\ne\t2\t2\nf\t0\t0\n"
    "g\t2\t1\nh\t2\t2\ni\t0\t2\nj\t1\t1\nk\t2\t2\nl\t0\t0\n";

ParameterLines loci_parameters() {
  return test::loci_poisson_parameters(6);
}

// What a run left: its exit status, its screen and error texts, and its
// report ("" when it wrote none).
struct RunOutcome {
  int status;
  std::string console;
  std::string errors;
  std::string report;
};

std::string text_of(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

RunOutcome run_folder(const std::string& folder, bool folder_named,
                      const std::vector<std::string>& markers = {}) {
  std::FILE* console = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  RunSetup setup{folder, kSeed, console, errors};
  setup.folder_named = folder_named;
  setup.summary = folder_named;
  setup.refuse_folder_without_parameters = folder_named;
  setup.markers = markers;
  RunOutcome outcome{run_quorandelith(setup), text_of(console), text_of(errors), ""};
  const std::string report = folder + "/QDLoutput.txt";
  if (std::filesystem::exists(report)) outcome.report = test::read_file(report);
  return outcome;
}

std::string folder_of(const TempDir& base, const std::string& line_1, bool loci_file,
                      bool datafile) {
  ParameterLines lines = loci_parameters();
  lines.data_type = line_1;
  const std::string folder = base.file("site");
  std::filesystem::create_directories(folder);
  test::write_file(folder + "/QDLparameters.txt", lines.text());
  if (loci_file) test::write_file(folder + "/QDLloci.tsv", kTwoLoci);
  if (datafile) test::write_file(folder + "/QDLdatafile.txt", "0 0 0 99\n2 2 2 99\n");
  return folder;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct ModeCase {
  const char* name;
  std::string line_1;
  bool loci_file;
  bool datafile;
  bool folder_named;
  int status;
  // In the errors of the run; a report is written only by an analysis.
  std::string error_part;
  bool report_written;
  std::string report_part;
};

class LociModeRun : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LociModeRun, MakesTheAnalysisTheFolderCallsFor) {
  const ModeCase& c = GetParam();
  TempDir base;
  const std::string folder = folder_of(base, c.line_1, c.loci_file, c.datafile);
  const RunOutcome outcome = run_folder(folder, c.folder_named);
  EXPECT_EQ(outcome.status, c.status) << outcome.errors;
  EXPECT_TRUE(has(outcome.errors, c.error_part)) << outcome.errors;
  EXPECT_EQ(!outcome.report.empty(), c.report_written);
  EXPECT_TRUE(has(outcome.report, c.report_part)) << outcome.report;
}

const char kOtherLine1[] =
    "quorandelith: QDLloci.tsv is in this folder but line 1 of QDLparameters.txt reads '3', not "
    "loci; write loci on line 1 to analyse QDLloci.tsv\n";
const char kBothFiles[] =
    "quorandelith: both QDLdatafile.txt and QDLloci.tsv are in this folder; keep one";

INSTANTIATE_TEST_SUITE_P(
    Folders, LociModeRun,
    ::testing::Values(ModeCase{"LociWordAndLociFile", "loci", true, false, true, 0, "", true,
                               "line 1 read as loci: the analysis of QDLloci.tsv\n"},
                      ModeCase{"LociWordWithCommentAndCrlf", "loci\tthe analysis of loci\r", true,
                               false, true, 0, "", true, "supported haplotypes"},
                      ModeCase{"NumberOnLine1", "3", true, false, true, 1, kOtherLine1, false, ""},
                      ModeCase{"BothDataFiles", "loci", true, true, true, 1, kBothFiles, false, ""},
                      ModeCase{"BothDataFilesNumberOnLine1", "3", true, true, true, 1, kBothFiles,
                               false, ""},
                      // Without arguments the program is the three-codon analysis, which
                      // reads line 1 as data_type and never opens QDLloci.tsv.
                      ModeCase{"NoArgumentsNeverLoci", "loci", true, false, false, 1, "", true,
                               "data_type read as 0\n"},
                      ModeCase{"ThreeCodonFolderNamed", "3", false, true, true, 0, "", true,
                               "data_type read as 3\n"}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

TEST(LociModeRun, NoArgumentRunOfALociFolderNeverMentionsLoci) {
  TempDir base;
  const RunOutcome outcome = run_folder(folder_of(base, "loci", true, false), false);
  EXPECT_FALSE(has(outcome.report, "QDLloci.tsv"));
  EXPECT_FALSE(has(outcome.report, "supported haplotypes"));
}

// A setting the analysis of loci does not do, or a value the existing
// checks refuse: the run stops before any fit, its report ending with the
// message, which names the parameter.
struct ParameterCase {
  const char* name;
  int line;  // 1 to 13
  std::string value;
  std::string message;
};

class LociParameterRefusal : public ::testing::TestWithParam<ParameterCase> {};

void set_line(ParameterLines& lines, int line, const std::string& value) {
  std::string* fields[] = {&lines.data_type,
                           &lines.ML_precision,
                           &lines.CI_precision,
                           &lines.max_clones,
                           &lines.lose_minority_clones,
                           &lines.detection_limit,
                           &lines.clonality_known,
                           &lines.distribution_type,
                           &lines.check_hillclimb,
                           &lines.check_programme_accuracy,
                           &lines.simulation_transmission_intensity,
                           &lines.required_dataset_size,
                           &lines.required_reps};
  *fields[line - 1] = value;
}

TEST_P(LociParameterRefusal, StopsNamingTheParameter) {
  const ParameterCase& c = GetParam();
  TempDir base;
  const std::string folder = folder_of(base, "loci", true, false);
  ParameterLines lines = loci_parameters();
  set_line(lines, c.line, c.value);
  test::write_file(folder + "/QDLparameters.txt", lines.text());
  const RunOutcome outcome = run_folder(folder, true);
  EXPECT_EQ(outcome.status, 1);
  const std::size_t at = outcome.report.rfind(c.message);
  ASSERT_NE(at, std::string::npos) << outcome.report;
  EXPECT_EQ(at + c.message.size(), outcome.report.size()) << "the message ends the report";
  EXPECT_TRUE(has(outcome.errors, c.message)) << outcome.errors;
  EXPECT_FALSE(has(outcome.report, "searching for the maximum"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LociParameterRefusal,
    ::testing::Values(
        ParameterCase{"FixedDispersal", 8, "1",
                      "ERROR in QDLparameters.txt: distribution_type is 1 (the negative binomial "
                      "with dispersal 20), which the analysis of QDLloci.tsv does not do yet; "
                      "write 0 (negative binomial) or 2 (Poisson) on line 8 to analyse it\n"},
        ParameterCase{"UnknownClonality", 7, "x",
                      "ERROR in QDLparameters.txt: clonality_known is x but must be y, n or p\n"},
        // The existing checks, with their own messages.
        ParameterCase{"MaxClonesZero", 4, "0",
                      "ERROR in QDLparameters.txt: max_clones is 0 but must lie between 1 and "
                      "20\n"},
        ParameterCase{"DistributionType7", 8, "7",
                      "ERROR in QDLparameters.txt: distribution_type is 7 but must be 0, 1 or 2 "
                      "when clonality_known is n\n"},
        ParameterCase{"BadIntensity", 11, "Q",
                      "Error reading intensity of transmission to be used for simulations. Must "
                      "be either H or L\n"}),
    [](const ::testing::TestParamInfo<ParameterCase>& param) {
      return std::string(param.param.name);
    });

// Every sample mixed at every locus: the frequencies are not identified.
// The run completes with the warning and gives no estimate.
TEST(LociDegenerateData, EveryCallMixedWarnsAndGivesNoEstimate) {
  TempDir base;
  const std::string folder = folder_of(base, "loci", true, false);
  test::write_file(folder + "/QDLloci.tsv",
                   "dhfr:S108N\tdhps:K540E\n1\t1\n1\t1\n1\tNA\n1\t1\n1\t1\n");
  const RunOutcome outcome = run_folder(folder, true);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  const std::string warning =
      "every sample is mixed (or missing) at every locus: the data do not identify the "
      "haplotype frequencies, so there are no estimates";
  EXPECT_TRUE(has(outcome.report, "WARNING " + warning)) << outcome.report;
  EXPECT_TRUE(has(outcome.console, "WARNING: " + warning)) << outcome.console;
  EXPECT_FALSE(has(outcome.report, "maximum log likelihood"));
  EXPECT_FALSE(has(outcome.report, "supported haplotypes"));
}

// One locus, MOI unknown, a negative binomial: the run completes, and the
// warning says what would identify the model.
TEST(LociDegenerateData, OneLocusNegativeBinomialCompletesWithItsWarning) {
  TempDir base;
  const std::string folder = folder_of(base, "loci", true, false);
  ParameterLines lines = loci_parameters();
  lines.distribution_type = "0";
  test::write_file(folder + "/QDLparameters.txt", lines.text());
  test::write_file(folder + "/QDLloci.tsv",
                   "dhps:K540E\n0\n0\n2\n1\n2\n0\n1\n2\n2\n0\n1\n0\n2\n2\n0\n");
  const RunOutcome outcome = run_folder(folder, true);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(has(outcome.report, "WARNING with one locus and no MOI measured"));
  EXPECT_TRUE(has(outcome.report, "distribution_type 2 (Poisson) identifies them"));
  EXPECT_TRUE(has(outcome.report, "maximum log likelihood"));
}

// The --marker combinations reach the report, with carriers worked out by
// hand from the twelve samples: 1*  (S108N mutant, either at K540E).
// Tested 12. Possible: every sample not called pure wildtype at S108N:
// b c d e g h j k = 8. Definite: one locus fixed, so the same 8.
// 11: tested 12; possible: b d e g h j k (c is pure 0 at K540E, i pure 0
// at S108N) = 7; definite: at most one fixed locus mixed: b d e g h k
// (j is mixed at both) = 6.
TEST(LociCombinationsRun, MarkersReachTheReportWithTheirCarriers) {
  TempDir base;
  const std::string folder = folder_of(base, "loci", true, false);
  const RunOutcome outcome = run_folder(folder, true, {"resistant=1*", "double=11"});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(has(outcome.report, "combinations, from --marker: samples carrying each\n"));
  EXPECT_TRUE(has(outcome.report, "  resistant  1*              8         8      12\n"))
      << outcome.report;
  EXPECT_TRUE(has(outcome.report, "  double     11              6         7      12\n"));
}

}  // namespace
}  // namespace qdl

namespace qdl {
namespace {

// Options a run may be given that do not fit the folder: refused before
// anything is written, never silently left undone; the message is one line
// (the folder's name ends the marker's).
struct OptionCase {
  const char* name;
  bool loci_folder;
  bool compare_distributions;
  bool slice;
  std::vector<std::string> markers;
  std::string message;
};

class LociOptionRefusal : public ::testing::TestWithParam<OptionCase> {};

TEST_P(LociOptionRefusal, StopsBeforeWritingAnything) {
  const OptionCase& c = GetParam();
  TempDir base;
  const std::string folder =
      folder_of(base, c.loci_folder ? "loci" : "3", c.loci_folder, !c.loci_folder);
  std::FILE* console = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  RunSetup setup{folder, kSeed, console, errors};
  setup.folder_named = true;
  setup.options.compare_distributions = c.compare_distributions;
  if (c.slice) setup.plan = {true, 1, 1};
  setup.markers = c.markers;
  const int status = run_quorandelith(setup);
  text_of(console);
  EXPECT_EQ(status, 1);
  const std::string said = text_of(errors);
  EXPECT_EQ(said.rfind(c.message, 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(std::filesystem::exists(folder + "/QDLoutput.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, LociOptionRefusal,
    ::testing::Values(
        OptionCase{"CompareDistributionsOfLoci",
                   true,
                   true,
                   false,
                   {},
                   "quorandelith: --compare-distributions is not available yet for a folder "
                   "holding QDLloci.tsv\n"},
        OptionCase{"SliceOfLoci",
                   true,
                   false,
                   true,
                   {},
                   "quorandelith: --replicates is not available yet for a folder holding "
                   "QDLloci.tsv\n"},
        OptionCase{"MarkerOnThreeCodons",
                   false,
                   false,
                   false,
                   {"q=111"},
                   "quorandelith: --marker names combinations of loci, but "}),
    [](const ::testing::TestParamInfo<OptionCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace qdl

namespace qdl {
namespace {

// A folder over `loci` loci (up to seven), MOI unknown, with
// lose_minority_clones y at `limit` and `max_clones`.
std::string lost_clones_folder(const TempDir& base, int loci, const std::string& limit,
                               const std::string& max_clones, const std::string& lose) {
  const std::string folder = base.file("site" + std::to_string(loci) + limit + max_clones + lose);
  std::filesystem::create_directories(folder);
  ParameterLines lines = loci_parameters();
  lines.lose_minority_clones = lose;
  lines.detection_limit = limit;
  lines.max_clones = max_clones;
  test::write_file(folder + "/QDLparameters.txt", lines.text());
  std::string text;
  const char* names[] = {"dhfr:N51I",  "dhfr:C59R",  "dhfr:S108N", "dhps:A437G",
                         "dhps:K540E", "dhps:A581G", "dhfr:I164L"};
  for (int l = 0; l < loci; ++l) text += std::string(l ? "\t" : "") + names[l];
  text += "\n";
  const char* rows[] = {"0000000", "2222222", "2020202", "0202020", "2200110",
                        "1000000", "2222200", "0022000", "2002001", "0000022"};
  for (const char* row : rows) {
    for (int l = 0; l < loci; ++l) {
      if (l) text += "\t";
      text += row[l];
    }
    text += "\n";
  }
  test::write_file(folder + "/QDLloci.tsv", text);
  return folder;
}

struct LostClonesCase {
  const char* name;
  int loci;
  std::string limit;
  std::string max_clones;
  std::string message;  // "" when the run goes ahead
};

class LociLostClones : public ::testing::TestWithParam<LostClonesCase> {};

// Where no clone can be lost the run goes ahead; where clones are lost the
// run stops, before any fit, saying what would fit: beyond the cost of
// following lost clones (5^7 x 128 x 20 = 2.0e8 at 0.1 over 7 loci,
// 11^5 x 32 x 20 = 1.03e8 at 0.25 over 5) the most loci, the highest limit
// and the max_clones that fit.
TEST_P(LociLostClones, RunsOnlyWhatItCanFollow) {
  const LostClonesCase& c = GetParam();
  TempDir base;
  const RunOutcome outcome =
      run_folder(lost_clones_folder(base, c.loci, c.limit, c.max_clones, "y"), true);
  if (c.message.empty()) {
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(has(outcome.report, "supported haplotypes")) << outcome.report;
    return;
  }
  EXPECT_EQ(outcome.status, 1);
  const std::size_t at = outcome.report.rfind(c.message);
  ASSERT_NE(at, std::string::npos) << outcome.report;
  EXPECT_EQ(at + c.message.size(), outcome.report.size()) << "the message ends the report";
  EXPECT_TRUE(has(outcome.errors, c.message)) << outcome.errors;
  EXPECT_FALSE(has(outcome.report, "searching for the maximum"));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LociLostClones,
    ::testing::Values(
        LostClonesCase{"NothingLostAt005With20", 5, "0.05", "20", ""},
        LostClonesCase{"NothingLostAt01With10", 2, "0.1", "10", ""},
        // Within the cost the run still stops, saying what would run.
        LostClonesCase{"SixLociAt01", 6, "0.1", "20",
                       "ERROR in QDLparameters.txt: lose_minority_clones is y with "
                       "detection_limit 0.1 and max_clones 20, so clones can be lost, which the "
                       "analysis of QDLloci.tsv does not do yet; write max_clones 10 or less on "
                       "line 4 (no clone is then lost), or n on line 5, to analyse it\n"},
        LostClonesCase{"FourLociAt025", 4, "0.25", "20",
                       "ERROR in QDLparameters.txt: lose_minority_clones is y with "
                       "detection_limit 0.25 and max_clones 20, so clones can be lost, which the "
                       "analysis of QDLloci.tsv does not do yet; write max_clones 4 or less on "
                       "line 4 (no clone is then lost), or n on line 5, to analyse it\n"},
        LostClonesCase{"SevenLociAt01", 7, "0.1", "20",
                       "ERROR in QDLparameters.txt: lose_minority_clones is y with "
                       "detection_limit 0.1 and max_clones 20, so clones can be lost; following "
                       "them over 7 loci takes 2e+08 cell updates per evaluation, more than the "
                       "1e+08 allowed. What would fit: at most 6 loci at this detection_limit, a "
                       "detection_limit of at most 0.05 for 7 loci, or max_clones 10, at which no "
                       "clone is lost\n"},
        LostClonesCase{"FiveLociAt025", 5, "0.25", "20",
                       "ERROR in QDLparameters.txt: lose_minority_clones is y with "
                       "detection_limit 0.25 and max_clones 20, so clones can be lost; following "
                       "them over 5 loci takes 1.03e+08 cell updates per evaluation, more than "
                       "the 1e+08 allowed. What would fit: at most 4 loci at this "
                       "detection_limit, a detection_limit of at most 0.2 for 5 loci, or "
                       "max_clones 4, at which no clone is lost\n"}),
    [](const ::testing::TestParamInfo<LostClonesCase>& param) {
      return std::string(param.param.name);
    });

// The part of a report from the maximum on, without the lines that time
// the run.
std::string from_the_maximum(const std::string& report) {
  const std::size_t at = report.find("maximum log likelihood");
  if (at == std::string::npos) return "";
  std::string kept;
  std::size_t start = at;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size() - 1;
    const std::string line = report.substr(start, end + 1 - start);
    if (line.find("second") == std::string::npos && line.find("time") == std::string::npos)
      kept += line;
    start = end + 1;
  }
  return kept;
}

// With detection_limit x max_clones <= 1 no clone is lost, so the fit is
// the one without lost clones, digit for digit.
TEST(LociLostClones, NothingLostGivesTheRunWithoutLoss) {
  TempDir base;
  const RunOutcome lost = run_folder(lost_clones_folder(base, 3, "0.1", "10", "y"), true);
  const RunOutcome seen = run_folder(lost_clones_folder(base, 3, "0.1", "10", "n"), true);
  ASSERT_EQ(lost.status, 0) << lost.errors;
  ASSERT_EQ(seen.status, 0) << seen.errors;
  const std::string expected = from_the_maximum(seen.report);
  ASSERT_FALSE(expected.empty()) << seen.report;
  EXPECT_EQ(from_the_maximum(lost.report), expected);
}

}  // namespace
}  // namespace qdl
