// Reading a lab's table from a sheet of an .xlsx workbook: every kind of
// cell, gaps in rows, the header, the choice of sheet, and workbooks that
// are damaged, hostile or too large.
#include "import/workbook_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/table_file.h"
#include "import/workbook_fixture.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using Fields = std::vector<std::string>;
using test::ArchiveParts;
using test::one_sheet;
using test::TempDir;
using test::workbook_parts;
using test::WorkbookSheet;
using test::write_archive;

// The parts are written to a fresh temporary table.xlsx and read back. With no `sheet`, no sheet
// is named. The directory lives until read_workbook_table has returned.
LabTable read_parts(const ArchiveParts& parts, const std::optional<std::string>& sheet = {},
                    const WorkbookLimits& limits = WorkbookLimits{}) {
  const TempDir dir;
  const std::string path = dir.file("table.xlsx");
  write_archive(path, parts);
  return read_workbook_table(path, sheet, limits);
}

// Styles: format 0 General, 1 the built-in date 14, 2 a custom date, 3 a
// custom number format.
const std::string kStyles =
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>";

TEST(WorkbookTable, EveryKindOfCellComesAsTheSheetShowsIt) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"inlineStr\"><is><t>date</t></is></c>"
      "<c r=\"E1\" t=\"s\"><v>3</v></c></row>"
      // Numbers, a boolean, an inline string in rich runs with a phonetic
      // guide, a formula's number and a custom date format.
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>K0</t></r><r><t>01</t></r>"
      "<rPh><t>x</t></rPh></is></c><c r=\"B2\"><v>0.50000000000000011</v></c>"
      "<c r=\"C2\"><f>1+5</f><v>6</v></c><c r=\"D2\" s=\"1\"><v>45000</v></c>"
      "<c r=\"E2\" t=\"b\"><v>1</v></c></row>"
      // A gap (B and D skipped), a custom date, a number in a number format.
      "<row r=\"3\"><c r=\"A3\" t=\"str\"><f>\"K\"&amp;\"002\"</f><v>K002</v></c>"
      "<c r=\"C3\" s=\"3\"><v>1.0</v></c><c r=\"E3\" t=\"b\"><v>0</v></c></row>"
      "<row r=\"4\"><c r=\"A4\"><v>3</v></c><c r=\"B4\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"D4\" s=\"2\"><v>44927</v></c><c r=\"E4\" t=\"s\"/></row>";
  // The shared string indices are 0 "sample", 1 "A", 2 "B" and 3 "ok". With kStyles, s="1" is date
  // format 14, s="2" is dd/mm/yyyy and s="3" is 0.00.
  const LabTable table =
      read_parts(workbook_parts({WorkbookSheet{"Lab", rows}}, {"sample", "A", "B", "ok"}, kStyles));
  // A table read from a workbook has no delimiter, and the test expects '\0' for it.
  EXPECT_EQ(table.delimiter, '\0');
  EXPECT_EQ(table.sheet, "Lab");
  EXPECT_EQ(table_layout(table), "sheet 'Lab' of a workbook");
  // D1 is the only inline header cell; the others are looked up by shared string index.
  EXPECT_EQ(table.header, (Fields{"sample", "A", "B", "date", "ok"}));
  ASSERT_EQ(table.rows.size(), 3u);
  // Row 2 traced: A2 joins its runs "K0" and "01" and drops the phonetic guide, giving K001.
  // 0.50000000000000011 is shown as 0.5. C2 gives the formula's stored 6, not its text. 45000
  // under format 14 becomes 2023-03-15. Boolean 1 becomes TRUE.
  EXPECT_EQ(table.rows[0].fields, (Fields{"K001", "0.5", "6", "2023-03-15", "TRUE"}));
  // The skipped B3 and D3 become empty fields. 1.0 under format 0.00 is shown as "1", not "1.00".
  // Boolean 0 becomes FALSE.
  EXPECT_EQ(table.rows[1].fields, (Fields{"K002", "", "1", "", "FALSE"}));
  // The error cell is kept as its text #N/A. 44927 under dd/mm/yyyy is still written as an ISO
  // date. E4, a shared string cell with no value, is empty.
  EXPECT_EQ(table.rows[2].fields, (Fields{"3", "#N/A", "", "2023-01-01", ""}));
  // `line` is the sheet's row number, 4, not the row's place among the data rows.
  EXPECT_EQ(table.rows[2].line, 4);
}

TEST(WorkbookTable, TheFirstRowWithAValueIsTheHeaderAndRowsKeepTheirNumbers) {
  // Rows 1 and 2 hold nothing a user sees (an empty cell, a blank text);
  // row 5 is blank between data rows; cells need no reference.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\"/></row>"
      "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>  </t></is></c></row>"
      "<row r=\"3\"><c t=\"inlineStr\"><is><t> sample </t></is></c>"
      "<c t=\"inlineStr\"><is><t>A</t></is></c></row>"
      "<row r=\"4\"><c><v>7</v></c><c><v>2</v></c></row>"
      "<row r=\"5\"></row>"
      "<row><c r=\"B6\"><v>1</v></c></row>";  // row 6 by its place
  const LabTable table = read_parts(one_sheet(rows));
  // The header cell " sample " is trimmed to "sample".
  EXPECT_EQ(table.header, (Fields{"sample", "A"}));
  ASSERT_EQ(table.rows.size(), 2u);
  // The blank row 5 gives no data row, and the numbers stay those of the sheet.
  EXPECT_EQ(table.rows[0].line, 4);
  EXPECT_EQ(table.rows[0].fields, (Fields{"7", "2"}));
  // The row without r takes 6, one past the row before it. Only B6 is set, so A comes out empty.
  EXPECT_EQ(table.rows[1].line, 6);
  EXPECT_EQ(table.rows[1].fields, (Fields{"", "1"}));
}

TEST(WorkbookTable, TheFirstVisibleSheetIsReadUnlessOneIsNamed) {
  // Every sheet has the header "id" then `value`, so the second header field shows which sheet was
  // read.
  const auto sheet = [](const std::string& name, const std::string& value, bool hidden) {
    return WorkbookSheet{name,
                         "<row r=\"1\"><c t=\"inlineStr\"><is><t>id</t></is></c>"
                         "<c t=\"inlineStr\"><is><t>" +
                             value + "</t></is></c></row>",
                         hidden};
  };
  const ArchiveParts parts = workbook_parts(
      {sheet("Notes", "hidden", true), sheet("Data", "first", false), sheet("Old", "last", false)});
  struct Case {
    std::optional<std::string> wanted;
    const char* second_name;
  };
  // With no name, the hidden "Notes" is passed over for "Data". A named sheet is read even when it
  // is hidden.
  for (const Case& c : std::vector<Case>{{std::nullopt, "first"},
                                         {std::string("Old"), "last"},
                                         {std::string("Notes"), "hidden"}}) {
    const LabTable table = read_parts(parts, c.wanted);
    EXPECT_EQ(table.header.at(1), c.second_name);
  }
  // An unknown name gives an ImportError that lists every sheet in workbook order, hidden ones
  // included.
  try {
    read_parts(parts, std::string("Sheet9"));
    FAIL() << "a missing sheet was read";
  } catch (const ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("no sheet named 'Sheet9' (its sheets: 'Notes', 'Data', "
                                         "'Old')"),
              std::string::npos)
        << e.what();
  }
}

// A part of `bytes` blanks inside one cell: it deflates to almost nothing.
std::string padded_sheet(std::size_t bytes) {
  // The blanks pad the first header cell, so one cell holds bytes + 2 characters of text.
  return "<row r=\"1\"><c t=\"inlineStr\"><is><t>id" + std::string(bytes, ' ') +
         "</t></is></c><c t=\"inlineStr\"><is><t>A</t></is></c></row>";
}

// There is a header row plus `count` rows of two number cells, none with an r attribute. For
// example, 60 rows give 2 + 120 = 122 cells.
std::string many_rows(int count) {
  std::string rows =
      "<row><c t=\"inlineStr\"><is><t>id</t></is></c>"
      "<c t=\"inlineStr\"><is><t>A</t></is></c></row>";
  for (int r = 0; r < count; ++r) rows += "<row><c><v>1</v></c><c><v>0</v></c></row>";
  return rows;
}

// Writes `parts` to `path`, then states the unpacked size of `part` as
// `stated` in its local and central headers, as a crafted archive may.
void write_archive_stating_size(const std::string& path, const ArchiveParts& parts,
                                const std::string& part, std::uint32_t stated) {
  // For each match of `signature`, patch reads the 16-bit little-endian name length, skips any
  // entry whose name is not `part`, and writes `stated` as four little-endian bytes at `size_at`.
  // The offsets used below are those of the file-name length, file name and uncompressed size
  // fields of each zip header kind.
  write_archive(path, parts);
  std::string bytes = test::read_file(path);
  const auto patch = [&](const std::string& signature, std::size_t name_length_at,
                         std::size_t name_at, std::size_t size_at) {
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      const auto length =
          static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + name_length_at])) |
          static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + name_length_at + 1])) << 8;
      if (bytes.compare(at + name_at, length, part) != 0) continue;
      for (std::size_t b = 0; b < 4; ++b)
        bytes[at + size_at + b] = static_cast<char>((stated >> (8 * b)) & 0xFF);
    }
  };
  patch(std::string("PK\x03\x04", 4), 26, 30, 22);  // local header
  patch(std::string("PK\x01\x02", 4), 28, 46, 24);  // central directory
  // Only the stated sizes change; the compressed data and every other field are written back as
  // they were.
  test::write_file(path, bytes);
}

TEST(WorkbookTable, DamagedHostileAndHugeWorkbooksAreRefusedWithTheReason) {
  const std::string header_row =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>id</t></is></c>"
      "<c t=\"inlineStr\"><is><t>A</t></is></c></row>";
  ArchiveParts no_workbook = one_sheet(header_row);
  no_workbook.erase(no_workbook.end() - 2);  // the workbook part
  // With one sheet and shared strings, [1] is the shared strings part. Its text is replaced by a
  // document type that declares nested entities.
  ArchiveParts entities = one_sheet("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>", {"x"});
  entities[1].second =
      "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><sst><si><t>&b;</t></si></sst>";
  ArchiveParts external = one_sheet(header_row);
  // [0] is the sheet part, given a document type that names an external file. The expected reason
  // is the same as for entities, so any document type is refused.
  external[0].second =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">"
      "<worksheet><sheetData/></worksheet>";
  ArchiveParts broken = one_sheet(header_row);
  broken[0].second = "<worksheet><sheetData><row r=\"1\"></sheetData></worksheet>";

  struct Case {
    const char* what;
    ArchiveParts parts;
    WorkbookLimits limits;
    const char* reason;
  };
  // Most cases use the default limits; only the bound cases pass smaller ones.
  const WorkbookLimits usual;
  // Worked cases: row 3 followed by row 2 is out of order. 1048577 and column XFE lie one past the
  // last row and the last column. A1 and C1 leave column 2 of the header unnamed. many_rows(60)
  // holds 122 cells, over a bound of 100. 101 shared strings are over a bound of 100.
  const std::vector<Case> cases{
      {"no workbook part", no_workbook, usual, "has no xl/workbook.xml"},
      {"entity declarations", entities, usual, "declares a document type"},
      {"an external document type", external, usual, "declares a document type"},
      {"XML not well formed", broken, usual, "not well-formed XML (line 1: mismatched tag)"},
      {"an empty sheet", one_sheet(""), usual, "the sheet 'Sheet1' is empty"},
      {"a shared string it lacks", one_sheet("<row r=\"1\"><c t=\"s\"><v>3</v></c></row>", {"x"}),
       usual, "cell A1 names shared string '3', which the workbook lacks"},
      {"a number that is not one", one_sheet("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>"),
       usual, "cell A1 holds '1,5' as a number"},
      {"rows out of order",
       one_sheet(header_row + "<row r=\"3\"><c><v>1</v></c></row><row r=\"2\"/>"), usual,
       "row '2' is not a row number after row 3"},
      {"a row past the last", one_sheet("<row r=\"1048577\"><c><v>1</v></c></row>"), usual,
       "row '1048577' is not a row number"},
      {"a cell of another row", one_sheet("<row r=\"1\"><c r=\"A2\"><v>1</v></c></row>"), usual,
       "cell 'A2' is not a cell of row 1"},
      {"a column past the last", one_sheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"), usual,
       "cell 'XFE1' is not a cell of row 1"},
      {"cells out of order",
       one_sheet("<row r=\"1\"><c r=\"C1\"><v>1</v></c><c r=\"B1\"><v>1</v></c></row>"), usual,
       "cell B1 comes after cell C1"},
      {"a header without a name",
       one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                 "<c r=\"C1\"><v>1</v></c></row>"),
       usual, "column 2 of the header has no name"},
      // Bounds made small here stand for the usual 256 MiB and 4 Mi cells.
      {"a cell of more than 1 MiB", one_sheet(padded_sheet(std::size_t{1} << 20)), usual,
       "a cell holds more than 1 MiB of text"},
      {"more unpacked than the bound", one_sheet(padded_sheet(std::size_t{1} << 20)),
       WorkbookLimits{std::uint64_t{64} << 10, kWorkbookCells},
       "unpacks to more than 65536 bytes (at xl/worksheets/sheet1.xml): refused"},
      {"more cells than the bound", one_sheet(many_rows(60)),
       WorkbookLimits{usual.unpacked_bytes, 100}, "holds more than 100 cells"},
      {"more strings than the bound", one_sheet(header_row, Fields(101, "s")),
       WorkbookLimits{usual.unpacked_bytes, 100}, "holds more than 100 strings"},
  };
  // A part that states 1000 bytes and unpacks to 1 MiB: the bound holds
  // on what is read, not on what the archive says.
  const TempDir dir;
  write_archive_stating_size(dir.file("liar.xlsx"), one_sheet(padded_sheet(std::size_t{1} << 20)),
                             "xl/worksheets/sheet1.xml", 1000);
  try {
    // The patched file is read directly, since read_parts would write the parts afresh and lose
    // the patch.
    read_workbook_table(dir.file("liar.xlsx"), std::nullopt,
                        WorkbookLimits{std::uint64_t{64} << 10, kWorkbookCells});
    ADD_FAILURE() << "a part that states a false size was read";
  } catch (const ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("unpacks to more than 65536 bytes"), std::string::npos)
        << e.what();
  }
  // A read that returns counts as a failure. Otherwise the message must contain the case's reason
  // as a substring.
  for (const Case& c : cases) {
    try {
      const LabTable table = read_parts(c.parts, std::nullopt, c.limits);
      ADD_FAILURE() << c.what << ": read with " << table.rows.size() << " rows";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(WorkbookTable, FilesThatAreNotWorkbooksAreToldApart) {
  const TempDir dir;
  // Text under an .xlsx name is tried as a zip archive and refused. The same text under .csv is
  // read as delimited text.
  test::write_file(dir.file("text.xlsx"), "id,A\nK1,0\n");
  test::write_file(dir.file("text.csv"), "id,A\nK1,0\n");
  // The .dat name does not stop the archive from being read as a workbook.
  write_archive(dir.file("named.dat"), one_sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t>id</t>"
                                                 "</is></c><c><v>5</v></c></row>"));
  // The case below expects these first bytes to be told apart as an .xls workbook.
  test::write_file(dir.file("old.dat"), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  // The capital .XLS name with text content is still refused as .xls, so the name is compared
  // without regard to case.
  test::write_file(dir.file("old.XLS"), "id,A\nK1,0\n");
  // This zip has no xl/workbook.xml; the case below expects it to be named as OpenDocument.
  write_archive(dir.file("open.ods"), {{"content.xml", "<office:document-content/>"}});
  struct Case {
    std::string file;
    std::optional<std::string> sheet;
    const char* reason;  // nullptr: read
  };
  // A sheet name given with a delimited text file is refused, while the same file read without one
  // succeeds.
  const std::vector<Case> cases{
      {"old.dat", std::nullopt, "an .xls workbook (the older binary format) is not read"},
      {"old.XLS", std::nullopt, "an .xls workbook"},
      {"open.ods", std::nullopt, "an OpenDocument spreadsheet (.ods) is not read"},
      {"text.xlsx", std::nullopt,
       "not a readable .xlsx workbook (its zip archive cannot be opened"},
      {"text.csv", std::string("Sheet1"), "--sheet names a sheet of an .xlsx workbook"},
      {"text.csv", std::nullopt, nullptr},
      {"named.dat", std::nullopt, nullptr},  // a zip archive by its first bytes
  };
  for (const Case& c : cases) {
    try {
      // On success the case must expect a read and the header must start with "id". On ImportError
      // the case must carry a reason, and ASSERT_NE ends the test at the first unexpected refusal.
      const LabTable table = read_table_file(dir.file(c.file), c.sheet);
      EXPECT_EQ(c.reason, nullptr) << c.file;
      EXPECT_EQ(table.header.at(0), "id") << c.file;
    } catch (const ImportError& e) {
      ASSERT_NE(c.reason, nullptr) << c.file << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qdl
