// `quorandelith import` through the built program: the example table into
// site folders that `quorandelith run` and `quorandelith batch` analyse, with
// the marker names and sample IDs in the results; usage faults and refusals
// that write nothing.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "io/record_labels.h"
#include "support/document_checks.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::TempDir;

// QDL_SOURCE_DIR is a macro set at build time; the example table is read from the source tree in
// place.
const std::string kExampleTable = std::string(QDL_SOURCE_DIR) + "/examples/lab_table/lab_table.csv";

// Five of its forty rows are refused, more than a tenth: the walkthrough
// goes on knowingly.
std::vector<std::string> example_import(const std::string& out,
                                        const std::string& table = kExampleTable) {
  // --accept-refusals is the last argument, so a test can pop_back it to make the import stop at
  // its refusals.
  return {
      "import", table,      "--out",           out,     "--sample", "sample_id",        "--site",
      "site",   "--codons", "N51I,C59R,S108N", "--moi", "MOI",      "--accept-refusals"};
}

// Lists every entry below the directory, folders included, relative and sorted, e.g. "Kisumu" then
// "Kisumu/QDLdatafile.txt". A missing directory gives an empty list instead of an iterator error.
std::vector<std::string> tree(const std::string& directory) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(directory)) return names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
    names.push_back(std::filesystem::relative(entry.path(), directory).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The rows of import-log.tsv, without its comment lines and header.
std::vector<std::vector<std::string>> log_rows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  const std::string text = test::read_file(path);
  std::size_t start = 0;
  bool header_seen = false;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Blank lines and '#' lines are skipped before the header check, so the first other line
    // counts as the header.
    if (line.empty() || line[0] == '#') continue;
    if (!header_seen) {
      header_seen = true;
      continue;
    }
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Splitting keeps empty fields, so every row keeps its column positions.
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    rows.push_back(fields);
  }
  return rows;
}

// The example table as a spreadsheet in a decimal-comma locale saves it,
// and as a workbook: each gives the same data and parameter files as the
// text, the decimal commas and the dates stored as numbers included.
TEST(ImportCommand, TheExampleTableSavedOtherwiseImportsTheSame) {
  const std::string examples = std::string(QDL_SOURCE_DIR) + "/examples/lab_table/";
  TempDir work;
  // The plain text import, into folder "text", is the reference the other saved forms are compared
  // to.
  ASSERT_EQ(test::run_program(work.path(), example_import("text")).status, 0);
  for (const char* saved : {"lab_table_semicolons.csv", "lab_table.xlsx"}) {
    SCOPED_TRACE(saved);
    // Each variant imports into a folder named after its file, such as "lab_table.xlsx", beside
    // the reference in the same work folder.
    const auto result = test::run_program(work.path(), example_import(saved, examples + saved));
    ASSERT_EQ(result.status, 0) << result.errors;
    for (const char* site : {"Kisumu", "Blantyre_North"})
      for (const char* file : {"QDLdatafile.txt", "QDLparameters.txt"}) {
        const std::string name = std::string(site) + "/" + file;
        EXPECT_EQ(test::read_file(work.file(saved) + "/" + name),
                  test::read_file(work.file("text") + "/" + name))
            << name;
      }
  }
}

TEST(ImportCommand, ExampleTableToResultsLabelledWithMarkersAndSamples) {
  TempDir work;
  const auto imported = test::run_program(work.path(), example_import("sites"));
  ASSERT_EQ(imported.status, 0) << imported.errors;
  // The console reports the coding it detected and that the table's byte-order mark was skipped.
  EXPECT_NE(imported.console.find("coding: 0-0.5-1"), std::string::npos) << imported.console;
  EXPECT_NE(imported.console.find("byte-order mark skipped"), std::string::npos);
  // Two site folders each hold four files, and one log covers the whole import. Directories count
  // as entries.
  const std::vector<std::string> files{"Blantyre_North",
                                       "Blantyre_North/QDLdatafile.txt",
                                       "Blantyre_North/QDLlabels.json",
                                       "Blantyre_North/QDLparameters.txt",
                                       "Blantyre_North/import-log.tsv",
                                       "Kisumu",
                                       "Kisumu/QDLdatafile.txt",
                                       "Kisumu/QDLlabels.json",
                                       "Kisumu/QDLparameters.txt",
                                       "Kisumu/import-log.tsv",
                                       "import-log.tsv"};
  EXPECT_EQ(tree(work.file("sites")), files);

  // Every one of the 40 rows is in the log; the five faulty ones refused.
  const auto rows = log_rows(work.file("sites/import-log.tsv"));
  ASSERT_EQ(rows.size(), 40u);
  std::vector<std::string> refused;
  for (const auto& row : rows)
    if (row[3] == "refused") refused.push_back(row[0] + " " + row[1] + " " + row[5]);
  const std::vector<std::string> expected_refused{
      "6 S005 C59R", "11 S010 S108N", "16 S014 sample_id", "24 S023 N51I; S108N", "29 S028 MOI"};
  EXPECT_EQ(refused, expected_refused);
  // Four records of eight characters each, newline included, make the first 32 bytes.
  EXPECT_EQ(test::read_file(work.file("sites/Kisumu/QDLdatafile.txt")).substr(0, 32),
            "0 0 2 1\n1 2 2 2\n1 1 1 3\n2 2 2 1\n");
  // Blantyre North: 17 of its 18 kept samples have an MOI.
  const std::string blantyre = test::read_file(work.file("sites/Blantyre_North/QDLparameters.txt"));
  EXPECT_NE(blantyre.find("\np\tclonality_known"), std::string::npos) << blantyre;
  // 17 of 18 samples is 0.944444 to six decimals.
  EXPECT_NE(blantyre.find("\n0.944444\tmeasured_moi_share"), std::string::npos) << blantyre;
  EXPECT_NE(
      test::read_file(work.file("sites/Kisumu/QDLparameters.txt")).find("\ny\tclonality_known"),
      std::string::npos);

  // A record the analysis ignores is listed with its sample ID.
  const std::string kisumu = work.file("sites/Kisumu");
  std::string data = test::read_file(kisumu + "/QDLdatafile.txt");
  // The replaced text is eight characters, one whole record line, so the records after it keep
  // their places.
  data.replace(data.find("1 2 2 2\n"), 8, "1 2 2 9\n");  // record 2 (S002): MOI above max_clones
  test::write_file(kisumu + "/QDLdatafile.txt", data);
  // The labels are made to label the edited file, as an import of the
  // edited table would.
  Json labels = Json::parse(test::read_file(kisumu + "/QDLlabels.json"));
  // The labels store the data file's digest; recomputing it over the edited bytes keeps the labels
  // matched to the file the run reads.
  labels["datafile_sha256"] = datafile_digest(data);
  test::write_file(kisumu + "/QDLlabels.json", labels.dump(2));
  const auto ran = test::run_program(work.path(), {"run", "sites/Kisumu", "--seed", "5"});
  ASSERT_EQ(ran.status, 0) << ran.errors;
  const Json results = Json::parse(test::read_file(kisumu + "/QDLresults.json"));
  // An empty fault list means the results validate against the results schema.
  EXPECT_TRUE(test::schema_faults(results, test::results_schema(), test::results_schema()).empty());
  EXPECT_EQ(results["labels"]["markers"], Json({"N51I", "C59R", "S108N"}));
  EXPECT_EQ(results["labels"]["coding"], "0-0.5-1");
  // Of the 17 records, the edited one is ignored, leaving 16.
  EXPECT_EQ(results["data"]["records_kept"], 16);
  EXPECT_EQ(results["data"]["ignored_records"],
            Json::parse(R"([{"record": 2, "sample": "S002", "reason": "moi_out_of_range"}])"));
  const Json& haplotypes = results["replicates"][0]["haplotypes"];
  // An index read as bits in marker order, first marker highest, names its markers: 3 is 011,
  // "C59R S108N", and 7 is 111, all three.
  EXPECT_EQ(haplotypes[0]["markers"], "wildtype");
  EXPECT_EQ(haplotypes[3]["markers"], "C59R S108N");
  EXPECT_EQ(haplotypes[7]["markers"], "N51I C59R S108N");
  const std::string tsv = test::read_file(kisumu + "/QDLestimates.tsv");
  EXPECT_EQ(tsv.substr(0, tsv.find('\n')),
            "replicate\thaplotype\tlabel\tmarkers\testimate\tlower\tupper\tdirect_estimate\t"
            "prevalence");
  // The same bit reading in haplotype notation: [1][0][1] carries N51I and S108N.
  EXPECT_NE(tsv.find("\t[1][0][1]\tN51I S108N\t"), std::string::npos);
  EXPECT_NE(test::read_file(kisumu + "/QDLresults.svg").find(">C59R S108N<"), std::string::npos);

  // The report itself knows nothing of the labels.
  EXPECT_EQ(test::read_file(kisumu + "/QDLoutput.txt").find("S108N"), std::string::npos);

  // The walkthrough's third command: both sites at once, compared.
  const auto batch = test::run_program(
      work.path(),
      {"batch", "sites/Kisumu", "sites/Blantyre_North", "--seed", "5", "--out", "sites"});
  ASSERT_EQ(batch.status, 0) << batch.errors;
  const std::string sites = test::read_file(work.file("sites/sites.tsv"));
  // A header and one line per site gives three newlines.
  EXPECT_EQ(std::count(sites.begin(), sites.end(), '\n'), 3) << sites;
  EXPECT_NE(sites.find("Blantyre_North\tcompleted\tfield\t18\tp\tnegative_binomial\t"),
            std::string::npos)
      << sites;
  // Kisumu: one of its 17 records is ignored since the edit above.
  EXPECT_NE(sites.find("Kisumu\tcompleted\tfield\t16\ty\tNA\t"), std::string::npos) << sites;
  EXPECT_TRUE(std::filesystem::exists(work.file("sites/sites.svg")));
}

TEST(ImportCommand, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // A two-row table whose columns A and B can serve as codons and moi as the MOI.
  const std::string table = "id,site,A,B,moi\nS1,X,0,1,2\nS2,X,2,1,3\n";
  const std::vector<Case> cases{
      {"no --out", {"import", "t.csv", "--sample", "id", "--codons", "A"}, 2, "--out"},
      {"four codons",
       {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A,B,A,B"},
       2,
       "--codons"},
      {"unknown coding",
       {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A", "--coding", "0-1-2"},
       2,
       "--coding"},
      {"no such table",
       {"import", "none.csv", "--out", "o", "--sample", "id", "--codons", "A"},
       2,
       "none.csv"},
      {"dhfr with two codons",
       {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A,B", "--data-type", "4"},
       2,
       "--data-type 4"},
      {"column not in the header",
       {"import", "t.csv", "--out", "o", "--sample", "ID", "--codons", "A"},
       1,
       "column 'ID' (--sample) is not in the header"},
      {"ambiguous coding",
       {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A,B"},
       1,
       "ambiguous"},
      {"no table",
       {"import", "--out", "o", "--sample", "id", "--codons", "A"},
       2,
       "give the TABLE"},
      {"no codons", {"import", "t.csv", "--out", "o", "--sample", "id"}, 2, "--codons is required"},
      {"a table and a call table",
       {"import", "t.csv", "--aa-calls", "t.csv", "--out", "o", "--sample", "id"},
       2,
       "excludes"},
      {"codons of a call table",
       {"import", "--aa-calls", "t.csv", "--out", "o", "--sample", "id", "--codons", "A"},
       2,
       "excludes"},
      {"a coding of a call table",
       {"import", "--aa-calls", "t.csv", "--out", "o", "--sample", "id", "--coding", "letters"},
       2,
       "excludes"},
      {"a coding of variant strings",
       {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "crt:K76T",
        "--variant-strings", "A", "--coding", "letters"},
       2,
       "excludes"},
      {"groups without a call table",
       {"import", "t.csv", "--loci-groups", "t.csv", "--out", "o", "--sample", "id", "--codons",
        "A"},
       2,
       "requires --aa-calls"},
      {"a sheet of a text table",
       {"import", "t.csv", "--sheet", "Data", "--out", "o", "--sample", "id", "--codons", "A"},
       1,
       "--sheet names a sheet of an .xlsx workbook"},
      {"strict with a refused row",
       {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A,B", "--coding", "0-0.5-1",
        "--strict"},
       1,
       "with --strict nothing is written"},
  };
  for (const Case& c : cases) {
    TempDir work;
    test::write_file(work.file("t.csv"), table);
    // Status 2 marks an argument fault and 1 a fault found against the table; the message names
    // what was wrong.
    const auto result = test::run_program(work.path(), c.args);
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.what << ": " << result.errors;
    // Afterwards only the table remains: no output folder and no log.
    EXPECT_EQ(tree(work.path()), std::vector<std::string>{"t.csv"}) << c.what;
  }
}

TEST(ImportCommand, TooManyRefusedRowsStopTheImportWithItsLogOnly) {
  // The table of a locale that writes decimal commas, with one row in ten
  // refused at most when it is read right.
  const std::string semicolons =
      "id;site;A;moi\r\nS1;N;0;1\r\nS2;N;1;1\r\nS3;N;1;1\r\nS4;N;1;1\r\nS5;N;1;1\r\nS6;N;1;1\r\n"
      "S7;N;0,5;2\r\nS8;N;0,5;3\r\nS9;N;0,5;\r\nS10;N;7;2\r\n";
  struct Case {
    const char* what;
    std::string table;
    std::vector<std::string> options;
    bool earlier_log;  // an earlier import's log is in the output folder
    int status;
    std::vector<std::string> files;  // what the output folder holds after
    std::vector<std::string> said;   // on the screen or as errors, each once
  };
  // Shared options; `with` puts them before the options a case adds.
  const std::vector<std::string> codons{"--site", "site", "--codons", "A", "--moi", "moi"};
  const auto with = [&codons](std::vector<std::string> more) {
    more.insert(more.begin(), codons.begin(), codons.end());
    return more;
  };
  const std::vector<Case> cases{
      {"decimal commas read: one refused row of ten",
       semicolons,
       codons,
       false,
       0,
       {"N", "N/QDLdatafile.txt", "N/QDLlabels.json", "N/QDLparameters.txt", "N/import-log.tsv",
        "import-log.tsv"},
       {"decimal commas: 3 call(s) written with a decimal comma, such as '0,5', read as numbers",
        "coding: 0-0.5-1", "rows: 10 read, 9 kept, 1 refused",
        "site N: 9 samples, data_type 1, clonality_known p (1 without an MOI)"}},
      {"a coding that loses the mixed calls",
       semicolons,
       with({"--coding", "012-both"}),
       false,
       1,
       {"import-log.tsv"},
       {"4 of 10 rows are refused (40%), more than a tenth of the table; no site folder is written",
        "most common reason (4 row(s)): line 8: call '0,5' is not a call of the 012-both coding",
        "likely fix: the calls may be written in another coding than 012-both",
        "every row and its reasons: o/import-log.tsv", "--accept-refusals"}},
      {"the same, accepted",
       semicolons,
       with({"--coding", "012-both", "--accept-refusals"}),
       false,
       0,
       {"N", "N/QDLdatafile.txt", "N/QDLlabels.json", "N/QDLparameters.txt", "N/import-log.tsv",
        "import-log.tsv"},
       {"rows: 10 read, 6 kept, 4 refused"}},
      {"an earlier import's log is kept",
       semicolons,
       with({"--coding", "012-both"}),
       true,
       1,
       {"import-log.tsv"},
       {"o/import-log.tsv of an earlier import is left as it was"}},
      {"the columns in another order",
       "id,moi,A\nS1,0,1\nS2,0,2\nS3,0,1\nS4,1,1\n",
       {"--codons", "A", "--moi", "moi", "--coding", "012-mixed"},
       false,
       1,
       {"import-log.tsv"},
       {"4 of 4 rows are refused (100%)", "likely fix: --moi may name the wrong column"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    test::write_file(work.file("t.csv"), c.table);
    // Seeds an earlier import's log, which a stopped import must leave untouched.
    if (c.earlier_log) {
      std::filesystem::create_directory(work.file("o"));
      test::write_file(work.file("o/import-log.tsv"), "earlier\n");
    }
    std::vector<std::string> args{"import", "t.csv", "--out", "o", "--sample", "id"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto result = test::run_program(work.path(), args);
    EXPECT_EQ(result.status, c.status) << result.errors;
    EXPECT_EQ(tree(work.file("o")), c.files);
    const std::string all = result.console + result.errors;
    for (const std::string& text : c.said) {
      // Every expected message must appear exactly once across console and errors together.
      const auto at = all.find(text);
      EXPECT_NE(at, std::string::npos) << text << "\n" << all;
      EXPECT_EQ(all.find(text, at + 1), std::string::npos) << text << " said twice\n" << all;
    }
    const std::string log = test::read_file(work.file("o/import-log.tsv"));
    if (c.earlier_log) {
      EXPECT_EQ(log, "earlier\n");
      continue;
    }
    // A stopped import's log says so first.
    EXPECT_EQ(log.rfind("# stopped\t", 0) == 0, c.status != 0) << log;
    // One row of the log for every row of the table, refused or not.
    const auto rows = log_rows(work.file("o/import-log.tsv"));
    // Each table here ends with a newline, so its newlines minus the header line give the data
    // rows: the semicolon table has 11 newlines and so 10 rows.
    EXPECT_EQ(rows.size(), std::count(c.table.begin(), c.table.end(), '\n') - 1u) << log;
  }
}

TEST(ImportCommand, TheExampleTableStopsUnlessItsRefusalsAreAccepted) {
  TempDir work;
  std::vector<std::string> args = example_import("sites");
  // Dropping the last argument removes --accept-refusals, so the five refusals in forty rows, more
  // than a tenth, stop the import.
  args.pop_back();  // without --accept-refusals
  const auto stopped = test::run_program(work.path(), args);
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.errors.find("5 of 40 rows are refused"), std::string::npos) << stopped.errors;
  // A stopped import writes its log and no site folder.
  EXPECT_EQ(tree(work.file("sites")), std::vector<std::string>{"import-log.tsv"});
  const auto rows = log_rows(work.file("sites/import-log.tsv"));
  ASSERT_EQ(rows.size(), 40u);
  // Row 24 (S023) fails at two codons, and the log says both.
  EXPECT_EQ(rows[22][0], "24");
  EXPECT_EQ(rows[22][5], "N51I; S108N");
  // The reasons are joined with "; " in the same order as the columns in field 5.
  EXPECT_EQ(rows[22][6],
            "a mixed call ('0.5') in a sample of MOI 1: one clone cannot carry both forms; a mixed "
            "call ('0.5') in a sample of MOI 1: one clone cannot carry both forms");
  // The log of a stopped import is no earlier import: stopping again, or
  // going on knowingly, replaces it without --replace.
  EXPECT_EQ(test::run_program(work.path(), args).status, 1);
  const auto accepted = test::run_program(work.path(), example_import("sites"));
  EXPECT_EQ(accepted.status, 0) << accepted.errors;
  // The 11 entries listed in ExampleTableToResultsLabelledWithMarkersAndSamples.
  EXPECT_EQ(tree(work.file("sites")).size(), 11u);
  // A finished import's log begins "# table\t", unlike a stopped one's "# stopped\t".
  EXPECT_EQ(test::read_file(work.file("sites/import-log.tsv")).rfind("# table\t", 0), 0u);
  // Once the sites are written, a stopped import leaves their log alone.
  const auto again = test::run_program(work.path(), args);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.errors.find("of an earlier import is left as it was"), std::string::npos)
      << again.errors;
  EXPECT_EQ(test::read_file(work.file("sites/import-log.tsv")).rfind("# table\t", 0), 0u);
}

TEST(ImportCommand, AnEarlierImportIsReplacedOnlyWhenAsked) {
  TempDir work;
  test::write_file(work.file("t.csv"), "id\tA\tmoi\nS1\t0\t1\nS2\t2\t1\n");
  const std::vector<std::string> args{"import",   "t.csv", "--out", "o",   "--sample", "id",
                                      "--codons", "A",     "--moi", "moi", "--coding", "012-mixed"};
  ASSERT_EQ(test::run_program(work.path(), args).status, 0);
  EXPECT_EQ(test::read_file(work.file("o/QDLdatafile.txt")), "0 0 0 1\n2 0 0 1\n");
  // What a run and a batch over the folder wrote: results of the old data.
  const char* const results_of_old_data[] = {
      "QDLoutput.txt",  "QDLresults.json", "QDLestimates.tsv", "QDLresults.svg", "QDLmodels.tsv",
      "QDLmarkers.tsv", "QDLsamples.tsv",  "sites.tsv",        "sites.svg"};
  // Placeholder result files stand for what a run and a batch over the old data wrote.
  for (const char* name : results_of_old_data) test::write_file(work.file("o/") + name, "{}");
  test::write_file(work.file("t.csv"), "id\tA\tmoi\nS1\t2\t1\n");
  // Without --replace, the second import stops with status 1, names the option and leaves the old
  // data file in place.
  const auto again = test::run_program(work.path(), args);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.errors.find("--replace"), std::string::npos) << again.errors;
  EXPECT_EQ(test::read_file(work.file("o/QDLdatafile.txt")), "0 0 0 1\n2 0 0 1\n");

  std::vector<std::string> replacing = args;
  replacing.push_back("--replace");
  // With --replace, the new data is written and every result of the old data is removed.
  ASSERT_EQ(test::run_program(work.path(), replacing).status, 0);
  EXPECT_EQ(test::read_file(work.file("o/QDLdatafile.txt")), "2 0 0 1\n");
  for (const char* name : results_of_old_data)
    EXPECT_FALSE(std::filesystem::exists(work.file("o/") + name)) << name;
}

TEST(ImportCommand, OptionsAndTablesARunCannotUseAreRefused) {
  struct Case {
    const char* what;
    std::string table;
    std::vector<std::string> options;  // after the table, --out and --sample
    int status;
    const char* message;
  };
  const std::string table = "id,A,B,moi\nS1,0,0.5,1\nS2,1,0,2\n";
  const std::vector<std::string> codons{"--codons", "A,B", "--moi", "moi"};
  const auto with = [&codons](std::vector<std::string> more) {
    more.insert(more.begin(), codons.begin(), codons.end());
    return more;
  };
  // The detection limit must be above 0 and at most 0.5, nan included among the refused values.
  // max_clones must be in 1 to 20.
  const std::vector<Case> cases{
      {"detection limit 0", table, with({"--detection-limit", "0"}), 2, "detection limit"},
      {"detection limit 0.6", table, with({"--detection-limit", "0.6"}), 2, "at most 0.5"},
      {"detection limit 1", table, with({"--detection-limit", "1"}), 2, "at most 0.5"},
      {"detection limit nan", table, with({"--detection-limit", "nan"}), 2, "detection limit"},
      // The largest max_clones a run takes, and no more.
      {"max_clones 21", table, with({"--max-clones", "21"}), 2, "not in range 1 to 20"},
      {"max_clones 0", table, with({"--max-clones", "0"}), 2, "not in range 1 to 20"},
      {"a header and no rows", "id,A,B,moi\n", codons, 1, "the table has a header but no rows"},
      {"one column as sample and codon",
       table,
       {"--codons", "id"},
       1,
       "column 'id' is given for both --sample and --codons"},
      {"one codon twice", table, {"--codons", "A,A"}, 1, "column 'A' is given twice for --codons"},
      {"the MOI as a codon",
       table,
       {"--codons", "A", "--moi", "A"},
       1,
       "column 'A' is given for both --codons and --moi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    test::write_file(work.file("t.csv"), c.table);
    std::vector<std::string> args{"import", "t.csv", "--out", "o", "--sample", "id"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto result = test::run_program(work.path(), args);
    EXPECT_EQ(result.status, c.status) << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    // No case creates the output folder.
    EXPECT_FALSE(std::filesystem::exists(work.file("o")));
  }
  // The largest limit a run takes is taken.
  TempDir work;
  test::write_file(work.file("t.csv"), table);
  // 0.5, the top of the range, is accepted.
  const auto result = test::run_program(
      work.path(), {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A,B", "--moi",
                    "moi", "--detection-limit", "0.5", "--accept-refusals"});
  EXPECT_EQ(result.status, 0) << result.errors;
}

TEST(ImportCommand, SiteFoldersDoNotDependOnTheOrderOfTheRows) {
  // "a b" and "a/b" share the safe name a_b: which gets a_b_2 must not
  // depend on which comes first.
  const std::vector<std::string> orders{"id,site,A\nS1,a b,0\nS2,a/b,0.5\n",
                                        "id,site,A\nS2,a/b,0.5\nS1,a b,0\n"};
  std::vector<std::string> first_sample_of_a_b;
  for (const std::string& table : orders) {
    TempDir work;
    test::write_file(work.file("t.csv"), table);
    const auto result = test::run_program(work.path(), {"import", "t.csv", "--out", "o", "--sample",
                                                        "id", "--site", "site", "--codons", "A"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // The first record's sample in a_b is compared across both row orders.
    first_sample_of_a_b.push_back(
        Json::parse(test::read_file(work.file("o/a_b/QDLlabels.json")))["records"][0]["sample"]);
  }
  // Whichever order the rows come in, the same sample ends up in a_b.
  EXPECT_EQ(first_sample_of_a_b[0], first_sample_of_a_b[1]);
}

TEST(ImportCommand, BytesThatAreNotTextAreEscapedOnTheScreenAndInNames) {
  TempDir work;
  // Two IDs that differ only in a byte that is not UTF-8, and one holding
  // the terminal's escape character, in a row refused for its call.
  test::write_file(work.file("t.csv"),
                   "id,A,moi\nS\xFF,0,1\nS\xFE,0.5,2\nS\x1B[2J,7,1\nS\\1,1,1\n");
  const auto result = test::run_program(
      work.path(), {"import", "t.csv", "--out", "o", "--sample", "id", "--codons", "A", "--moi",
                    "moi", "--coding", "0-0.5-1", "--accept-refusals"});
  ASSERT_EQ(result.status, 0) << result.errors;
  // No raw escape byte reaches the console; it is shown as the text \x1B.
  EXPECT_EQ(result.console.find('\x1B'), std::string::npos);
  EXPECT_NE(result.console.find("S\\x1B[2J"), std::string::npos) << result.console;
  const Json labels = Json::parse(test::read_file(work.file("o/QDLlabels.json")));
  std::vector<std::string> samples;
  for (const Json& record : labels["records"]) samples.push_back(record["sample"]);
  // Invalid bytes become \xFF and \xFE, and a literal backslash is doubled. "S\1" can therefore
  // not be mistaken for an escape.
  EXPECT_EQ(samples, (std::vector<std::string>{"S\\xFF", "S\\xFE", "S\\\\1"}));
}

TEST(ImportCommand, TemporariesOfAKilledImportAreRemoved) {
  TempDir work;
  test::write_file(work.file("t.csv"), "id,A\nS1,0\nS2,0.5\n");
  const std::vector<std::string> args{"import", "t.csv",    "--out", "o",        "--sample",
                                      "id",     "--codons", "A",     "--replace"};
  std::filesystem::create_directory(work.file("o"));
  // What an import killed between writing and renaming leaves.
  test::write_file(work.file("o/QDLdatafile.txt.tmp-AbC123"), "0 0 0 99\n");
  test::write_file(work.file("o/import-log.tsv.tmp-XyZ789"), "line\n");
  ASSERT_EQ(test::run_program(work.path(), args).status, 0);
  // After an import with --replace, no temporary file remains in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(work.file("o")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace qdl
