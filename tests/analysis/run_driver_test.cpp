// The run as a whole, through the built program: start-up text on the
// console and in the report, exit statuses, and what a stop leaves behind.
#include "analysis/run_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

// Gives the last count characters, or the whole text when it is shorter, so a short report fails
// the comparison instead of making substr throw.
std::string tail_of(const std::string& text, std::size_t count) {
  return text.size() < count ? text : text.substr(text.size() - count);
}

// A small field data set every data_type keeps.
const char* kFieldData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n0 2 2 1\n2 2 2 1\n";

TEST(RunDriver, ClockTextIsTheTwentyFourCharacterForm) {
  // Pins the zone to UTC and reloads it with tzset so that clock_text's local-time conversion
  // gives the same text on any machine; the setting stays for the rest of the test process.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(clock_text(1796645316), "Mon Dec  7 12:08:36 2026\n");
  EXPECT_EQ(clock_text(0), "Thu Jan  1 00:00:00 1970\n");
}

TEST(RunDriver, WritesTheBannerAndStartTime) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), ParameterLines().text());
  test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
  const auto result = test::run_program(dir.path());
  // The time varies, so each field is matched by pattern; the console's start line has two blanks
  // after "started", while the report's pattern below has one.
  const std::regex console(
      "This is Quorandelith version 2\\.1\\.0\n"
      "Analysis started  [A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
      "[0-9]{4}\n \n\n");
  EXPECT_TRUE(std::regex_match(result.console, console)) << result.console;
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  const std::string first_echo = "data_type read as 3\n";
  // The opening is the report up to and including the first echo line, so the match covers the
  // banner, the start time and the reading notice.
  const std::string opening = report.substr(0, report.find(first_echo) + first_echo.size());
  const std::regex expected_opening(
      "This is Quorandelith version 2\\.1\\.0\n"
      "Analysis started [A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8} [0-9]{4}\n \n\n"
      "Now reading input parameters from file QDLparameters\\.txt\n"
      "data_type read as 3\n");
  EXPECT_TRUE(std::regex_match(opening, expected_opening)) << report.substr(0, 300);
}

TEST(RunDriver, RunsOneReplicateUnlessACheckIsChosen) {
  TempDir dir;
  ParameterLines lines;
  // Many replicates are asked for, but with no check chosen in the default lines only replicate 1
  // may start.
  lines.required_reps = "50";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  EXPECT_NE(report.find("required_reps read as 50\n"), std::string::npos);
  EXPECT_NE(report.find("\nStarting replicate number 1\n\n"), std::string::npos);
  EXPECT_EQ(report.find("Starting replicate number 2"), std::string::npos);
}

TEST(RunDriver, FatalStopKeepsTheMessageLastAndExitsWithOne) {
  TempDir dir;
  ParameterLines lines;
  // data_type 5 lies outside 1 to 4, so the run stops fatally after replicate 1 starts; the error
  // must be the report's last line, and standard error must name the report.
  lines.data_type = "5";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("QDLoutput.txt"), std::string::npos) << result.errors;
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  const std::string expected_tail =
      "\nStarting replicate number 1\n\n"
      "ERROR in Initialise  data_type must have a value between 1 and 4\n";
  EXPECT_EQ(tail_of(report, expected_tail.size()), expected_tail);
}

TEST(RunDriver, ValidationStopAfterTheEchoLines) {
  TempDir dir;
  ParameterLines lines;
  // Choosing both checks is refused right after required_reps is echoed; the test writes no data
  // file, and that refusal must still be the report's last line.
  lines.check_hillclimb = "y";
  lines.check_programme_accuracy = "y";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  const std::string expected_tail =
      "required_reps read as 1\n"
      "Error cannot check hillclimbing algorithm and programme accuarcy at the same time\n";
  EXPECT_EQ(tail_of(report, expected_tail.size()), expected_tail);
}

TEST(RunDriver, AnAccuracyCheckWithTooFewClonesSaysWhyOnTheScreen) {
  // Simulated hosts carry up to 8 clones at H and 3 at L. A data set of 500
  // hosts draws one beyond 6 clones at H (a share 9/82) and beyond 2 at L
  // (a share 0.05) all but surely, whatever the seed.
  struct Case {
    const char* intensity;
    const char* max_clones;
    const char* screen;  // the line run adds, "" when it completes
  };
  const std::vector<Case> cases{
      {"H", "6",
       "quorandelith: max_clones is 6 in QDLparameters.txt, but an accuracy check at "
       "simulation_transmission_intensity H draws hosts of up to 8 clones: give max_clones 8 or "
       "more\n"},
      {"L", "2",
       "quorandelith: max_clones is 2 in QDLparameters.txt, but an accuracy check at "
       "simulation_transmission_intensity L draws hosts of up to 3 clones: give max_clones 3 or "
       "more\n"},
      {"L", "3", ""},
  };
  // The line the simulation writes last when a drawn host needs more clones than max_clones
  // allows.
  const std::string stop = "error simulating data set..number of clones not found\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.intensity) + " " + c.max_clones);
    TempDir dir;
    ParameterLines lines;
    lines.data_type = "1";
    lines.max_clones = c.max_clones;
    lines.check_programme_accuracy = "y";
    lines.simulation_transmission_intensity = c.intensity;
    lines.required_dataset_size = "500";
    test::write_file(dir.file("QDLparameters.txt"), lines.text());
    // A case is expected to stop exactly when it names a screen line.
    const bool stops = *c.screen != '\0';
    // Runs `run DIR` with a fixed seed, the working folder being dir itself; the seed keeps the
    // draw repeatable.
    const auto run = test::run_program(dir.path(), {"run", dir.path(), "--seed", "3"});
    EXPECT_EQ(run.status, stops ? 1 : 0) << run.errors;
    EXPECT_EQ(run.errors.find("max_clones is") != std::string::npos, stops) << run.errors;
    if (stops) {
      EXPECT_NE(run.errors.find(c.screen), std::string::npos) << run.errors;
      EXPECT_EQ(tail_of(test::read_file(dir.file("QDLoutput.txt")), stop.size()), stop);
    }
    // The program alone stops as it always did, and adds nothing.
    const auto alone = test::run_program(dir.path());
    // Without `run`, the same folder stops with the same status and report tail, but standard
    // error never gets the max_clones explanation.
    EXPECT_EQ(alone.status, stops ? 1 : 0);
    EXPECT_EQ(alone.errors.find("max_clones is"), std::string::npos) << alone.errors;
    if (stops) {
      EXPECT_EQ(tail_of(test::read_file(dir.file("QDLoutput.txt")), stop.size()), stop);
    }
  }
}

TEST(RunDriver, ReportThatCannotBeCreatedStopsWithOne) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), ParameterLines().text());
  test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
  // A directory named QDLoutput.txt makes opening the report for writing fail, so the warning can
  // only go to the console.
  ASSERT_EQ(mkdir(dir.file("QDLoutput.txt").c_str(), 0700), 0);
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console, "WARNING  cannot open file QDLoutput to write data\n");
  EXPECT_NE(result.errors.find("QDLoutput.txt"), std::string::npos);
}

}  // namespace
}  // namespace qdl
