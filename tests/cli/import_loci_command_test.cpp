// `quorandelith import` of four to eight markers through the built program:
// the quintuple example into one QDLloci.tsv folder per district, the
// pipeline's call tables and variant strings over more than three loci,
// marker lists refused before anything is written, and a folder moved
// between the two analyses only with --replace.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/loci_data_file.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

// QDL_SOURCE_DIR is defined at build time, so the example table is read from the source tree
// wherever the test runs.
const std::string kQuintupleTable =
    std::string(QDL_SOURCE_DIR) + "/examples/sp_quintuple/lab_table.csv";

// Lists every file and folder under directory as paths relative to it, sorted. Folders appear as
// entries of their own, such as the bare district names expected below.
std::vector<std::string> tree(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
    names.push_back(std::filesystem::relative(entry.path(), directory).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Splits text at each '\n' and drops the newline. A trailing newline adds no empty last element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The command of the walkthrough.
TEST(ImportLociCommand, TheQuintupleExampleGivesOneLociFolderPerDistrict) {
  TempDir work;
  // Five codon names give the analysis of loci, so each district folder gets QDLloci.tsv instead
  // of QDLdatafile.txt.
  const auto result = test::run_program(
      work.path(), {"import", kQuintupleTable, "--out", "sp_sites", "--sample", "sample_id",
                    "--site", "district", "--codons",
                    "dhfr_N51I,dhfr_C59R,dhfr_S108N,dhps_A437G,dhps_K540E", "--coding", "0-0.5-1"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.console.find("rows: 600 read, 600 kept, 0 refused"), std::string::npos)
      << result.console;
  const std::vector<std::string> districts{"Handeni", "Korogwe", "Muheza"};
  // The top folder has one combined log. Each district has a folder entry plus its loci file,
  // parameters and log.
  std::vector<std::string> expected{"import-log.tsv"};
  for (const std::string& d : districts)
    for (const char* name : {"", "/QDLloci.tsv", "/QDLparameters.txt", "/import-log.tsv"})
      expected.push_back(d + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(work.file("sp_sites")), expected);

  for (const std::string& d : districts) {
    SCOPED_TRACE(d);
    const std::vector<std::string> parameters =
        lines_of(test::read_file(work.file("sp_sites/" + d + "/QDLparameters.txt")));
    // Checked first so that the indexing below cannot run past the end.
    ASSERT_GE(parameters.size(), 13u);
    // 32 haplotypes is 2^5, two alleles at each of the 5 loci.
    EXPECT_EQ(parameters[0],
              "loci\tanalysis of 5 loci, 32 haplotypes (dhfr:N51I, dhfr:C59R, dhfr:S108N, "
              "dhps:A437G, dhps:K540E)");
    EXPECT_EQ(parameters[3], "20\tmax_clones: largest number of clones per infection");
    EXPECT_EQ(parameters[6], "n\tclonality_known: the MOI is not known");
    // The loci reader takes every record, the missing calls among them.
    test::CapturedOutput out;
    // Parsed with max_clones 20 and clonality 'n', as the parameters state. An empty sink means
    // the reader warned about nothing, and 600 rows over three districts give 200 samples each.
    const LociDataFile file = parse_loci_data(
        test::read_file(work.file("sp_sites/" + d + "/QDLloci.tsv")), {20, 'n', {}}, out.sink());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(file.loci.size(), 5u);
    EXPECT_EQ(file.observations.samples.size(), 200u);
  }
}

TEST(ImportLociCommand, MarkerListsThatCannotBeAnalysedWriteNothing) {
  struct Case {
    const char* what;
    std::string codons;
    const char* message;
  };
  // The nine names are not columns of the table, yet the count is what is reported. N51I is a
  // column, but it is refused because it names no gene.
  const std::vector<Case> cases{
      {"nine markers", "g_A1C,g_A2C,g_A3C,g_A4C,g_A5C,g_A6C,g_A7C,g_A8C,g_A9C",
       "--codons names 9 columns: give one to three, in codon order, for the three-codon "
       "analysis, or four to 8, in locus order, for the analysis of loci"},
      {"names without their gene", "N51I,C59R,S108N,A437G",
       "column 'N51I' (--codons) gives no locus name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    test::write_file(work.file("t.csv"), "id,N51I\nS1,0\n");
    const auto result = test::run_program(
        work.path(), {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", c.codons});
    // Both lists end the run with status 2, and the output folder is never created.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    EXPECT_FALSE(std::filesystem::exists(work.file("o")));
  }
}

// A folder holding both data files is refused by a run: an import that
// moves a folder from one analysis to the other removes the other's files.
TEST(ImportLociCommand, AFolderChangesAnalysisOnlyWithReplaceAndKeepsOneDataFile) {
  TempDir work;
  test::write_file(work.file("t.csv"),
                   "id,dhfr_N51I,dhfr_C59R,dhfr_S108N,dhps_K540E,moi\nS1,0,1,1,1,1\n"
                   "S2,0.5,1,1,0,3\n");
  // Every run below shares these options and writes to the same folder o; only --codons and
  // --replace change.
  const std::vector<std::string> base{"import", "t.csv", "--out", "o",        "--sample",
                                      "id",     "--moi", "moi",   "--coding", "0-0.5-1"};
  const auto with_codons = [&base](const char* codons) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--codons", codons});
    return args;
  };
  const auto three = with_codons("dhfr_N51I,dhfr_C59R,dhfr_S108N");
  const auto four = with_codons("dhfr_N51I,dhfr_C59R,dhfr_S108N,dhps_K540E");
  // Three names give the three-codon analysis, whose files include QDLlabels.json.
  ASSERT_EQ(test::run_program(work.path(), three).status, 0);
  EXPECT_TRUE(std::filesystem::exists(work.file("o/QDLlabels.json")));

  // Four names switch to the analysis of loci. Without --replace the run stops with status 1,
  // names the option and writes no loci file next to the old files.
  const auto refused = test::run_program(work.path(), four);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("--replace"), std::string::npos) << refused.errors;
  EXPECT_FALSE(std::filesystem::exists(work.file("o/QDLloci.tsv")));

  std::vector<std::string> replacing = four;
  replacing.push_back("--replace");
  const auto loci = test::run_program(work.path(), replacing);
  ASSERT_EQ(loci.status, 0) << loci.errors;
  // With --replace, the three-codon data file and labels are removed, leaving only the loci
  // analysis's three files.
  EXPECT_EQ(tree(work.file("o")),
            (std::vector<std::string>{"QDLloci.tsv", "QDLparameters.txt", "import-log.tsv"}));
  // Codes worked by hand from the 0/0.5/1 calls: 0 wildtype, 1 both, 2
  // mutant.
  EXPECT_EQ(test::read_file(work.file("o/QDLloci.tsv")),
            "sample\tdhfr:N51I\tdhfr:C59R\tdhfr:S108N\tdhps:K540E\tmoi\n"
            "S1\t0\t2\t2\t2\t1\n"
            "S2\t1\t2\t2\t0\t3\n");
  EXPECT_NE(loci.console.find("site (one site): 2 samples, 4 loci, max_clones 6"),
            std::string::npos)
      << loci.console;

  // Going back needs --replace too. It removes QDLloci.tsv and writes three codes plus the MOI per
  // sample.
  replacing = three;
  replacing.push_back("--replace");
  ASSERT_EQ(test::run_program(work.path(), replacing).status, 0);
  EXPECT_FALSE(std::filesystem::exists(work.file("o/QDLloci.tsv")));
  EXPECT_EQ(test::read_file(work.file("o/QDLdatafile.txt")), "0 2 2 1\n1 2 2 3\n");
}

TEST(ImportLociCommand, PipelineCallsAndVariantStringsOverFourLociGiveLociFiles) {
  TempDir work;
  // S2 was not typed at dhps 540: the call is missing, and the sample kept.
  test::write_file(work.file("aa_calls.tsv"),
                   "sample_name\tgene_id\taa_position\tref_aa\taa\n"
                   "S1\tdhfr\t51\tN\tI\nS1\tdhfr\t59\tC\tR\nS1\tdhfr\t108\tS\tN\n"
                   "S1\tdhps\t540\tK\tE\nS1\tdhps\t540\tK\tK\n"
                   "S2\tdhfr\t51\tN\tN\nS2\tdhfr\t59\tC\tR\nS2\tdhfr\t108\tS\tN\n"
                   "S2\tdhps\t540\tK\tNA\n");
  // Without --site or --loci-groups, all four loci go into one loci file directly under calls.
  const auto calls = test::run_program(work.path(), {"import", "--aa-calls", "aa_calls.tsv",
                                                     "--out", "calls", "--sample", "sample_name"});
  ASSERT_EQ(calls.status, 0) << calls.errors;
  const std::string expected =
      "sample\tdhfr:N51I\tdhfr:C59R\tdhfr:S108N\tdhps:K540E\n"
      "S1\t2\t2\t2\t1\n"
      "S2\t0\t2\t2\tNA\n";
  EXPECT_EQ(test::read_file(work.file("calls/QDLloci.tsv")), expected);

  test::write_file(work.file("v.tsv"),
                   "id\tvariants\n"
                   "S1\tdhfr:51_59_108:I_R_N;dhps:540:K/E\n"
                   "S2\tdhfr:51_59_108:N_R_N\n");
  // The same calls as strings. S1's K/E gives 1, and S2's string has no dhps part, so its 540 call
  // is NA, matching the call-table run.
  const auto strings = test::run_program(
      work.path(), {"import", "v.tsv", "--out", "strings", "--sample", "id", "--variant-strings",
                    "variants", "--codons", "dhfr:N51I,dhfr:C59R,dhfr:S108N,dhps:K540E"});
  ASSERT_EQ(strings.status, 0) << strings.errors;
  EXPECT_EQ(test::read_file(work.file("strings/QDLloci.tsv")), expected);
}

}  // namespace
}  // namespace qdl
