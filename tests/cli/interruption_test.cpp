// The first SIGINT, SIGTERM or SIGHUP ends every command: import and merge
// write nothing once asked to stop before writing, and batch starts no new
// folder, passes the signal to its runs, waits for them, marks the folders
// in sites.tsv and ends with 128 + the signal.
#include "core/interruption.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

// Six records of four numbers each, small enough that the slices the merge case makes beforehand
// finish quickly as ordinary runs.
const char* kData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n";
// Written into the folders that use long_run(), so the climb is still going when the batch tests
// signal it.
const char* kLongRunData = "0 0 0 99\n2 0 0 99\n1 1 0 99\n0 2 0 99\n2 2 0 99\n0 0 0 99\n";

// A run that climbs for minutes: it is signalled mid-climb.
ParameterLines long_run() {
  // Every value is set as the text a parameter line holds; fields left alone keep whatever
  // ParameterLines gives by default.
  ParameterLines p;
  p.ML_precision = "9";
  p.CI_precision = "9";
  p.max_clones = "20";
  p.clonality_known = "n";
  return p;
}

std::string text_of(std::FILE* file) {
  // Rewinds first because after the command wrote, the position sits at the end and fread would
  // return nothing. It then reads in 4096-byte chunks until fread gives 0, so an empty file yields
  // "".
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// The command line run in this process with a signal already noted.
test::ProcessResult signalled_command(std::vector<std::string> args) {
  // The program name goes first so the real arguments begin at argv[1], as main would see them;
  // argc below counts it too, e.g. 11 for the import case's ten arguments.
  args.insert(args.begin(), "quorandelith");
  std::vector<char*> argv;
  // argv points into the strings of args, which is not changed after this loop, so the pointers
  // stay valid until the call returns.
  for (std::string& a : args) argv.push_back(&a[0]);
  // Null after the last argument, as argv[argc] is for main.
  argv.push_back(nullptr);
  // Console and error text go to temporary files so they can be read back and compared after the
  // call.
  std::FILE* console = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  // Handlers go in before the raise, since with the default action SIGTERM would end the test
  // process itself. std::raise returns once the handler has run, so the command starts with the
  // signal already noted and should stop before writing anything.
  install_interruption_handlers();
  std::raise(SIGTERM);
  const int status = run_command_line(static_cast<int>(args.size()), argv.data(), console, errors);
  // Forgets the noted signal and puts back the default actions, so later tests in this process do
  // not start out interrupted.
  clear_interruption();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  // Both files are read before fclose, since a tmpfile is removed when closed.
  test::ProcessResult result{status, text_of(console), text_of(errors)};
  std::fclose(console);
  std::fclose(errors);
  return result;
}

TEST(Interruption, ASignalBeforeTheWritingEndsEveryCommandWithNothingWritten) {
  struct Case {
    const char* name;
    // Builds the inputs inside the given directory and returns the command's arguments, without
    // the program name.
    std::vector<std::string> (*prepare)(const TempDir&);
    const char* expected;
  };
  const std::vector<Case> cases{
      {"import",
       [](const TempDir& work) {
         // --sample, --codons and --moi name the columns id, A and moi of this table. The out
         // folder exists and is empty, so any file written into it would show in the listing.
         test::write_file(work.file("t.csv"), "id,A,moi\nS1,0,1\nS2,2,1\n");
         std::filesystem::create_directory(work.file("out"));
         return std::vector<std::string>{
             "import", work.file("t.csv"), "--out", work.file("out"), "--sample",
             "id",     "--codons",         "A",     "--moi",          "moi"};
       },
       "quorandelith import: interrupted by SIGTERM; nothing was written\n"},
      {"merge",
       [](const TempDir& work) {
         // Two slices of seed 7, s1 with replicate 1 and s2 with replicate 2 (name[1] picks the
         // range). Both run to completion without any signal, so merge has parts that would join.
         for (const char* name : {"s1", "s2"}) {
           const std::string folder =
               test::folder_with(work, name, test::small_convergence_check(2), kData);
           EXPECT_EQ(test::run_program(folder, {"run", folder, "--seed", "7", "--replicates",
                                                name[1] == '1' ? "1" : "2"})
                         .status,
                     0);
         }
         std::filesystem::create_directory(work.file("joined"));
         return std::vector<std::string>{"merge", work.file("s1"), work.file("s2"), "--out",
                                         work.file("joined")};
       },
       "quorandelith merge: interrupted by SIGTERM; nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const auto args = c.prepare(work);
    // The snapshot is taken after the inputs exist, so only files the signalled command writes
    // would make the two listings differ.
    const auto before = test::files_under(work.path());
    const auto result = signalled_command(args);
    // The expected status is 128 + the signal number, 143 for SIGTERM on Linux.
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.errors, c.expected);
    EXPECT_EQ(test::files_under(work.path()), before);
  }
}

TEST(Interruption, ABatchAskedToStopStartsNoFolderAndSaysSoInSitesTsv) {
  TempDir work;
  const std::string a = test::folder_with(work, "a", test::small_convergence_check(1), kData);
  const std::string b = test::folder_with(work, "b", test::small_convergence_check(1), kData);
  // --out puts sites.tsv in the work directory. Because the signal is noted before the batch
  // begins, neither a nor b is started, hence the count of 2.
  const auto result = signalled_command({"batch", a, b, "--out", work.path(), "--seed", "1"});
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_NE(result.errors.find("quorandelith batch: interrupted by SIGTERM; 2 folder(s) not "
                               "started\n"),
            std::string::npos)
      << result.errors;
  const std::string sites = test::read_file(work.file("sites.tsv"));
  // Each folder's line carries its path, then the state stopped, tab-separated.
  for (const std::string& folder : {a, b})
    EXPECT_NE(sites.find(folder + "\tstopped\t"), std::string::npos) << sites;
  EXPECT_NE(sites.find("not started: the batch was interrupted by SIGTERM"), std::string::npos);
  // No report in either folder shows that no run was started.
  EXPECT_FALSE(std::filesystem::exists(a + "/QDLoutput.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/QDLoutput.txt"));
}

bool exists_within_a_minute(const std::string& path) {
  // steady_clock means a change of the wall clock cannot stretch or cut the wait. The loop polls
  // every 10 ms and gives false after 60 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True when no process holds the folder's lock, within a minute.
bool lock_freed(const std::string& folder) {
  // flock needs a descriptor, so the directory itself is opened. LOCK_NB makes each try fail at
  // once while another process holds the folder's lock, so success means no holder is left.
  // Closing the descriptor drops the lock this test took.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool free = false;
  while (!free && std::chrono::steady_clock::now() < deadline) {
    free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  return free;
}

TEST(Interruption, ABatchPassesTheSignalToItsRunsWaitsForThemAndMarksTheFolders) {
  struct Case {
    int signal_number;
    const char* name;
  };
  // Each signal gets fresh folders, so nothing of one case's run is seen by the next.
  for (const Case& c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string a = test::folder_with(work, "a", long_run(), kLongRunData);
    const std::string b = test::folder_with(work, "b", long_run(), kLongRunData);
    // The folders are named relative to the work directory the batch starts in. With --jobs 1 the
    // test expects a to run alone and b to wait its turn, so b is still unstarted when the signal
    // comes.
    test::BackgroundProgram batch(
        work.path(), test::ProgramOptions{{"batch", "a", "b", "--jobs", "1", "--seed", "4"}});
    // Signalling only after a's report appears makes sure a's run has begun; earlier, the batch
    // might not have started it yet.
    ASSERT_TRUE(exists_within_a_minute(a + "/QDLoutput.txt"));
    batch.signal(c.signal_number);
    const auto result = batch.wait(60);
    // For example, SIGINT, number 2, gives 130.
    EXPECT_EQ(result.status, 128 + c.signal_number) << result.errors;
    // The run of a ended as an interrupted run does, with its results.
    EXPECT_NE(test::read_file(a + "/QDLresults.json").find("\"interrupted\""), std::string::npos);
    // a's run has released its folder's lock, so it ended rather than outliving the batch.
    EXPECT_TRUE(lock_freed(a));
    EXPECT_FALSE(std::filesystem::exists(b + "/QDLoutput.txt"));
    const std::string sites = test::read_file(work.file("sites.tsv"));
    // One line names the signal for a's interrupted run, another for b, which was not started.
    EXPECT_NE(sites.find(std::string("interrupted by ") + c.name), std::string::npos) << sites;
    EXPECT_NE(sites.find(std::string("not started: the batch was interrupted by ") + c.name),
              std::string::npos)
        << sites;
  }
}

TEST(Interruption, ARunOfAKilledBatchDoesNotOutliveIt) {
  TempDir work;
  const std::string a = test::folder_with(work, "a", long_run(), kLongRunData);
  test::BackgroundProgram batch(work.path(), test::ProgramOptions{{"batch", "a", "--seed", "4"}});
  ASSERT_TRUE(exists_within_a_minute(a + "/QDLoutput.txt"));
  // SIGKILL cannot be caught, so the batch has no chance to pass it on and the run must learn of
  // its parent's death another way. The status follows the same rule: 128 + 9 = 137.
  batch.signal(SIGKILL);
  EXPECT_EQ(batch.wait(60).status, 128 + SIGKILL);
  // The run is told by the kernel when its batch dies, and ends as an
  // interrupted run.
  EXPECT_TRUE(lock_freed(a));
  EXPECT_NE(test::read_file(a + "/QDLresults.json").find("\"interrupted\""), std::string::npos);
}

}  // namespace
}  // namespace qdl
