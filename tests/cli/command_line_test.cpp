// The command line through the built program: what it refuses, what it
// answers without running, and that a seed makes a run reproducible.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

// Eight records shared by every test in this file.
const char* kFieldData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n0 2 2 1\n2 2 2 1\n";

// Lists file names in one directory, not recursively, sorted so that two listings compare equal
// whatever order the directory returns.
std::vector<std::string> files_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test folder starts with just these two inputs, default parameters and the eight records.
void write_inputs(const TempDir& dir) {
  test::write_file(dir.file("QDLparameters.txt"), ParameterLines().text());
  test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
}

// Each refusal runs in a fresh folder. The test expects status 2, a message naming the program and
// pointing to --help, nothing on standard output, and the same file list afterwards.
TEST(CommandLine, RefusesWhatItCannotUseBeforeWritingAnything) {
  // 2147483648 is one above the largest 32-bit int, and the range "1-99999999999" ends beyond it;
  // both must be refused rather than wrapped.
  const std::vector<std::vector<std::string>> refused{
      {"--bogus"},
      {"extra"},
      {"run", "--bogus"},
      {"run", ".", "extra"},
      {"run", "--seed"},
      {"run", "--seed", "x"},
      {"run", "--seed", "-1"},
      {"run", "--seed", ""},
      {"batch", ".", "--seed", ""},
      {"run", "--seed", "1", "--replicates", "2147483648"},
      {"run", "--seed", "1", "--replicates", "1-99999999999"},
      {"run", "no-such-folder"},
  };
  for (const auto& args : refused) {
    TempDir dir;
    write_inputs(dir);
    const auto before = files_in(dir.path());
    const auto result = test::run_program(dir.path(), args);
    EXPECT_EQ(result.status, 2) << args[0] << " " << result.errors;
    EXPECT_NE(result.errors.find("quorandelith: "), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("quorandelith --help"), std::string::npos) << result.errors;
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(files_in(dir.path()), before) << args[0];
  }
}

TEST(CommandLine, HelpAndVersionAnswerWithoutRunning) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--help"}, "Usage: quorandelith"},
      {{"-h"}, "Usage: quorandelith"},
      {{"--version"}, "quorandelith 2.1.0\n"},
      {{"run", "--help"}, "Usage: quorandelith run"},
      {{"run", "--version"}, "quorandelith 2.1.0\n"},
      {{"batch", "--version"}, "quorandelith 2.1.0\n"},
      {{"import", "--version"}, "quorandelith 2.1.0\n"},
      {{"merge", "--version"}, "quorandelith 2.1.0\n"},
      {{"merge", "--help"}, "Usage: quorandelith merge"},
  };
  for (const auto& [args, expected] : cases) {
    TempDir dir;
    write_inputs(dir);
    const auto result = test::run_program(dir.path(), args);
    // args.back() identifies the failing case in the message.
    EXPECT_EQ(result.status, 0) << args.back();
    EXPECT_NE(result.console.find(expected), std::string::npos) << result.console;
    // Help and version write nothing, so only the two inputs remain.
    EXPECT_EQ(files_in(dir.path()),
              (std::vector<std::string>{"QDLdatafile.txt", "QDLparameters.txt"}));
  }
}

TEST(CommandLine, RunAnalysesTheNamedFolder) {
  TempDir dir;
  write_inputs(dir);
  TempDir elsewhere;
  // The run is started from another directory; its outputs go to the named folder, and the working
  // folder stays empty.
  const auto result = test::run_program(elsewhere.path(), {"run", dir.path()});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_TRUE(std::filesystem::exists(dir.file("QDLoutput.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("QDLresults.json")));
  EXPECT_TRUE(files_in(elsewhere.path()).empty());
}

TEST(CommandLine, TheSameSeedGivesTheSameReport) {
  auto report_of = [](const std::string& seed) {
    TempDir dir;
    write_inputs(dir);
    const auto result = test::run_program(dir.path(), {"run", "--seed", seed});
    EXPECT_EQ(result.status, 0) << result.errors;
    return test::mask_start_time(test::read_file(dir.file("QDLoutput.txt")));
  };
  // A repeat of seed 42 must give the same masked report, and seed 43 a different one.
  const std::string first = report_of("42");
  EXPECT_EQ(report_of("42"), first);
  EXPECT_NE(report_of("43"), first);
}

TEST(CommandLine, TheSeedAnUnseededRunRecordsReproducesIt) {
  // A convergence check draws random starts in every replicate, so two
  // different streams would give different reports.
  ParameterLines p;
  p.check_hillclimb = "y";
  p.required_reps = "3";
  TempDir unseeded;
  test::write_file(unseeded.file("QDLparameters.txt"), p.text());
  test::write_file(unseeded.file("QDLdatafile.txt"), kFieldData);
  ASSERT_EQ(test::run_program(unseeded.path(), {"run"}).status, 0);
  const std::string results = test::read_file(unseeded.file("QDLresults.json"));
  const std::string key = "\"seed\": ";
  const std::size_t at = results.find(key);
  ASSERT_NE(at, std::string::npos) << results;
  // Takes the text between `"seed": ` and the next comma or newline: `"seed": 12345,` gives
  // "12345".
  const std::string seed =
      results.substr(at + key.size(), results.find_first_of(",\n", at) - at - key.size());

  TempDir seeded;
  test::write_file(seeded.file("QDLparameters.txt"), p.text());
  test::write_file(seeded.file("QDLdatafile.txt"), kFieldData);
  // Passing the recorded seed back must reproduce the unseeded run's report exactly.
  ASSERT_EQ(test::run_program(seeded.path(), {"run", "--seed", seed}).status, 0);
  EXPECT_EQ(test::mask_start_time(test::read_file(seeded.file("QDLoutput.txt"))),
            test::mask_start_time(test::read_file(unseeded.file("QDLoutput.txt"))))
      << "seed " << seed;
}

TEST(CommandLine, CountsAndNamesAtTheirBoundsAreTakenAsWritten) {
  {
    // The last replicate an int can number is run once, and the run ends.
    TempDir dir;
    ParameterLines p;
    p.data_type = "1";
    p.ML_precision = "2";
    p.max_clones = "3";
    p.check_hillclimb = "y";
    // 2147483647 is the largest 32-bit int.
    p.required_reps = "2147483647";
    test::write_file(dir.file("QDLparameters.txt"), p.text());
    test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
    test::ProgramOptions options;
    // A range whose two ends are both the largest int runs exactly one replicate. A counter
    // stepped past it would overflow. The 60-second timeout keeps a run that never ends from
    // hanging the test.
    options.args = {"run", "--seed", "1", "--replicates", "2147483647-2147483647"};
    options.timeout_seconds = 60;
    const auto result = test::run_program(dir.path(), options);
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::string report = test::read_file(dir.file("QDLoutput.txt"));
    const std::string start = "Starting replicate number ";
    EXPECT_NE(report.find(start + "2147483647\n"), std::string::npos);
    // The first and last occurrences coincide, so the start line appears exactly once.
    EXPECT_EQ(report.find(start), report.rfind(start));
  }
  {
    // A folder named like an option is analysed as a folder.
    TempDir work;
    const std::string odd = work.file("--compare-distributions");
    std::filesystem::create_directory(odd);
    test::write_file(odd + "/QDLparameters.txt", ParameterLines().text());
    test::write_file(odd + "/QDLdatafile.txt", kFieldData);
    write_inputs(work);
    const auto result =
        test::run_program(work.path(), {"batch", "--seed", "3", "--", "--compare-distributions"});
    EXPECT_EQ(result.status, 0) << result.errors << result.console;
    EXPECT_TRUE(std::filesystem::exists(odd + "/QDLoutput.txt"));
    // The working folder has its own inputs, so a missing report there shows that only the oddly
    // named folder was analysed.
    EXPECT_FALSE(std::filesystem::exists(work.file("QDLoutput.txt")));
  }
}

}  // namespace
}  // namespace qdl
