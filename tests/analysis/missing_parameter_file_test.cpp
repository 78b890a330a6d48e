// A folder without QDLparameters.txt: the program alone writes its report
// there and nothing else; `run` says so in one line and writes nothing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

// Lists the names of the entries directly inside the folder, without recursing, and sorts them
// because directory_iterator yields them in no set order; the tests compare the result with a
// sorted vector.
std::vector<std::string> files_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Counts newline characters, so a text with one newline per line gives its line count: "a\nb\n"
// gives 2 and an empty string gives 0.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MissingParameterFile, TheProgramAloneWritesItsReportAndNothingElse) {
  // Neither folder holds QDLparameters.txt: one is empty, and the other holds only the data file.
  const std::vector<std::vector<std::string>> folders{{}, {"QDLdatafile.txt"}};
  for (const auto& inputs : folders) {
    SCOPED_TRACE(inputs.empty() ? "an empty folder" : "a folder with a data file only");
    TempDir dir;
    for (const std::string& name : inputs) test::write_file(dir.file(name), "0 0 0 1\n");
    const auto result = test::run_program(dir.path());
    EXPECT_EQ(result.status, 1);
    // The folder should end up holding its inputs plus the report, sorted as files_in sorts them,
    // e.g. {QDLdatafile.txt, QDLoutput.txt} for the second folder.
    std::vector<std::string> expected = inputs;
    expected.push_back("QDLoutput.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(dir.path()), expected);
    // The start time is masked so the comparison does not depend on the clock; the report keeps
    // the banner, then the reason the run stopped.
    EXPECT_EQ(test::mask_start_time(test::read_file(dir.file("QDLoutput.txt"))),
              "This is Quorandelith version 2.1.0\n"
              "Analysis started <start time>\n \n\n"
              "cannot open QDLparameters file QDLparameters.txt for reading\n");
    // The console gets only the banner; the one-line explanation goes to standard error.
    EXPECT_EQ(test::mask_start_time(result.console),
              "This is Quorandelith version 2.1.0\nAnalysis started <start time>\n \n\n");
    EXPECT_EQ(result.errors,
              "quorandelith: there is no QDLparameters.txt in the working folder; QDLoutput.txt "
              "says so\n");
  }
}

TEST(MissingParameterFile, RunSaysSoInOneLineAndWritesNothing) {
  struct Case {
    const char* what;
    bool from_elsewhere;  // `run DIR` from another folder, or `run` inside it
    const char* folder_named;
  };
  // A null folder_named means the message names the data folder by its own path.
  const Case cases[] = {
      {"run inside the folder", false, "the working folder"},
      {"run DIR from elsewhere", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // elsewhere stays empty and serves as the working folder for `run DIR`; the test then checks
    // that nothing was written there.
    TempDir dir, elsewhere;
    test::write_file(dir.file("QDLdatafile.txt"), "0 0 0 1\n");
    const auto result = c.from_elsewhere ? test::run_program(elsewhere.path(), {"run", dir.path()})
                                         : test::run_program(dir.path(), {"run"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.console, "");
    // Exactly one line of errors is required; the text is streamed so a failure shows it.
    EXPECT_EQ(line_count(result.errors), 1u) << result.errors;
    const std::string folder = c.folder_named != nullptr ? c.folder_named : dir.path();
    EXPECT_EQ(result.errors, "quorandelith: there is no QDLparameters.txt in " + folder +
                                 "; nothing was analysed\n");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"QDLdatafile.txt"});
    EXPECT_TRUE(files_in(elsewhere.path()).empty());
  }
}

}  // namespace
}  // namespace qdl
