// Every command that writes into a folder respects the lock a run holds on
// it: with the lock held elsewhere it stops with the run's message and
// leaves the folder as it was. A convergence check whose data file changes
// under it stops rather than mixing two data sets.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

const char* kData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n";

std::string folder_with(const TempDir& base, const std::string& name, const ParameterLines& p) {
  return test::folder_with(base, name, p, kData);
}

// The lock a run holds on its folder for as long as it runs.
class HeldLock {
 public:
  explicit HeldLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {}
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

struct Writer {
  const char* name;
  // Prepares `work` and returns the arguments of the command.
  std::function<std::vector<std::string>(const TempDir&)> prepare;
  const char* locked;    // the folder under `work` the other run holds
  const char* expected;  // the whole message on standard error
};

const char* kTable = "id,site,A,moi\nS1,north,0,1\nS2,north,0.5,1\nS3,south,1,2\n";

std::vector<std::string> site_import(const TempDir& work, bool replace) {
  test::write_file(work.file("t.csv"), kTable);
  // S2's mixed call with MOI 1 is refused: one row in three, taken knowingly.
  std::vector<std::string> args{"import",           "t.csv", "--out",    "out", "--sample", "id",
                                "--site",           "site",  "--codons", "A",   "--moi",    "moi",
                                "--accept-refusals"};
  if (replace) {
    EXPECT_EQ(test::run_program(work.path(), args).status, 0);
    args.push_back("--replace");
  }
  return args;
}

TEST(FolderLock, EveryWriterStopsAtAFolderAnotherRunHolds) {
  const std::vector<Writer> writers{
      {"run",
       [](const TempDir& work) {
         folder_with(work, "a", test::small_convergence_check(1));
         return std::vector<std::string>{"run", "a"};
       },
       "a",
       "quorandelith: another run is working in this folder; this run stops without writing "
       "anything\n"},
      {"import into a new --out folder",
       [](const TempDir& work) {
         std::filesystem::create_directory(work.file("out"));
         return site_import(work, false);
       },
       "out",
       "quorandelith import: another run is working in out; this import stops without writing "
       "anything\n"},
      {"import --replace of a site folder",
       [](const TempDir& work) { return site_import(work, true); }, "out/south",
       "quorandelith import: another run is working in out/south; this import stops without "
       "writing anything\n"},
      {"merge --out",
       [](const TempDir& work) {
         for (const char* name : {"s1", "s2"}) {
           const std::string folder = folder_with(work, name, test::small_convergence_check(2));
           const std::string range = name[1] == '1' ? "1" : "2";
           EXPECT_EQ(
               test::run_program(work.path(), {"run", name, "--seed", "7", "--replicates", range})
                   .status,
               0);
         }
         std::filesystem::create_directory(work.file("joined"));
         return std::vector<std::string>{"merge", "s1", "s2", "--out", "joined"};
       },
       "joined",
       "quorandelith merge: another run is working in joined; this merge stops without writing "
       "anything\n"},
      {"batch --out",
       [](const TempDir& work) {
         folder_with(work, "a", test::small_convergence_check(1));
         std::filesystem::create_directory(work.file("sites"));
         return std::vector<std::string>{"batch", "a", "--out", "sites", "--seed", "3"};
       },
       "sites",
       "quorandelith batch: another run is working in sites; this batch stops without writing "
       "anything\n"},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir work;
    const auto args = w.prepare(work);
    const auto before = test::files_under(work.path());
    {
      const HeldLock lock(work.file(w.locked));
      ASSERT_TRUE(lock.held());
      const auto refused = test::run_program(work.path(), args);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.errors, w.expected);
    }
    EXPECT_EQ(test::files_under(work.path()), before);
    // With the folder free again the same command writes.
    const auto freed = test::run_program(work.path(), args);
    EXPECT_EQ(freed.status, 0) << freed.errors;
  }
}

TEST(FolderLock, AConvergenceCheckStopsWhenItsDataFileChanges) {
  TempDir work;
  const std::string folder = folder_with(work, "a", test::small_convergence_check(1000000));
  test::BackgroundProgram program(folder, test::ProgramOptions{{"run", folder, "--seed", "5"}});
  // Edited, again and again, until the run notices. Each new version is
  // written beside it and renamed over it, as an editor saves, so that the
  // run never reads a file half written (an empty file stops it otherwise).
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int n = 0; !done && n < 6000; ++n) {
      test::write_file(folder + "/QDLdatafile.txt.new",
                       std::string(kData) + "0 0 0 " + std::to_string(1 + n % 3) + "\n");
      std::filesystem::rename(folder + "/QDLdatafile.txt.new", folder + "/QDLdatafile.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto result = program.wait(120);
  done = true;
  editor.join();
  EXPECT_EQ(result.status, 1) << result.errors;
  const std::string report = test::read_file(folder + "/QDLoutput.txt");
  EXPECT_NE(report.find("QDLdatafile.txt changed while the run was working (noticed after "
                        "replicate "),
            std::string::npos);
  EXPECT_NE(test::read_file(folder + "/QDLresults.json").find("\"completed\": false"),
            std::string::npos);
}

}  // namespace
}  // namespace qdl
