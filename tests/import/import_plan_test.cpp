// The import of a table row by row: every coding read into the data file's
// codes, every fault refused with its line, column and reason, sites kept
// apart, and the parameters that follow from the table.
#include "import/import_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import_files.h"

namespace qdl {
namespace {

// Options shared by the tests: sample in id, site in site, MOI in moi; tests without a site or MOI
// column reset those optionals afterwards.
ImportOptions options_for(std::vector<std::string> codons, CallCoding coding) {
  ImportOptions o;
  o.sample_column = "id";
  o.site_column = "site";
  o.codon_columns = std::move(codons);
  o.moi_column = "moi";
  o.coding = coding;
  return o;
}

// The cell that stands for each form under one coding, so one table can be written in any coding.
struct CodingCase {
  CallCoding coding;
  const char* wildtype;
  const char* mixed;
  const char* mutant;
};

// Each coding must give the same data file: per sample a line of the codon codes in column order,
// a 0, then the MOI, so S1, wildtype at A and mutant at B with MOI 1, gives 0 2 0 1.
TEST(ImportPlan, EveryCodingGivesTheSameDataFile) {
  // Three samples: wildtype at A and mutant at B; mixed at A and wildtype
  // at B; mutant at both. In the data file: 0 2, 1 0, 2 2.
  const std::vector<CodingCase> cases{{CallCoding::both012, "0", "2", "1"},
                                      {CallCoding::mixed012, "0", "1", "2"},
                                      {CallCoding::half, "0", "0.5", "1"},
                                      {CallCoding::letters, "wt", "B", "M"}};
  for (const CodingCase& c : cases) {
    const std::string w = c.wildtype;
    const std::string x = c.mixed;
    const std::string m = c.mutant;
    // S1 is wildtype then mutant, S2 mixed then wildtype, S3 mutant at both, with MOIs 1, 2 and 3.
    const LabTable table =
        parse_lab_table("id,site,A,B,moi\nS1,North," + w + "," + m + ",1\nS2,North," + x + "," + w +
                        ",2\nS3,North," + m + "," + m + ",3\n");
    const ImportPlan plan = plan_import(table, options_for({"A", "B"}, c.coding));
    ASSERT_EQ(plan.sites.size(), 1u);
    EXPECT_EQ(plan.refused, 0) << coding_name(c.coding);
    EXPECT_EQ(datafile_text(plan.sites[0]), "0 2 0 1\n1 0 0 2\n2 2 0 3\n") << coding_name(c.coding);
    // Two codon columns give data type 2, and clonality_known is y because every kept sample has
    // an MOI.
    EXPECT_EQ(plan.data_type, 2);
    EXPECT_EQ(plan.sites[0].clonality_known, 'y');
  }
}

// The fate a row must get; record is the sample's number in its site's data file, 0 when refused,
// and reason_holds is matched as a substring.
struct ExpectedFate {
  int line;
  const char* sample;
  bool kept;
  int record;
  const char* column;
  const char* reason_holds;
};

TEST(ImportPlan, EveryFaultyRowIsRefusedWithItsLineColumnAndReason) {
  const LabTable table = parse_lab_table(
      "id,site,A,B,moi\n"
      "S1,X,0,2,3\n"       // 2 kept
      "S2,X,NA,0,2\n"      // 3 missing call at A
      "S3,X,7,0,2\n"       // 4 no such call
      "S1,X,0,0,2\n"       // 5 sample twice
      ",X,0,0,2\n"         // 6 no sample ID
      "S4,,0,0,2\n"        // 7 no site
      "S5,X,1,0,1\n"       // 8 mixed in one clone
      "S6,X,0,0,0\n"       // 9 MOI 0
      "S7,X,0,0,abc\n"     // 10 MOI not a number
      "S8,X,0,0,25\n"      // 11 MOI above max_clones
      "S9,X,0,0\n"         // 12 a field short
      "S10,Y,2,1,\n"       // 13 kept, MOI blank: site Y's MOI unknown
      "S11,X,0,1,2,,\n"    // 14 kept: empty fields past the header are allowed
      "S12,X,0,0,2,x\n");  // 15 a field too many
  const ImportPlan plan = plan_import(table, options_for({"A", "B"}, CallCoding::mixed012));
  const std::vector<ExpectedFate> expected{
      {2, "S1", true, 1, "", ""},
      {3, "S2", false, 0, "A", "the call is missing"},
      {4, "S3", false, 0, "A", "'7' is not a call of the 012-mixed coding"},
      {5, "S1", false, 0, "id", "already on line 2"},
      {6, "", false, 0, "id", "sample ID is blank"},
      {7, "S4", false, 0, "site", "site is blank"},
      {8, "S5", false, 0, "A", "sample of MOI 1"},
      {9, "S6", false, 0, "moi", "MOI 0"},
      {10, "S7", false, 0, "moi", "not a whole number"},
      {11, "S8", false, 0, "moi", "above max_clones 6"},
      {12, "S9", false, 0, "", "4 fields where the header has 5"},
      {13, "S10", true, 1, "moi", "MOI is missing"},
      {14, "S11", true, 2, "", ""},
      {15, "S12", false, 0, "", "6 fields where the header has 5"},
  };
  // plan.rows holds every data row in table order, so index n is line n + 2.
  ASSERT_EQ(plan.rows.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const RowFate& got = plan.rows[n];
    const ExpectedFate& want = expected[n];
    EXPECT_EQ(got.line, want.line);
    EXPECT_EQ(got.sample, want.sample) << "line " << want.line;
    EXPECT_EQ(got.kept, want.kept) << "line " << want.line << ": " << got.reason;
    EXPECT_EQ(got.record, want.record) << "line " << want.line;
    EXPECT_EQ(got.column, want.column) << "line " << want.line;
    EXPECT_NE(got.reason.find(want.reason_holds), std::string::npos)
        << "line " << want.line << ": " << got.reason;
  }
  EXPECT_EQ(plan.refused, 11);
  ASSERT_EQ(plan.sites.size(), 2u);
  EXPECT_EQ(plan.sites[0].site, "X");
  EXPECT_EQ(plan.sites[0].clonality_known, 'y');
  // S1 and S11 are records 1 and 2 of site X even with refused rows between them.
  EXPECT_EQ(datafile_text(plan.sites[0]), "0 2 0 3\n0 1 0 2\n");
  EXPECT_EQ(plan.sites[1].site, "Y");
  EXPECT_EQ(plan.sites[1].clonality_known, 'n');
  // S10's blank MOI is written as 99, and Y gets clonality_known n since its only kept sample has
  // no MOI.
  EXPECT_EQ(datafile_text(plan.sites[1]), "2 1 0 99\n");
  // Each site's log holds its own rows; rows of no known site only the
  // whole table's log.
  EXPECT_EQ(plan.sites[0].rows.size(), 12u);
  EXPECT_EQ(plan.sites[1].rows.size(), 1u);

  ImportOptions refusing = options_for({"A", "B"}, CallCoding::mixed012);
  refusing.refuse_blank_moi = true;
  const ImportPlan strict = plan_import(table, refusing);
  EXPECT_FALSE(strict.rows[11].kept);
  EXPECT_EQ(strict.rows[11].column, "moi");
}

TEST(ImportPlan, TheLogNamesTheCodingAndEveryRow) {
  // The table opens with the UTF-8 byte-order mark, which must be skipped for the first header
  // column to read id; the log then says it was.
  const LabTable table = parse_lab_table("\xEF\xBB\xBFid,site,A,moi\nS1,X,0.5,2\nS2,X,7,1\n");
  const ImportOptions options = options_for({"A"}, CallCoding::automatic);
  const ImportPlan plan = plan_import(table, options);
  // ImportSource holds pointers to the table and options, so both must outlive it; here they are
  // locals of the test.
  const ImportSource source{"lab.csv", &table, &options};
  // In the log a kept row has a record and no column or reason; a refused row has the reverse.
  EXPECT_EQ(import_log_text(plan, plan.rows, source),
            "# table\tlab.csv (comma-separated, byte-order mark skipped)\n"
            "# coding\t0-0.5-1 (found from the calls: a call of 0.5 (line 2, column A) marks a "
            "mixed call)\n"
            "line\tsample\tsite\tstatus\trecord\tcolumn\treason\n"
            "2\tS1\tX\tkept\t1\t\t\n"
            "3\tS2\tX\trefused\t\tA\tcall '7' is not a call of the 0-0.5-1 coding\n");
}

// The table is sound; each case's options alone must make plan_import throw ImportError, whose
// message names the column or option at fault.
TEST(ImportPlan, WholeTableFaultsNameTheColumn) {
  const LabTable table = parse_lab_table("id,site,A,B,moi\nS1,X,0,1,2\nS2,X,2,1,3\n");
  // Each lambda builds a changed copy of the options in place.
  const std::vector<std::pair<ImportOptions, std::string>> cases{
      {[] {
         auto o = options_for({"A", "C"}, CallCoding::mixed012);
         return o;
       }(),
       "column 'C' (--codons) is not in the header; the header has 'id', 'site', 'A', 'B', 'moi'"},
      {[] {
         auto o = options_for({"A"}, CallCoding::mixed012);
         o.moi_column = "MOI";
         return o;
       }(),
       "column 'MOI' (--moi)"},
      {options_for({"A", "B"}, CallCoding::automatic), "coding of the calls in A, B is ambiguous"},
      {[] {
         auto o = options_for({"A", "B"}, CallCoding::mixed012);
         // Data type 4 is accepted with three codon columns in the next test; with two it must be
         // refused.
         o.data_type = 4;
         return o;
       }(),
       "--data-type 4 does not fit 2 codon column(s)"},
  };
  for (const auto& [options, message] : cases) {
    try {
      plan_import(table, options);
      // Reaching here means the options were accepted when they should have thrown.
      ADD_FAILURE() << "accepted: " << message;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(ImportPlan, ParametersFollowTheCodonsTheMoiAndTheOptions) {
  // S1's MOI of 9 lifts max_clones; S2's 2,0,0 breaks the dhfr rule of data type 4 and is refused
  // on all three codons.
  const LabTable table = parse_lab_table(
      "id,A,B,C,moi\n"
      "S1,0,0,2,9\n"    // kept: 001 carries the third mutant
      "S2,2,0,0,2\n"    // outside the dhfr rule
      "S3,1,1,1,3\n");  // kept
  ImportOptions o = options_for({"A", "B", "C"}, CallCoding::mixed012);
  // Without a site column every row goes to one site whose folder is empty.
  o.site_column.reset();
  o.data_type = 4;
  o.distribution_type = 2;
  o.detection_limit = 0.2;
  const ImportPlan plan = plan_import(table, o);
  ASSERT_EQ(plan.sites.size(), 1u);
  EXPECT_EQ(plan.sites[0].folder, "");
  EXPECT_EQ(plan.data_type, 4);
  EXPECT_EQ(plan.max_clones, 9);  // the largest MOI, above the default 6
  EXPECT_FALSE(plan.rows[1].kept);
  // A rule over several codons names them all, joined with commas.
  EXPECT_EQ(plan.rows[1].column, "A,B,C");
  EXPECT_NE(plan.rows[1].reason.find("dhfr rule"), std::string::npos);
  const std::string parameters = parameters_text(plan, plan.sites[0], o);
  std::vector<std::string> values;
  // parameters_text gives one value per line, then a tab and a description; the loop keeps the
  // text before the first tab of each line.
  for (std::size_t start = 0; start < parameters.size();) {
    const std::size_t end = parameters.find('\n', start);
    const std::string line = parameters.substr(start, end - start);
    values.push_back(line.substr(0, line.find('\t')));
    start = end + 1;
  }
  // The whole file is compared value by value in order, so a line added, dropped or moved fails
  // here.
  const std::vector<std::string> expected{"4", "6", "4", "9", "y",   "0.2", "y",
                                          "2", "n", "n", "H", "100", "1"};
  EXPECT_EQ(values, expected);
}

TEST(ImportPlan, DecimalCommasAreReadWhenTheCommaDoesNotSeparateColumns) {
  // Five samples of MOI 1 with a call of 1 would point to 012-both, were
  // the mixed calls "0,5" not read as 0.5.
  const std::string rows[] = {"S1|0|1", "S2|1|1",   "S3|1|1",     "S4|1|1", "S5|1|1",
                              "S6|1|1", "S7|0,5|2", "S8| 0,5 |3", "S9|0|1"};
  // decimal_commas counts the calls read from a comma form, and data is the expected data file of
  // the kept rows.
  struct Case {
    char separator;
    CallCoding coding;
    int refused;
    int decimal_commas;
    const char* data;  // the data file of the kept samples
  };
  // With ; or tab, '0,5' and ' 0,5 ' read as 0.5, mixed code 1, so all nine rows are kept, and
  // automatic finds 0-0.5-1 rather than the 012-both that five MOI 1 samples with a 1 would
  // suggest.
  const std::vector<Case> cases{
      {';', CallCoding::automatic, 0, 2,
       "0 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n"
       "1 0 0 2\n1 0 0 3\n0 0 0 1\n"},
      {'\t', CallCoding::half, 0, 2,
       "0 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n"
       "1 0 0 2\n1 0 0 3\n0 0 0 1\n"},
      // The comma separates the columns: a quoted "0,5" stays text.
      {',', CallCoding::half, 2, 0,
       "0 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n2 0 0 1\n"
       "0 0 0 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("separator ") + c.separator);
    std::string text = std::string("id") + c.separator + "A" + c.separator + "moi\n";
    // Rows are written with | and turned into the case's separator; with the comma, "0,5" is
    // quoted so the row keeps three fields.
    for (std::string row : rows) {
      for (char& ch : row)
        if (ch == '|') ch = c.separator;
      if (c.separator == ',') {
        const auto at = row.find("0,5");
        if (at != std::string::npos) row.replace(at, 3, "\"0,5\"");
      }
      text += row + "\n";
    }
    ImportOptions o = options_for({"A"}, c.coding);
    o.site_column.reset();
    const LabTable table = parse_lab_table(text);
    const ImportPlan plan = plan_import(table, o);
    // Every case ends with 0-0.5-1: found from the calls in the first, given in the others.
    EXPECT_EQ(plan.coding, CallCoding::half);
    // With the comma as separator the two quoted 0,5 calls stay text and are refused, leaving
    // seven kept rows.
    EXPECT_EQ(plan.refused, c.refused);
    EXPECT_EQ(plan.decimal_comma_calls, c.decimal_commas);
    EXPECT_EQ(datafile_text(plan.sites[0]), c.data);
    const ImportSource source{"t.txt", &table, &o};
    const std::string log = import_log_text(plan, plan.rows, source);
    const auto said = log.find(
        "# decimal commas\t2 call(s) written with a decimal comma, such as "
        "'0,5', read as numbers with a decimal point\n");
    // The log line on decimal commas appears only when at least one such call was read.
    EXPECT_EQ(said != std::string::npos, c.decimal_commas > 0) << log;
    if (c.refused > 0) {
      EXPECT_EQ(plan.rows[6].reason, "call '0,5' is not a call of the 0-0.5-1 coding");
    }
  }
}

// A row with several faults is refused once, with every fault: columns and reasons are each joined
// by "; ", and each kind is listed once.
TEST(ImportPlan, ARefusedRowNamesEveryFault) {
  struct Case {
    const char* row;
    const char* column;
    const char* reason;
    std::vector<RefusalKind> kinds;
  };
  // Faults of the row (field count, sample ID, site, MOI) come before the calls, in codon order; a
  // wrong field count names no column, so the last case names moi alone, and the second case's two
  // mixed calls give two reasons but one kind.
  const std::vector<Case> cases{
      {"S2,,7,0,0",
       "site; moi; A",
       "the site is blank; MOI 0: an infected sample holds at least one clone; call '7' is not a "
       "call of the 012-mixed coding",
       {RefusalKind::blank_site, RefusalKind::zero_moi, RefusalKind::unreadable_call}},
      {"S1,X,1,1,1",
       "id; A; B",
       "sample ID already on line 2; a mixed call ('1') in a sample of MOI 1: one clone cannot "
       "carry both forms; a mixed call ('1') in a sample of MOI 1: one clone cannot carry both "
       "forms",
       {RefusalKind::repeated_sample, RefusalKind::mixed_in_single}},
      {",X,NA,x,abc",
       "id; moi; A; B",
       "the sample ID is blank; MOI 'abc' is not a whole number; the call is missing ('NA'), and "
       "this marker is analysed; call 'x' is not a call of the 012-mixed coding",
       {RefusalKind::blank_sample, RefusalKind::unreadable_moi, RefusalKind::missing_call,
        RefusalKind::unreadable_call}},
      {"S3,X,0,0,25,9",
       "moi",
       "the row has 6 fields where the header has 5; MOI 25 is above max_clones 6",
       {RefusalKind::field_count, RefusalKind::moi_above_max}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const LabTable table =
        parse_lab_table(std::string("id,site,A,B,moi\nS1,X,0,2,2\n") + c.row + "\n");
    const ImportPlan plan = plan_import(table, options_for({"A", "B"}, CallCoding::mixed012));
    ASSERT_EQ(plan.rows.size(), 2u);
    const RowFate& fate = plan.rows[1];
    EXPECT_FALSE(fate.kept);
    EXPECT_EQ(fate.column, c.column);
    EXPECT_EQ(fate.reason, c.reason);
    EXPECT_EQ(fate.kinds, c.kinds);
  }
}

// too_many_refused is true once the refused rows pass a tenth: 1 of 10 and 9 of 90 pass, while 2
// of 10, 10 of 90 and 1 of 9 do not.
TEST(ImportPlan, MoreThanATenthRefusedIsTooMany) {
  struct Case {
    int rows;
    int refused;
    bool too_many;
  };
  // A tenth exactly is allowed; one row more is not.
  const std::vector<Case> cases{{10, 0, false}, {10, 1, false}, {10, 2, true},  {40, 4, false},
                                {40, 5, true},  {9, 1, true},   {90, 9, false}, {90, 10, true},
                                {1, 1, true},   {1, 0, false}};
  for (const Case& c : cases) {
    // Only the counts are read, so default fates are enough.
    ImportPlan plan{};
    plan.rows.resize(static_cast<std::size_t>(c.rows));
    plan.refused = c.refused;
    EXPECT_EQ(too_many_refused(plan), c.too_many) << c.refused << " of " << c.rows;
  }
}

TEST(ImportPlan, TheMostCommonFaultAndItsLikelyFix) {
  struct Case {
    const char* table;
    CallCoding coding;
    RefusalKind kind;
    int rows;
    const char* example;
    const char* fix_holds;
  };
  // The example is the commonest kind's first row with its line; in the first case S4's call 'S4'
  // is read by no coding, so the fix lists every coding instead of naming one that reads all.
  const std::vector<Case> cases{
      // 012-both read where the calls are 0-0.5-1 written with a point in a
      // comma table: every 0.5 is refused.
      {"id,A,moi\nS1,0.5,2\nS2,1,1\nS3,0.5,3\nS4,S4,2\n", CallCoding::both012,
       RefusalKind::unreadable_call, 3, "line 2: call '0.5' is not a call of the 012-both coding",
       "--coding 012-both, 012-mixed, 0-0.5-1 or letters"},
      // Under 012-mixed the mutants of single clones read as mixed.
      {"id,A,moi\nS1,1,1\nS2,1,1\nS3,0,1\n", CallCoding::mixed012, RefusalKind::mixed_in_single, 2,
       "line 2: a mixed call ('1') in a sample of MOI 1: one clone cannot carry both forms",
       "another coding"},
      // The columns in another order: the sample IDs are in the MOI column.
      {"id,A,moi\n1,0,S1\n1,0,S2\n", CallCoding::mixed012, RefusalKind::unreadable_moi, 2,
       "line 2: MOI 'S1' is not a whole number", "column order"},
      // Another coding reads every call this one cannot.
      {"id,A,moi\nS1,0.5,2\nS2,1,1\nS3,0.5,3\n", CallCoding::both012, RefusalKind::unreadable_call,
       2, "line 2: call '0.5' is not a call of the 012-both coding",
       "(--coding 0-0.5-1 reads every call refused as unreadable)"},
      {"id;A;moi\nS1;0,5;2\nS2;1;1\n", CallCoding::both012, RefusalKind::unreadable_call, 1,
       "line 2: call '0,5' is not a call of the 012-both coding",
       "(--coding 0-0.5-1 reads every call refused as unreadable)"},
      {"id,A,moi\nS1,W,1\nS2,M,1\nS3,0,1\n", CallCoding::mixed012, RefusalKind::unreadable_call, 2,
       "line 2: call 'W' is not a call of the 012-mixed coding",
       "(--coding letters reads every call refused as unreadable)"},
      {"id,A,moi\nS1,2,2\nS2,0.5,2\nS3,2,3\n", CallCoding::half, RefusalKind::unreadable_call, 2,
       "line 2: call '2' is not a call of the 0-0.5-1 coding",
       "(--coding 012-both or --coding 012-mixed reads every call refused as unreadable)"},
      // A tie goes to the kind met first.
      {"id,A,moi\nS1,0,0\nS2,7,1\n", CallCoding::mixed012, RefusalKind::zero_moi, 1,
       "line 2: MOI 0: an infected sample holds at least one clone", "--moi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // Without a site column all rows are one site, so the counts cover the whole table.
    ImportOptions o = options_for({"A"}, c.coding);
    o.site_column.reset();
    const ImportPlan plan = plan_import(parse_lab_table(c.table), o);
    const CommonRefusal common = most_common_refusal(plan);
    EXPECT_EQ(common.kind, c.kind);
    EXPECT_EQ(common.rows, c.rows);
    EXPECT_EQ(common.example, c.example);
    EXPECT_NE(likely_fix(common.kind, plan).find(c.fix_holds), std::string::npos)
        << likely_fix(common.kind, plan);
    // Only a comma-separated table is told about decimal commas.
    const bool comma_table = std::string(c.table).find(';') == std::string::npos;
    // A table without ';' is comma-separated here, and only an unreadable call there gets the
    // decimal comma hint.
    EXPECT_EQ(likely_fix(common.kind, plan).find("decimal comma is not read") != std::string::npos,
              comma_table && c.kind == RefusalKind::unreadable_call);
    // Only a coding that reads them all is named.
    const bool named = std::string(c.fix_holds).find("reads every call") != std::string::npos;
    EXPECT_EQ(likely_fix(common.kind, plan).find("reads every call") != std::string::npos, named)
        << likely_fix(common.kind, plan);
  }
}

// clonality_known follows the kept samples: y when all have an MOI, n when none do or no MOI
// column is read, p when some do.
TEST(ImportPlan, TheMoiModelFollowsTheKeptSamplesWithAnMoi) {
  struct Case {
    const char* what;
    const char* mois;  // the MOI of each of four rows, '.' blank
    bool moi_column;
    bool refuse_blank;
    char model;
    const char* share_line;  // line 14 of the parameter file, "" when none
  };
  // The share is kept samples with an MOI over all kept: 12.4 gives 3 of 4, 0.750000; ...2 gives 1
  // of 4, 0.250000.
  const std::vector<Case> cases{
      {"every MOI", "1234", true, false, 'y', ""},
      {"one blank of four", "12.4", true, false, 'p', "0.750000\tmeasured_moi_share"},
      {"three blanks of four", "...2", true, false, 'p', "0.250000\tmeasured_moi_share"},
      {"every MOI blank", "....", true, false, 'n', ""},
      {"no MOI column", "1234", false, false, 'n', ""},
      {"blanks refused", "12.4", true, true, 'y', ""},
      // The row of MOI 0 is refused: the kept samples all have an MOI.
      {"the one without an MOI refused", "1230", true, false, 'y', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "id,A,moi\n";
    // Four rows, S0 to S3, each wildtype at A, with the case's MOI or a blank field.
    for (int n = 0; n < 4; ++n) {
      const char m = c.mois[n];
      text +=
          "S" + std::to_string(n) + ",0," + (m == '.' ? std::string() : std::string(1, m)) + "\n";
    }
    ImportOptions o = options_for({"A"}, CallCoding::mixed012);
    o.site_column.reset();
    if (!c.moi_column) o.moi_column.reset();
    o.refuse_blank_moi = c.refuse_blank;
    const ImportPlan plan = plan_import(parse_lab_table(text), o);
    ASSERT_EQ(plan.sites.size(), 1u);
    EXPECT_EQ(plan.sites[0].clonality_known, c.model);
    const std::string parameters = parameters_text(plan, plan.sites[0], o);
    EXPECT_NE(parameters.find(std::string("\n") + c.model + "\tclonality_known"), std::string::npos)
        << parameters;
    const auto line_14 = parameters.find("1\trequired_reps: one replicate for a field analysis\n");
    ASSERT_NE(line_14, std::string::npos);
    // The share line, when there is one, must be all that follows the required_reps line, so it
    // ends the file.
    EXPECT_EQ(parameters.substr(parameters.find('\n', line_14) + 1),
              *c.share_line == '\0'
                  ? ""
                  : std::string(c.share_line) + ": share of samples with an MOI\n");
    // Every model, y, p or n, must get a note.
    EXPECT_FALSE(moi_model_note(plan.sites[0]).empty());
  }
}

}  // namespace
}  // namespace qdl
