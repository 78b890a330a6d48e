// The results files at the end of a run: written whole under temporary
// names and renamed, marked not completed after a stop, and every failure
// to write one said on standard error with status 1.
#include "results/results_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/document_checks.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

// Seven records of four numbers each, enough for the small run to complete.
const char* const kData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n2 2 2 1\n";

// Only data_type and max_clones are set here; every other parameter line keeps the value
// ParameterLines gives it.
ParameterLines small_run() {
  ParameterLines lines;
  lines.data_type = "1";
  lines.max_clones = "3";
  return lines;
}

// Both input files are written over, so a second call gives a later run new parameters on the same
// data.
void write_inputs(const TempDir& dir, const std::string& parameters) {
  test::write_file(dir.file("QDLparameters.txt"), parameters);
  test::write_file(dir.file("QDLdatafile.txt"), kData);
}

std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.path().c_str());
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// Temporary names contain ".tmp-", so none may be left behind after a write, whether it succeeded
// or failed.
void expect_no_temporary_file(const TempDir& dir) {
  for (const std::string& name : names_in(dir))
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// lstat rather than stat, so a symbolic link never counts as regular, even when it points to a
// file.
bool is_regular(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Each fault found against the results schema is added as a test failure; the parsed results are
// still returned for the checks that follow.
Json results_of(const TempDir& dir) {
  const Json results = Json::parse(test::read_file(dir.file("QDLresults.json")));
  const Json schema = test::results_schema();
  for (const std::string& fault : test::schema_faults(results, schema, schema))
    ADD_FAILURE() << fault;
  return results;
}

TEST(ResultsFiles, ACompletedRunLeavesTheThreeFilesAndNoOther) {
  TempDir dir;
  write_inputs(dir, small_run().text());
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  // Six names: the two inputs, the report and the three results files.
  EXPECT_EQ(names_in(dir).size(), 6u);
  EXPECT_EQ(results_of(dir)["completed"], true);
  // data_type 1: two haplotypes in the model, one row each.
  const std::string tsv = test::read_file(dir.file("QDLestimates.tsv"));
  // Three line ends: the header and the two rows.
  EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 3);
  EXPECT_EQ(test::xml_fault(test::read_file(dir.file("QDLresults.svg"))), "");
}

TEST(ResultsFiles, AFatalStopReplacesAStaleResultWithItsMessage) {
  TempDir dir;
  write_inputs(dir, small_run().text());
  // A first run that succeeds leaves a completed result in place for the second run to replace.
  ASSERT_EQ(test::run_program(dir.path()).status, 0);
  ASSERT_EQ(results_of(dir)["completed"], true);

  ParameterLines lines = small_run();
  // data_type 7 is outside the range 1 to 4 that the message below names, so the second run stops
  // in initialisation.
  lines.data_type = "7";
  write_inputs(dir, lines.text());
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  const Json results = results_of(dir);
  EXPECT_EQ(results["completed"], false);
  const std::string message = "ERROR in Initialise  data_type must have a value between 1 and 4";
  // The stop's paragraph is the single line of its message.
  EXPECT_EQ(results["stop"], Json::parse(R"({"reason": "fatal_stop", "message": ")" + message +
                                         R"(", "paragraph": [")" + message + R"("]})"));
  EXPECT_TRUE(results["replicates"].empty());
  // Nothing but the header line is left of the estimates.
  EXPECT_EQ(test::read_file(dir.file("QDLestimates.tsv")),
            "replicate\thaplotype\tlabel\testimate\tlower\tupper\tdirect_estimate\tprevalence\n");
  EXPECT_EQ(test::xml_fault(test::read_file(dir.file("QDLresults.svg"))), "");
}

TEST(ResultsFiles, AStopMessageQuotingMarkupStaysWellFormed) {
  // Letters that XML and JSON must escape, and a byte that is not UTF-8,
  // end up in the last paragraph of a stop in validation.
  TempDir dir;
  ParameterLines lines = small_run();
  lines.lose_minority_clones = "<";
  lines.clonality_known = "\xe9";
  lines.check_hillclimb = "&";
  lines.simulation_transmission_intensity = "\"";
  write_inputs(dir, lines.text());
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  const Json results = results_of(dir);
  EXPECT_EQ(results["parameters"]["lose_minority_clones"], "<");
  EXPECT_EQ(results["parameters"]["clonality_known"], "\xef\xbf\xbd");  // U+FFFD
  EXPECT_EQ(results["stop"]["message"],
            "Error reading intensity of transmission to be used for simulations. Must be either H "
            "or L");
  // The run stops before any mode is recorded, so mode is null.
  EXPECT_TRUE(results["mode"].is_null());
  EXPECT_EQ(test::xml_fault(test::read_file(dir.file("QDLresults.svg"))), "");
}

TEST(ResultsFiles, AReportThatCannotBeWrittenIsNoResult) {
  struct Case {
    const char* name;
    const char* report;    // what QDLoutput.txt is made, or "" to leave it alone
    long file_size_limit;  // 0, or bytes a file may grow to: a disk that fills up
    const char* reason;
  };
  const Case cases[] = {
      {"a directory", "directory", 0, "report_not_created"},
      {"a link to a device that is always full", "/dev/full", 0, "report_not_created"},
      // Room for the results files, not for the report.
      {"a disk that fills up", "", 7000, "report_write_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_inputs(dir, small_run().text());
    // A directory or a link at the report's name keeps the report from being created.
    if (std::string(c.report) == "directory") {
      ASSERT_EQ(mkdir(dir.file("QDLoutput.txt").c_str(), 0700), 0);
    } else if (c.report[0] != '\0') {
      ASSERT_EQ(symlink(c.report, dir.file("QDLoutput.txt").c_str()), 0);
    }
    test::ProgramOptions options;
    // A limit of 0 leaves the file size unlimited.
    options.file_size_limit = c.file_size_limit;
    const auto result = test::run_program(dir.path(), options);
    EXPECT_EQ(result.status, 1);
    // Even when the report fails, the results JSON is written and gives the reason.
    const Json results = results_of(dir);
    EXPECT_EQ(results["completed"], false);
    EXPECT_EQ(results["stop"]["reason"], c.reason);
  }
}

TEST(ResultsFiles, ANameThatCannotTakeTheFileIsSaidAndEndsWithOne) {
  struct Case {
    const char* name;
    const char* file;
    // A plain function pointer, so each lambda below captures nothing; an ASSERT inside one
    // returns only from that lambda.
    void (*prepare)(const std::string& path);
    const char* message;
  };
  const Case cases[] = {
      {"a directory named QDLresults.json", "QDLresults.json",
       [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "quorandelith: cannot write QDLresults.json: it is a directory\n"},
      {"a link to nothing named QDLestimates.tsv", "QDLestimates.tsv",
       [](const std::string& path) { ASSERT_EQ(symlink("gone/away.tsv", path.c_str()), 0); },
       "quorandelith: cannot write QDLestimates.tsv: it is a symbolic link to nothing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_inputs(dir, small_run().text());
    c.prepare(dir.file(c.file));
    const auto result = test::run_program(dir.path());
    EXPECT_EQ(result.status, 1);
    // Standard error holds only the one line that names the file and why it could not be written.
    EXPECT_EQ(result.errors, c.message);
    // The directory or dangling link is left as it was; no regular file takes its name.
    EXPECT_FALSE(is_regular(dir.file(c.file)));
    expect_no_temporary_file(dir);
    // The other files are written all the same.
    for (const char* other : {"QDLresults.json", "QDLestimates.tsv", "QDLresults.svg"}) {
      if (std::string(other) != c.file) {
        EXPECT_TRUE(is_regular(dir.file(other))) << other;
      }
    }
    // The dangling link was not followed, so no file appears at its target.
    EXPECT_FALSE(is_regular(dir.file("gone/away.tsv")));
  }
}

TEST(ResultsFiles, ALinkToAFileIsReplacedAndItsTargetLeftAlone) {
  TempDir outside;
  test::write_file(outside.file("kept.svg"), "not to be touched\n");
  TempDir dir;
  write_inputs(dir, small_run().text());
  // The results figure's name is a link to a file in another folder.
  ASSERT_EQ(symlink(outside.file("kept.svg").c_str(), dir.file("QDLresults.svg").c_str()), 0);
  EXPECT_EQ(test::run_program(dir.path()).status, 0);
  // The name now holds a regular file of its own, in place of the link.
  EXPECT_TRUE(is_regular(dir.file("QDLresults.svg")));
  EXPECT_EQ(test::read_file(outside.file("kept.svg")), "not to be touched\n");
}

TEST(ResultsFiles, ReplaceFileWritesWholeAndReportsAMissingDirectory) {
  TempDir dir;
  test::CapturedOutput errors;
  // The second call replaces the first file whole, as the read below shows.
  EXPECT_TRUE(replace_file(dir.path(), "a.txt", "first\n", errors.sink()));
  EXPECT_TRUE(replace_file(dir.path(), "a.txt", "second\n", errors.sink()));
  EXPECT_EQ(test::read_file(dir.file("a.txt")), "second\n");
  // With the folder missing, the write fails and the reason reads as the system's error text.
  EXPECT_FALSE(replace_file(dir.file("no-such-folder"), "a.txt", "x\n", errors.sink()));
  EXPECT_EQ(errors.text(), "quorandelith: cannot write a.txt: No such file or directory\n");
  expect_no_temporary_file(dir);
}

TEST(DocumentChecks, CatchTheFaultsTheyAreFor) {
  const std::string good =
      "<?xml version=\"1.0\"?>\n<svg a=\"1\"><g><text>x &amp; y</text></g><line/></svg>\n";
  EXPECT_EQ(test::xml_fault(good), "");
  // A missing declaration, an element left unclosed, a bare ampersand, an unquoted attribute and
  // two root elements.
  for (const char* bad : {"<svg></svg>", "<?xml ?><svg><g></svg>", "<?xml ?><svg>a & b</svg>",
                          "<?xml ?><svg a=1></svg>", "<?xml ?><svg/><svg/>"})
    EXPECT_NE(test::xml_fault(bad), "") << bad;
  // n must be an integer, and no other property is allowed, so 1.5 and a key m each give exactly
  // one fault.
  const Json schema = Json::parse(R"({"type": "object", "additionalProperties": false,
      "properties": {"n": {"type": "integer"}}})");
  EXPECT_TRUE(test::schema_faults(Json::parse(R"({"n": 1})"), schema, schema).empty());
  EXPECT_EQ(test::schema_faults(Json::parse(R"({"n": 1.5})"), schema, schema).size(), 1u);
  EXPECT_EQ(test::schema_faults(Json::parse(R"({"m": 1})"), schema, schema).size(), 1u);
}

}  // namespace
}  // namespace qdl
