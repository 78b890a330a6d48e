// Hostile input, end to end through the built program: whatever the files
// hold, the run ends without a signal, says what is wrong, exits 0 only
// after a completed analysis, keeps every line written before a stop, and
// never changes its input files.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

// Parameters that keep each analysis small.
ParameterLines small_run() {
  // Starts from the ParameterLines defaults and changes four fields only, so most cases below use
  // this text as it is, or a copy with one or two fields changed through with().
  ParameterLines lines;
  lines.data_type = "2";
  lines.ML_precision = "2";
  lines.CI_precision = "1";
  lines.max_clones = "3";
  return lines;
}

// Six records of three codes from 0 to 2 and a MOI from 1 to 3. Cases append them after bad lines
// so that a run which skips what it cannot read still has records to analyse, and must finish with
// status 0.
const char* kGoodData = "0 0 0 1\n2 0 0 1\n1 1 0 2\n0 2 0 1\n2 2 0 3\n0 0 0 2\n";

// Builds `times` copies of `piece`, reserving once so that the 100,000 pairs of the 200,000-record
// case (1.6 MB) are not grown piece by piece.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int n = 0; n < times; ++n) text += piece;
  return text;
}

std::string garbage(std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 2463534242u;  // xorshift: the same bytes every run
  // Each byte is the low eight bits of the state, so any byte value can appear, NUL and newline
  // included. This cuts the garbage into lines of arbitrary length.
  for (char& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<char>(state & 0xff);
  }
  return bytes;
}

// One hostile input and the outcome it must give. An empty report_ends_with or errors_contain
// skips that check. A status of 0 also requires an empty standard error and a report holding the
// best-estimates heading.
struct Case {
  const char* name;
  std::string parameters;                       // written unless `prepare` replaces it
  std::string data;                             // written unless `prepare` replaces it
  std::function<void(const TempDir&)> prepare;  // extra set-up, may be empty
  int status;                                   // expected exit status
  std::string report_ends_with;                 // expected last text of QDLoutput.txt, if not empty
  std::string errors_contain;                   // expected in standard error
};

// A file's text, or what it is when it is not a regular file (reading a
// FIFO would wait for a writer).
std::string contents(const std::string& path) {
  struct stat info {};
  // lstat does not follow a link, so a symbolic link reads as "(not a regular file)" rather than
  // as its target's bytes, and a link to /dev/full or to the data file is compared as the link
  // itself.
  if (lstat(path.c_str(), &info) != 0) return "(missing)";
  if (!S_ISREG(info.st_mode)) return "(not a regular file)";
  return test::read_file(path);
}

bool exists(const std::string& path) {
  // Unlike std::filesystem::exists, this is true for a link whose target is missing, so the check
  // for "elsewhere" catches a dangling link as well as a directory.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// `lines` is taken by value, so the change edits a fresh copy, and small_run() stays the base of
// every case.
std::string with(ParameterLines lines, const std::function<void(ParameterLines&)>& change) {
  change(lines);
  return lines.text();
}

TEST(HostileInput, EveryCaseEndsCleanlyWithItsOutcome) {
  const std::string small = small_run().text();
  const Case cases[] = {
      {"binary garbage with NUL bytes among the data", small,
       garbage(5000) + std::string(300, '\0') + "\n" + kGoodData, nullptr, 0, "", ""},
      {"binary garbage alone as data", small, garbage(5000), nullptr, 1,
       "no record of QDLdatafile.txt was kept, so there is nothing to analyse\n", "QDLoutput.txt"},
      {"an empty data file", small, "", nullptr, 1,
       "no record of QDLdatafile.txt was kept, so there is nothing to analyse\n", ""},
      {"binary garbage as parameters", garbage(3000), kGoodData, nullptr, 1, "", "QDLoutput.txt"},
      {"data lines of 100,000 characters", small,
       std::string(100000, '1') + "\n" + kGoodData + std::string(100000, ' ') + "\n", nullptr, 0,
       "", ""},
      {"parameter line of 100,000 characters", std::string(100000, '3') + "\n" + small, kGoodData,
       nullptr, 1, "", "QDLoutput.txt"},
      {"200,000 kept records", small, repeated("0 0 0 1\n2 2 0 1\n", 100000), nullptr, 0, "", ""},
      {"data_type beyond int", with(small_run(), [](auto& l) { l.data_type = "99999999999"; }),
       kGoodData, nullptr, 1, "ERROR in Initialise  data_type must have a value between 1 and 4\n",
       ""},
      {"max_clones beyond int", with(small_run(), [](auto& l) { l.max_clones = "-99999999999"; }),
       kGoodData, nullptr, 1,
       "ERROR in QDLparameters.txt: max_clones is -2147483648 but must lie between 1 and 20\n", ""},
      {"ML_precision beyond int", with(small_run(), [](auto& l) { l.ML_precision = "4294967297"; }),
       kGoodData, nullptr, 1,
       "ERROR in QDLparameters.txt: ML_precision is 2147483647 but must lie between 1 and 15\n",
       ""},
      {"replicates beyond int outside a check",
       with(small_run(), [](auto& l) { l.required_reps = "99999999999999"; }), kGoodData, nullptr,
       0, "", ""},
      {"dataset size beyond int in an accuracy check",
       with(small_run(),
            [](auto& l) {
              // The accuracy check is switched on because the case before shows that an oversized
              // count outside a check does not stop the run. Here it must be clamped to 2147483647
              // and rejected against the limit of 5000.
              l.check_programme_accuracy = "y";
              l.required_dataset_size = "99999999999";
            }),
       kGoodData, nullptr, 1,
       "ERROR in QDLparameters.txt: required_dataset_size is 2147483647 but must lie between 1 and "
       "5000 when check_programme_accuracy is y\n",
       ""},
      {"codes beyond int in the data", small,
       "2147483648 0 0 1\n0 0 0 4294967297\n" + std::string(kGoodData), nullptr, 0, "", ""},
      {"detection_limit nan", with(small_run(), [](auto& l) { l.detection_limit = "nan"; }),
       kGoodData, nullptr, 1,
       "ERROR in QDLparameters.txt: detection_limit is nan but must be a number\n", ""},
      {"detection_limit inf with lost clones",
       with(small_run(),
            [](auto& l) {
              // lose_minority_clones y is what brings the 0-to-1 range of detection_limit into
              // force. The nan case above fails without it.
              l.lose_minority_clones = "y";
              l.detection_limit = "inf";
            }),
       kGoodData, nullptr, 1,
       "ERROR in QDLparameters.txt: detection_limit is inf but must lie strictly between 0 and 1 "
       "when lose_minority_clones is y\n",
       ""},
      {"detection_limit 1e309 with lost clones",
       with(small_run(),
            [](auto& l) {
              l.lose_minority_clones = "y";
              // 1e309 overflows a double to infinity, so the expected message names inf, exactly
              // as in the case before.
              l.detection_limit = "1e309";
            }),
       kGoodData, nullptr, 1,
       "ERROR in QDLparameters.txt: detection_limit is inf but must lie strictly between 0 and 1 "
       "when lose_minority_clones is y\n",
       ""},
      {"data_type -0", with(small_run(), [](auto& l) { l.data_type = "-0"; }), kGoodData, nullptr,
       1, "ERROR in Initialise  data_type must have a value between 1 and 4\n", ""},
      {"nan, inf and 1e309 as data", small,
       "nan 0 0 1\ninf 0 0 1\n1e309 0 0 1\n-0 0 0 1\n" + std::string(kGoodData), nullptr, 0, "",
       ""},
      {"no parameter file", "", kGoodData,
       [](const TempDir& d) { unlink(d.file("QDLparameters.txt").c_str()); }, 1,
       "cannot open QDLparameters file QDLparameters.txt for reading\n", "QDLoutput.txt"},
      {"no data file", small, "",
       [](const TempDir& d) { unlink(d.file("QDLdatafile.txt").c_str()); }, 1,
       "cannot open QDLdatafile QDLdatafile.txt for reading\n", "QDLoutput.txt"},
      {"a directory as parameter file", "", kGoodData,
       [](const TempDir& d) {
         // The file is replaced by a directory of the same name, which must be refused at open
         // with the message for a missing file.
         unlink(d.file("QDLparameters.txt").c_str());
         mkdir(d.file("QDLparameters.txt").c_str(), 0700);
       },
       1, "cannot open QDLparameters file QDLparameters.txt for reading\n", ""},
      {"a directory as data file", small, "",
       [](const TempDir& d) {
         // Same as the parameter case: a directory in place of the data file must fail to open,
         // not be read as empty data.
         unlink(d.file("QDLdatafile.txt").c_str());
         mkdir(d.file("QDLdatafile.txt").c_str(), 0700);
       },
       1, "cannot open QDLdatafile QDLdatafile.txt for reading\n", ""},
      {"a report linked to a device that is always full", small, kGoodData,
       [](const TempDir& d) { symlink("/dev/full", d.file("QDLoutput.txt").c_str()); }, 1, "",
       "cannot create QDLoutput.txt: it is a symbolic link"},
      {"a FIFO as data file", small, "",
       [](const TempDir& d) {
         // A FIFO with no writer would block a read, so the program must refuse it at open. If it
         // waited, the timeout below would kill it and the status check would fail.
         unlink(d.file("QDLdatafile.txt").c_str());
         mkfifo(d.file("QDLdatafile.txt").c_str(), 0600);
       },
       1, "cannot open QDLdatafile QDLdatafile.txt for reading\n", "QDLoutput.txt"},
      {"a FIFO as parameter file", "", kGoodData,
       [](const TempDir& d) {
         // The parameter file gets the same FIFO treatment as the data file, with that file's own
         // open message.
         unlink(d.file("QDLparameters.txt").c_str());
         mkfifo(d.file("QDLparameters.txt").c_str(), 0600);
       },
       1, "cannot open QDLparameters file QDLparameters.txt for reading\n", "QDLoutput.txt"},
      {"a FIFO as report", small, kGoodData,
       [](const TempDir& d) { mkfifo(d.file("QDLoutput.txt").c_str(), 0600); }, 1, "",
       "cannot create QDLoutput.txt: it is not a regular file"},
      {"a report linked to the data file", small, kGoodData,
       [](const TempDir& d) { symlink("QDLdatafile.txt", d.file("QDLoutput.txt").c_str()); }, 1, "",
       "cannot create QDLoutput.txt: it is a symbolic link"},
      {"a report linked to nothing", small, kGoodData,
       [](const TempDir& d) {
         // The target lies in a folder that does not exist. The check for "elsewhere" after the
         // run shows that the link was not followed to create it.
         symlink("elsewhere/QDLoutput.txt", d.file("QDLoutput.txt").c_str());
       },
       1, "", "cannot create QDLoutput.txt: it is a symbolic link"},
      {"a mixed codon no sample of its MOI shows",
       with(small_run(),
            [](auto& l) {
              // With three clones a minority share is at most 1/3, which is below 0.34, so no
              // MOI-3 sample can show the mixed codon. The five such records among twenty plain
              // ones must still give a completed analysis.
              l.data_type = "3";
              l.lose_minority_clones = "y";
              l.detection_limit = "0.34";
            }),
       repeated("1 0 0 3\n", 5) + repeated("0 0 0 1\n", 20), nullptr, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder. prepare runs after both files are written so it can remove or
    // replace them. The snapshot is taken after prepare, so the comparison at the end covers
    // exactly what the program was given.
    TempDir dir;
    test::write_file(dir.file("QDLparameters.txt"), c.parameters);
    test::write_file(dir.file("QDLdatafile.txt"), c.data);
    if (c.prepare) c.prepare(dir);
    const std::string parameters_before = contents(dir.file("QDLparameters.txt"));
    const std::string data_before = contents(dir.file("QDLdatafile.txt"));

    test::ProgramOptions options;
    options.timeout_seconds = 120;  // a run that waits on a FIFO is killed, and fails
    const auto result = test::run_program(dir.path(), options);
    // A status of 128 or more is read here as an end by a signal, whatever the expected status.
    EXPECT_LT(result.status, 128) << "ended by a signal";
    EXPECT_EQ(result.status, c.status) << result.errors;
    // A completed analysis must write nothing to standard error.
    if (c.status == 0) {
      EXPECT_EQ(result.errors, "");
    }
    if (!c.errors_contain.empty()) {
      EXPECT_NE(result.errors.find(c.errors_contain), std::string::npos) << result.errors;
    }
    struct stat report_info {};
    // The report is read only when it is a regular file. This skips the FIFO and link cases, where
    // reading could block or would read another file's bytes.
    const bool regular_report =
        lstat(dir.file("QDLoutput.txt").c_str(), &report_info) == 0 && S_ISREG(report_info.st_mode);
    if (regular_report) {
      const std::string report = test::read_file(dir.file("QDLoutput.txt"));
      if (c.status == 0) {
        EXPECT_NE(report.find("Best estimates with 95 percent CI"), std::string::npos);
      }
      if (!c.report_ends_with.empty()) {
        // Guards the substr below against a start before the report's beginning when the report is
        // shorter than the expected ending.
        ASSERT_GE(report.size(), c.report_ends_with.size());
        EXPECT_EQ(report.substr(report.size() - c.report_ends_with.size()), c.report_ends_with);
      }
    }
    // This also catches a report linked to the data file overwriting it.
    EXPECT_EQ(contents(dir.file("QDLparameters.txt")), parameters_before);
    EXPECT_EQ(contents(dir.file("QDLdatafile.txt")), data_before);
    // Nothing is created outside the folder, and no report grows without
    // bound: its commentary takes a few hundred bytes a record, the rest
    // stays within a few megabytes.
    EXPECT_FALSE(exists(dir.file("elsewhere")));
    if (regular_report) {
      // Computed in double. The bound grows with the data: the 1,600,000 data bytes of the
      // 200,000-record case allow 4e6 + 1.6e9 bytes, while kGoodData's 48 bytes allow about
      // 4.05e6.
      EXPECT_LT(static_cast<double>(report_info.st_size),
                4e6 + 1000.0 * static_cast<double>(c.data.size()));
    }
  }
}

}  // namespace
}  // namespace qdl
