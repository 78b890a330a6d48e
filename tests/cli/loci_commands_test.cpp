// run and batch on folders holding QDLloci.tsv, through the built program:
// each --marker is one combination, repeatable, and batch hands its
// markers to the run of every folder; the program without arguments never
// analyses QDLloci.tsv.
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

// Tab-separated: a header naming the sample column and two loci, then twelve samples with one
// value per locus. Having exactly two loci is why a three-character pattern such as 111 is refused
// below.
const char* kLociData =
    "sample\tdhfr:S108N\tdhps:K540E\n"
    "a\t0\t0\nb\t2\t2\nc\t2\t0\nd\t1\t2\ne\t2\t2\nf\t0\t0\n"
    "g\t2\t1\nh\t2\t2\ni\t0\t2\nj\t1\t1\nk\t2\t2\nl\t0\t0\n";

// Returns the folder's path; callers that run inside base use only the name.
std::string loci_folder(const TempDir& base, const std::string& name) {
  return test::loci_folder_with(base, name, test::loci_poisson_parameters(6), kLociData);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(LociCommands, RunTakesEachMarkerAsOneCombination) {
  TempDir base;
  loci_folder(base, "site");
  // Each --marker is name=pattern with one character per locus; the two given become two
  // combinations, listed in the order given.
  const auto result = test::run_program(
      base.path(), {"run", "site", "--seed", "3", "--marker", "double=11", "--marker", "any=**"});
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string report = test::read_file(base.file("site/QDLoutput.txt"));
  EXPECT_TRUE(has(report, "combinations, from --marker: samples carrying each\n")) << report;
  // Names are padded to one width, so "any" takes as many columns as "double" before its pattern.
  EXPECT_TRUE(has(report, "\n  double  11  ")) << report;
  EXPECT_TRUE(has(report, "\n  any     **  ")) << report;
  // Once markers are given, the report is expected to list only those combinations.
  EXPECT_FALSE(has(report, "all_mutant"));
}

TEST(LociCommands, AFaultyMarkerStopsTheRunNamingIt) {
  TempDir base;
  loci_folder(base, "site");
  const auto result =
      test::run_program(base.path(), {"run", "site", "--seed", "3", "--marker", "triple=111"});
  // Status 1, the failure of a run, not 2, which usage errors give.
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(has(result.errors,
                  "ERROR in --marker 'triple=111': the pattern '111' of triple has 3 characters, "
                  "but the data have 2 loci"))
      << result.errors;
}

TEST(LociCommands, BatchHandsItsMarkersToEveryFolder) {
  TempDir base;
  loci_folder(base, "a");
  loci_folder(base, "b");
  const auto result = test::run_program(
      base.path(), {"batch", "a", "b", "--jobs", "1", "--seed", "5", "--marker", "double=11"});
  // --marker is given to the batch once, yet must reach the report of both folders.
  for (const char* name : {"a", "b"}) {
    const std::string report = test::read_file(base.file(std::string(name) + "/QDLoutput.txt"));
    EXPECT_TRUE(has(report, "combinations, from --marker")) << name << result.errors;
    EXPECT_TRUE(has(report, "\n  double  11  ")) << name;
  }
}

TEST(LociCommands, TheProgramWithoutArgumentsNeverAnalysesLoci) {
  TempDir base;
  const std::string folder = loci_folder(base, "site");
  // With no arguments the program runs in the folder as a plain program; the test expects it to
  // fail, to read data_type as 0 and never to mention QDLloci.tsv.
  const auto result = test::run_program(folder);
  EXPECT_NE(result.status, 0);
  const std::string report = test::read_file(folder + "/QDLoutput.txt");
  EXPECT_TRUE(has(report, "data_type read as 0\n")) << report;
  EXPECT_FALSE(has(report, "QDLloci.tsv"));
}

}  // namespace
}  // namespace qdl
