// Runs that fail must say so: each fault a user can meet outside the input
// files (a signal, a second run in the folder, a closed standard output, a
// broken console pipe, a full disk, a crash between writing and renaming)
// ends with the report, the results files and the exit status telling the
// truth, through the built program.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "analysis/run_driver.h"
#include "core/fatal_stop.h"
#include "core/output_sink.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

const char* kData = "0 0 0 1\n2 0 0 1\n1 1 0 2\n0 2 0 1\n2 2 0 3\n0 0 0 2\n";

// A run that lasts: eight haplotypes, the MOI unknown with up to twenty
// clones per sample, and many precision levels; it climbs for minutes, so
// the test signals it mid-climb and never waits for its end.
std::string long_run() {
  ParameterLines lines;
  lines.data_type = "3";
  lines.ML_precision = "9";
  lines.CI_precision = "9";
  lines.max_clones = "20";
  lines.clonality_known = "n";
  return lines.text();
}

const char* kLongRunData = "0 0 0 99\n2 0 0 99\n1 1 0 99\n0 2 0 99\n2 2 0 99\n0 0 0 99\n";

std::string small_run() {
  ParameterLines lines;
  lines.data_type = "1";
  lines.ML_precision = "2";
  lines.CI_precision = "1";
  lines.max_clones = "3";
  return lines.text();
}

// Results files as a completed earlier run left them.
void leave_earlier_results(const TempDir& dir) {
  test::write_file(dir.file("QDLresults.json"), R"({"completed": true, "stop": null})"
                                                "\n");
  test::write_file(dir.file("QDLestimates.tsv"), "written by the earlier run\n");
  test::write_file(dir.file("QDLresults.svg"), "<svg/>\n");
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Every name in the folder with its contents.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files[entry.path().filename().string()] = test::read_file(entry.path().string());
  return files;
}

bool no_temporary_file(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
  return true;
}

// Waits, at most a minute, until the run has created its report: by then it
// holds the folder's lock and its signal handlers are in place. (The text of
// the report is still in the stream's buffer.)
bool report_created(const TempDir& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (exists(dir.file("QDLoutput.txt"))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string tail_of(const std::string& text, std::size_t count) {
  return text.size() < count ? text : text.substr(text.size() - count);
}

TEST(RunFaults, ASignalEndsTheRunWithItsLineAndResultsThatSayInterrupted) {
  struct Case {
    int signal_number;
    const char* name;
  };
  for (const Case& c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::write_file(dir.file("QDLparameters.txt"), long_run());
    test::write_file(dir.file("QDLdatafile.txt"), kLongRunData);
    leave_earlier_results(dir);
    // What a run killed between writing and renaming leaves.
    test::write_file(dir.file("QDLresults.json.tmp-AbC123"), R"({"completed": true})");

    test::BackgroundProgram program(dir.path(), test::ProgramOptions{});
    ASSERT_TRUE(report_created(dir));
    // While it runs, nothing in the folder claims a completed result.
    const Json running = Json::parse(test::read_file(dir.file("QDLresults.json")));
    EXPECT_EQ(running["completed"], false);
    EXPECT_EQ(running["stop"]["reason"], "running");
    EXPECT_FALSE(exists(dir.file("QDLestimates.tsv")));
    EXPECT_FALSE(exists(dir.file("QDLresults.svg")));
    EXPECT_FALSE(exists(dir.file("QDLresults.json.tmp-AbC123")));

    program.signal(c.signal_number);
    const auto result = program.wait(60);
    EXPECT_EQ(result.status, 128 + c.signal_number);
    EXPECT_EQ(result.errors, std::string("quorandelith: interrupted by ") + c.name +
                                 "; the run did not complete\n");
    const std::string last_line = std::string("\nRUN INTERRUPTED by ") + c.name +
                                  ": the analysis did not complete and this report ends here\n";
    EXPECT_EQ(tail_of(test::read_file(dir.file("QDLoutput.txt")), last_line.size()), last_line);
    const Json results = Json::parse(test::read_file(dir.file("QDLresults.json")));
    EXPECT_EQ(results["completed"], false);
    EXPECT_EQ(results["stop"]["reason"], "interrupted");
    EXPECT_TRUE(no_temporary_file(dir));
  }
}

TEST(RunFaults, ASecondRunInTheFolderRefusesAtOnceAndWritesNothing) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), small_run());
  test::write_file(dir.file("QDLdatafile.txt"), kData);
  leave_earlier_results(dir);
  const auto before = snapshot(dir);
  {
    // The lock a run holds on its folder for as long as it runs.
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    const auto refused = test::run_program(dir.path());
    close(folder);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors,
              "quorandelith: another run is working in this folder; this run stops without "
              "writing anything\n");
    EXPECT_EQ(refused.console, "");
    EXPECT_EQ(snapshot(dir), before);
  }
  // With the folder free again the same run completes.
  const auto result = test::run_program(dir.path());
  EXPECT_EQ(result.status, 0) << result.errors;
}

TEST(RunFaults, TwoRunsAtOnceCannotBothWriteTheFolder) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), long_run());
  test::write_file(dir.file("QDLdatafile.txt"), kLongRunData);
  test::BackgroundProgram first(dir.path(), test::ProgramOptions{});
  ASSERT_TRUE(report_created(dir));
  const auto second = test::run_program(dir.path());
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.errors.find("another run is working in this folder"), std::string::npos);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(60).status, 128 + SIGTERM);
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  EXPECT_EQ(report.find("This is Quorandelith"), report.rfind("This is Quorandelith"));
}

TEST(RunFaults, WithStandardOutputClosedTheBannerStaysOutOfTheReport) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), small_run());
  test::write_file(dir.file("QDLdatafile.txt"), kData);
  test::ProgramOptions options;
  options.close_standard_output = true;
  const auto result = test::run_program(dir.path(), options);
  EXPECT_EQ(result.status, 0) << result.errors;
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  // The console's start line has two blanks after "started", the report's one.
  EXPECT_EQ(report.find("Analysis started  "), std::string::npos);
  EXPECT_EQ(report.compare(0, 35, "This is Quorandelith version 2.1.0\n"), 0);
  EXPECT_EQ(report.find("This is Quorandelith"), report.rfind("This is Quorandelith"));
}

TEST(RunFaults, AConsoleNobodyReadsDoesNotKillTheRun) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), small_run());
  test::write_file(dir.file("QDLdatafile.txt"), kData);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);  // the reader is gone before the banner is written
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(pipe_ends[1], 1) < 0 || chdir(dir.path().c_str()) != 0) _exit(125);
    // As a shell starts it: SIGPIPE at its default, which ends the process.
    signal(SIGPIPE, SIG_DFL);
    execl(QDL_BINARY, QDL_BINARY, static_cast<char*>(nullptr));
    _exit(126);
  }
  close(pipe_ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Json::parse(test::read_file(dir.file("QDLresults.json")))["completed"], true);
}

TEST(RunFaults, AFullDiskLeavesNoEarlierResultClaimingSuccess) {
  // Room for neither the report nor this run's results: the earlier run's
  // results must not stay in place looking like this run's.
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), small_run());
  test::write_file(dir.file("QDLdatafile.txt"), kData);
  leave_earlier_results(dir);
  test::ProgramOptions options;
  options.file_size_limit = 1500;
  const auto result = test::run_program(dir.path(), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("writing QDLoutput.txt failed"), std::string::npos);
  if (exists(dir.file("QDLresults.json"))) {
    EXPECT_EQ(Json::parse(test::read_file(dir.file("QDLresults.json")))["completed"], false);
  }
  EXPECT_FALSE(exists(dir.file("QDLestimates.tsv")) &&
               test::read_file(dir.file("QDLestimates.tsv")) == "written by the earlier run\n");
  EXPECT_TRUE(no_temporary_file(dir));
}

TEST(RunFaults, AClimbLeftAtTheImpossibleValueIsNoMaximum) {
  struct Case {
    double best_LnL;
    bool stops;
  };
  const Case cases[] = {{-1e30, true},
                        {-1e31, true},
                        {std::numeric_limits<double>::quiet_NaN(), true},
                        {-std::numeric_limits<double>::infinity(), true},
                        {-9.99e29, false},
                        {-12.5, false},
                        {0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.best_LnL);
    test::CapturedOutput out;
    if (c.stops) {
      EXPECT_THROW(check_maximum_found(c.best_LnL, out.sink()), FatalStop);
      EXPECT_NE(out.text().find("so there are no estimates\n"), std::string::npos);
    } else {
      check_maximum_found(c.best_LnL, out.sink());
      EXPECT_EQ(out.text(), "");
    }
  }
}

}  // namespace
}  // namespace qdl
