// `quorandelith import` through the built program from a sheet of an .xlsx
// workbook, from a pipeline's amino-acid call tables and from variant
// strings: the same data files as from a text table, one folder per group
// of loci.
#include <filesystem>
#include <string>
#include <vector>

#include "import/workbook_fixture.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

// The table of the text import below, as a workbook would hold it: shared
// strings, numbers stored with their binary noise, a blank MOI, a date.
const std::string kTableText =
    "id,site,date,A,B,moi\n"
    "S1,North,2023-03-15,0,0.5,2\n"
    "S2,North,2023-03-15,1,0,1\n"
    "S3,South,2023-03-16,0.5,1,\n";

// Builds the sheet's rows as XML. Text cells hold an index into the shared-string list that the
// test passes to workbook_parts: 0-5 are the header, 6-8 the ids, 9-10 the sites. Row 4 has no F
// cell, so S3's MOI is blank, like the empty last field of kTableText.
std::string workbook_rows() {
  const auto text = [](const char* ref, int index) {
    return std::string("<c r=\"") + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
  };
  // Style "0" is the plain format. Style "1" picks the second xf of kDateStyles, which marks the
  // cell as a date, so the serials 45000 and 45001 in column C lie one day apart, as do the two
  // dates of the text table.
  const auto number = [](const char* ref, const char* value, const char* style = "0") {
    return std::string("<c r=\"") + ref + "\" s=\"" + style + "\"><v>" + value + "</v></c>";
  };
  return "<row r=\"1\">" + text("A1", 0) + text("B1", 1) + text("C1", 2) + text("D1", 3) +
         text("E1", 4) + text("F1", 5) + "</row><row r=\"2\">" + text("A2", 6) + text("B2", 9) +
         number("C2", "45000", "1") + number("D2", "0") + number("E2", "0.50000000000000011") +
         number("F2", "2.0") + "</row><row r=\"3\">" + text("A3", 7) + text("B3", 9) +
         number("C3", "45000", "1") + number("D3", "1") + number("E3", "0") + number("F3", "1") +
         "</row><row r=\"4\">" + text("A4", 8) + text("B4", 10) + number("C4", "45001", "1") +
         number("D4", "0.5") + number("E4", "1") + "</row>";
}

// The s attribute of a cell counts from 0 into this list. Entry 0 keeps the default format; entry
// 1 uses the built-in format 14, a date format.
const std::string kDateStyles =
    "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";

// Reads the data and parameter files of both sites in a fixed order. Two output folders then
// compare as one vector equality, and the failure message shows which of the four texts differs.
std::vector<std::string> site_files(const std::string& folder) {
  std::vector<std::string> texts;
  for (const char* name : {"North/QDLdatafile.txt", "South/QDLdatafile.txt",
                           "North/QDLparameters.txt", "South/QDLparameters.txt"})
    texts.push_back(test::read_file(folder + "/" + name));
  return texts;
}

TEST(ImportFormats, AWorkbookGivesTheDataFilesOfTheSameTableAsText) {
  TempDir work;
  test::write_file(work.file("t.csv"), kTableText);
  test::write_archive(work.file("t.xlsx"),
                      test::workbook_parts({test::WorkbookSheet{"Samples", workbook_rows()}},
                                           {"id", "site", "date", "A", "B", "moi", "S1", "S2", "S3",
                                            "North", "South"},
                                           kDateStyles));
  // Options shared by both runs. The two imports then differ only in their input file, in --sheet
  // and in their output folder.
  const std::vector<std::string> options{"--sample", "id",  "--site", "site",
                                         "--codons", "A,B", "--moi",  "moi"};
  std::vector<std::string> from_text{"import", "t.csv", "--out", "text"};
  std::vector<std::string> from_workbook{"import", "t.xlsx", "--sheet", "Samples", "--out", "book"};
  from_text.insert(from_text.end(), options.begin(), options.end());
  from_workbook.insert(from_workbook.end(), options.begin(), options.end());
  const auto text = test::run_program(work.path(), from_text);
  ASSERT_EQ(text.status, 0) << text.errors;
  const auto book = test::run_program(work.path(), from_workbook);
  ASSERT_EQ(book.status, 0) << book.errors;
  EXPECT_NE(book.console.find("import: t.xlsx, sheet 'Samples' of a workbook"), std::string::npos)
      << book.console;
  // Each file the workbook gives must match the text table's file byte for byte, so cell types,
  // styles and the missing F4 cell cannot change any code.
  EXPECT_EQ(site_files(work.file("book")), site_files(work.file("text")));
  // The records by hand: 0-0.5-1 calls as codes 0 wildtype, 1 mixed, 2
  // mutant, then the MOI (99 when blank).
  EXPECT_EQ(test::read_file(work.file("book/North/QDLdatafile.txt")), "0 1 0 2\n2 0 0 1\n");
  // S3 is alone at South: 0.5 gives 1, 1 gives 2, the third code is 0, and its blank MOI becomes
  // 99.
  EXPECT_EQ(test::read_file(work.file("book/South/QDLdatafile.txt")), "1 2 0 99\n");
  EXPECT_NE(test::read_file(work.file("book/import-log.tsv"))
                .find("t.xlsx (sheet 'Samples' of a workbook)"),
            std::string::npos);
}

TEST(ImportFormats, CallTablesOfAPipelineGiveOneFolderPerGroupAndSite) {
  TempDir work;
  test::write_file(work.file("aa_calls.tsv"),
                   "sample_name\tsite\tgene_id\taa_position\tref_aa\taa\n"
                   "S1\tNorth\tdhfr\t51\tN\tN\n"
                   "S1\tNorth\tdhfr\t59\tC\tR\n"
                   "S1\tNorth\tcrt\t76\tK\tT\n"
                   "S2\tNorth\tdhfr\t51\tN\tI\n"
                   "S2\tNorth\tdhfr\t51\tN\tN\n"
                   "S2\tNorth\tdhfr\t59\tC\tC\n"
                   "S2\tNorth\tcrt\t76\tK\tK\n"
                   "S3\tSouth\tdhfr\t51\tN\tI\n"
                   "S3\tSouth\tdhfr\t59\tC\tS\n"  // line 10: a third amino acid
                   "S3\tSouth\tcrt\t76\tK\tT\n"
                   "S4\tSouth\tdhfr\t51\tN\tI\n"
                   "S4\tSouth\tdhfr\t59\tC\tR\n"
                   "S4\tSouth\tcrt\t76\tK\tK\n");
  // A group name may hold a space; the console line below shows "dhfr pair" written to the folder
  // o/dhfr_pair.
  test::write_file(work.file("groups.tsv"),
                   "group_id\tgene_id\taa_position\ndhfr pair\tdhfr\t51\ndhfr pair\tdhfr\t59\n"
                   "crt\tcrt\t76\n");
  // --accept-refusals lets the run finish although S3's call at dhfr:59 is refused. No MOI column
  // is named, so every record ends in 99.
  const auto result = test::run_program(
      work.path(), {"import", "--aa-calls", "aa_calls.tsv", "--loci-groups", "groups.tsv", "--out",
                    "o", "--sample", "sample_name", "--site", "site", "--accept-refusals"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.console.find("group dhfr pair (dhfr:N51I, dhfr:C59R) -> o/dhfr_pair"),
            std::string::npos)
      << result.console;
  struct Case {
    const char* file;
    const char* text;  // codes worked by hand from the calls above
  };
  const std::vector<Case> cases{
      {"o/dhfr_pair/North/QDLdatafile.txt", "0 2 0 99\n1 0 0 99\n"},
      {"o/dhfr_pair/South/QDLdatafile.txt", "2 2 0 99\n"},  // S3 refused
      {"o/crt/North/QDLdatafile.txt", "2 0 0 99\n0 0 0 99\n"},
      {"o/crt/South/QDLdatafile.txt", "2 0 0 99\n0 0 0 99\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::read_file(work.file(c.file)), c.text) << c.file;
  const std::string log = test::read_file(work.file("o/dhfr_pair/import-log.tsv"));
  EXPECT_NE(log.find("10\tS3\tSouth\trefused\t\tdhfr:59\ta third amino acid 'S' at dhfr:59"),
            std::string::npos)
      << log;
  // The labels name the crt marker from the K reference and the T seen at 76.
  EXPECT_NE(test::read_file(work.file("o/crt/North/QDLlabels.json")).find("crt:K76T"),
            std::string::npos);
}

TEST(ImportFormats, VariantStringsGiveTheDataFileOfTheSameCalls) {
  TempDir work;
  // The calls of the text table of the workbook test, written as strings.
  test::write_file(work.file("v.tsv"),
                   "id\tsite\tvariants\tmoi\n"
                   "S1\tNorth\tdhfr:51_59:N_C/R\t2\n"
                   "S2\tNorth\tdhfr:51_59:I_C\t1\n"
                   "S3\tSouth\tdhfr:51_59:N/I_R\t\n"
                   "S4\tSouth\tdhfr:51_59:N|I_R\t2\n");  // line 5: phased, refused
  // These strings hold the same calls as the workbook test's table. "/" writes a mixed call, "_"
  // separates the positions listed after the gene, and "|" marks a phased call.
  std::vector<std::string> args{"import",   "v.tsv",    "--out",
                                "o",        "--sample", "id",
                                "--site",   "site",     "--variant-strings",
                                "variants", "--codons", "dhfr:N51I,dhfr:C59R",
                                "--moi",    "moi"};
  // One row in four refused: the import stops and says what the pipeline's
  // table holds, until the user goes on knowingly.
  const auto stopped = test::run_program(work.path(), args);
  // The refusal stops the run with status 1 before any data file is written.
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.errors.find("pipeline's table holds calls that cannot be analysed"),
            std::string::npos)
      << stopped.errors;
  EXPECT_FALSE(std::filesystem::exists(work.file("o/North/QDLdatafile.txt")));
  // The same arguments with --accept-refusals: S4 is dropped and the other three rows import.
  args.push_back("--accept-refusals");
  const auto result = test::run_program(work.path(), args);
  ASSERT_EQ(result.status, 0) << result.errors;
  // The codes match the workbook test exactly. For example, S1's N_C/R gives 0 and 1, and S3's
  // N/I_R gives 1 and 2 with a blank MOI of 99.
  EXPECT_EQ(test::read_file(work.file("o/North/QDLdatafile.txt")), "0 1 0 2\n2 0 0 1\n");
  EXPECT_EQ(test::read_file(work.file("o/South/QDLdatafile.txt")), "1 2 0 99\n");
  EXPECT_NE(test::read_file(work.file("o/South/import-log.tsv"))
                .find("5\tS4\tSouth\trefused\t\tvariants\t'N|I' at dhfr:51 is phased"),
            std::string::npos);
}

}  // namespace
}  // namespace qdl
