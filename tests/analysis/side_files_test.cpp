// Inputs beside the table and the data file: a FIFO or a device is refused
// at once wherever a file is read, QDLlabels.json labels only the data file
// it was written for, and JSON nested without bound is refused with the
// usual message rather than crashing the program.
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

const char* kData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n";
const char* kTable = "id,A,moi\nS1,0,1\nS2,1,1\nS3,0.5,2\nS4,0,1\nS5,1,2\n";

// Two slices of one convergence check, run in `work`/s1 and `work`/s2.
void two_slices(const TempDir& work) {
  for (const char* name : {"s1", "s2"}) {
    const std::string folder = work.file(name);
    std::filesystem::create_directory(folder);
    test::write_file(folder + "/QDLparameters.txt", test::small_convergence_check(2).text());
    test::write_file(folder + "/QDLdatafile.txt", kData);
    EXPECT_EQ(test::run_program(folder, {"run", folder, "--seed", "7", "--replicates",
                                         name[1] == '1' ? "1" : "2"})
                  .status,
              0);
  }
}

// A folder imported from kTable, in `work`/site.
void imported_site(const TempDir& work) {
  test::write_file(work.file("t.csv"), kTable);
  EXPECT_EQ(test::run_program(work.path(), {"import", "t.csv", "--out", "site", "--sample", "id",
                                            "--codons", "A", "--moi", "moi"})
                .status,
            0);
}

void make_fifo(const std::string& path) {
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

std::string deep_json() {
  return std::string(100000, '[') + std::string(100000, ']');
}

struct Case {
  const char* name;
  void (*prepare)(const TempDir&);  // leaves the faulty input in `work`
  std::vector<std::string> args;    // run in `work`
  int status;
  const char* said;  // a part of standard error
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir work;
  c.prepare(work);
  test::ProgramOptions options;
  options.args = c.args;
  options.timeout_seconds = 60;  // a program blocked on a FIFO is killed
  const auto result = test::run_program(work.path(), options);
  EXPECT_EQ(result.status, c.status) << result.errors;
  EXPECT_NE(result.errors.find(c.said), std::string::npos) << result.errors;
}

TEST(SideFiles, NonRegularInputsAreRefusedAtOnce) {
  const std::vector<Case> cases{
      {"the table of an import",
       [](const TempDir& work) { make_fifo(work.file("t.csv")); },
       {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A"},
       1,
       "quorandelith import: t.csv: not a regular file"},
      {"the report of a slice",
       [](const TempDir& work) {
         two_slices(work);
         make_fifo(work.file("s2/QDLoutput.txt"));
       },
       {"merge", "s1", "s2", "--out", "joined"},
       1,
       "s2/QDLoutput.txt is not a regular file"},
      {"the results of a slice",
       [](const TempDir& work) {
         two_slices(work);
         make_fifo(work.file("s1/QDLresults.json"));
       },
       {"merge", "s1", "s2", "--out", "joined"},
       1,
       "s1/QDLresults.json is not a regular file"},
      {"the labels of a run",
       [](const TempDir& work) {
         imported_site(work);
         make_fifo(work.file("site/QDLlabels.json"));
       },
       {"run", "site", "--seed", "2"},
       0,
       "QDLlabels.json is not used, the results are not labelled: it is not a regular file"},
  };
  for (const Case& c : cases) check(c);
}

TEST(SideFiles, AnEditedDataFileOrDeepJsonIsRefusedWithAMessage) {
  const std::vector<Case> cases{
      {"a data file edited after the import",
       [](const TempDir& work) {
         imported_site(work);
         // The first two records swapped: the labels would name the wrong samples.
         test::write_file(work.file("site/QDLdatafile.txt"),
                          "2 0 0 1\n0 0 0 1\n1 0 0 2\n0 0 0 1\n2 0 0 2\n");
       },
       {"run", "site", "--seed", "2"},
       0,
       "QDLlabels.json is not used, the results are not labelled: it labels another "
       "QDLdatafile.txt"},
      {"labels nested deep",
       [](const TempDir& work) {
         imported_site(work);
         test::write_file(work.file("site/QDLlabels.json"), deep_json());
       },
       {"run", "site", "--seed", "2"},
       0,
       "QDLlabels.json is not used, the results are not labelled: objects and arrays nested "
       "deeper than 64 levels"},
      {"the results of a slice nested deep",
       [](const TempDir& work) {
         two_slices(work);
         test::write_file(work.file("s2/QDLresults.json"), deep_json());
       },
       {"merge", "s1", "s2", "--out", "joined"},
       1,
       "is not the results of a slice written by this program (objects and arrays nested deeper "
       "than 64 levels)"},
  };
  for (const Case& c : cases) check(c);
  // The labels of an unedited import are used.
  TempDir work;
  imported_site(work);
  const auto result = test::run_program(work.path(), {"run", "site", "--seed", "2"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors.find("QDLlabels.json"), std::string::npos) << result.errors;
  const Json results = Json::parse(test::read_file(work.file("site/QDLresults.json")));
  EXPECT_EQ(results["labels"]["markers"], Json({"A"}));
}

}  // namespace
}  // namespace qdl
