// Reading a lab's table: separators, byte-order mark, line ends, quoting,
// blanks around fields, the line each row starts on, and the faults of a
// whole table.
#include "import/lab_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdl {
namespace {

using Fields = std::vector<std::string>;

TEST(LabTable, CommaTabAndSemicolonTablesReadAlike) {
  for (const char* text :
       {"id,site,A\nS1,North,0\nS2,South,1\n", "id\tsite\tA\nS1\tNorth\t0\nS2\tSouth\t1\n",
        "id;site;A\r\nS1;North;0\r\nS2;South;1\r\n"}) {
    const LabTable table = parse_lab_table(text);
    EXPECT_EQ(table.header, (Fields{"id", "site", "A"})) << text;
    ASSERT_EQ(table.rows.size(), 2u) << text;
    EXPECT_EQ(table.rows[0].fields, (Fields{"S1", "North", "0"}));
    EXPECT_EQ(table.rows[1].fields, (Fields{"S2", "South", "1"}));
    EXPECT_EQ(table.rows[0].line, 2);
    EXPECT_EQ(table.rows[1].line, 3);
    EXPECT_FALSE(table.had_bom);
  }
  // The delimiter field records the separator that was picked.
  EXPECT_EQ(parse_lab_table("a\tb\n1\t2\n").delimiter, '\t');
  // A spreadsheet may name the separator on a line of its own.
  const LabTable named = parse_lab_table("sep=;\r\nid;note\r\nS1;a,b\r\n");
  EXPECT_EQ(named.delimiter, ';');
  EXPECT_EQ(named.header, (Fields{"id", "note"}));
  ASSERT_EQ(named.rows.size(), 1u);
  EXPECT_EQ(named.rows[0].fields, (Fields{"S1", "a,b"}));
  EXPECT_EQ(named.rows[0].line, 3);
  // Without a sep= line, ';' is still picked when it is the only separator in the text.
  EXPECT_EQ(parse_lab_table("a;b\n1;2\n").delimiter, ';');
}

// The bytes EF BB BF are dropped before the header is split, so the first name equals "id"
// exactly. They do not count as a line. had_bom is the only trace they leave.
TEST(LabTable, AByteOrderMarkIsSkippedNotData) {
  const LabTable with = parse_lab_table("\xEF\xBB\xBFid,A\r\nS1,0\r\n");
  const LabTable without = parse_lab_table("id,A\r\nS1,0\r\n");
  EXPECT_TRUE(with.had_bom);
  EXPECT_EQ(with.header, without.header);
  EXPECT_EQ(with.header.front(), "id");
  ASSERT_EQ(with.rows.size(), 1u);
  EXPECT_EQ(with.rows[0].fields, (Fields{"S1", "0"}));
  EXPECT_EQ(with.rows[0].line, 2);
}

TEST(LabTable, RowsKnowTheirLinesAcrossBlankLinesAndQuotedLineEnds) {
  const LabTable table = parse_lab_table(
      "\n"
      "id,note,A\n"               // line 2
      "S1,\"two\nlines\",0\n"     // lines 3-4
      "\n"                        // line 5, not a row
      "  S2 , \"a, b\" ,  1  \n"  // line 6: aligned columns, quoted comma
      "S3,,2");                   // line 7, no line end
  EXPECT_EQ(table.header, (Fields{"id", "note", "A"}));
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[0].line, 3);
  EXPECT_EQ(table.rows[0].fields, (Fields{"S1", "two\nlines", "0"}));
  EXPECT_EQ(table.rows[1].line, 6);
  EXPECT_EQ(table.rows[1].fields, (Fields{"S2", "a, b", "1"}));
  EXPECT_EQ(table.rows[2].line, 7);
  EXPECT_EQ(table.rows[2].fields, (Fields{"S3", "", "2"}));
}

// Every case must throw ImportError with the reason somewhere in its message; reaching ADD_FAILURE
// means the text was accepted. "id,A;B" has one comma and one semicolon, so neither separator
// wins. Column numbers in messages count from 1.
TEST(LabTable, TablesThatCannotBeReadAreRefusedWithTheReason) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "empty"},
      {"\n\n", "empty"},
      {"\xEF\xBB\xBF", "empty"},
      {"id\nS1\n", "no comma, tab or semicolon"},
      {"id,A;B\nS1,0;1\n", "as many of two separators"},
      {"id,A,A\nS1,0,1\n", "'A' appears twice"},
      {"id,,A\nS1,0,1\n", "column 2 of the header has no name"},
      {std::string("i\0d\0,\0A\0\n\0", 10), "UTF-16"},
  };
  for (const auto& [text, reason] : cases) {
    try {
      parse_lab_table(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

TEST(LabTable, AQuoteNeverClosedRefusesTheWholeTableNamingTheLineItOpensOn) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // In the last case the open field of 1<<20 'x' pushes the row past 1 MB, and the size fault is
  // the one reported, naming the row's first line, 2.
  const std::vector<Case> cases{
      {"first field", "id,note,A\nS1,x,0\n\"S2,x,0\nS3,x,1\nS4,x,0\n",
       "the quote that opens a field on line 3 is never closed"},
      {"middle field", "id,note,A\nS1,\"redo, sample thawed,0\nS2,x,1\nS3,x,0\n",
       "the quote that opens a field on line 2 is never closed"},
      {"last field", "id,A,note\nS1,0,x\nS2,1,x\nS3,1,\"open\nS4,1,x\n",
       "the quote that opens a field on line 4 is never closed"},
      {"after a closed quote over two lines", "id,note,A\nS1,\"a\nb\",0\nS2,\"open,1\nS3,x,0\n",
       "the quote that opens a field on line 4 is never closed"},
      {"CR-only line ends", "id,note,A\rS1,x,0\r\rS2,\"open,1\rS3,x,0\r",
       "the quote that opens a field on line 4 is never closed"},
      {"a quote inside an unquoted field", "id,note,A\nS1,x,0\nS2,5\" long,1\n",
       "line 3 cannot be read"},
      {"text after a closing quote", "id,note,A\r\nS1,\"a\"b,0\r\n", "line 2 cannot be read"},
      {"a row longer than 1 MB", "id,note,A\nS1,\"" + std::string(std::size_t{1} << 20, 'x'),
       "the row that starts on line 2 is longer than 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const LabTable table = parse_lab_table(c.text);
      // The row count shows how much was kept if the table is wrongly accepted.
      ADD_FAILURE() << "accepted with " << table.rows.size() << " rows";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(LabTable, EveryLineEndCountsOneLineCROnlyIncluded) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int> lines;
  };
  const std::vector<Case> cases{
      {"CR only", "id,A\rS1,0\r\rS2,1\rS3,2\r", {2, 4, 5}},
      {"mixed", "id,A\r\nS1,0\rS2,1\nS3,2", {2, 3, 4}},
      {"CR only, a quoted line end", "id,note,A\rS1,\"a\rb\",0\rS2,x,1\r", {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LabTable table = parse_lab_table(c.text);
    std::vector<int> lines;
    for (const TableRow& row : table.rows) lines.push_back(row.line);
    EXPECT_EQ(lines, c.lines);
  }
}

// column_index matches names case-sensitively and gives -1 when a name is absent. column_list
// quotes every header name in header order. A header with no rows still parses.
TEST(LabTable, ColumnsAreFoundByTheirExactName) {
  const LabTable table = parse_lab_table("id,MOI,N51I\n");
  EXPECT_EQ(column_index(table, "MOI"), 1);
  EXPECT_EQ(column_index(table, "moi"), -1);
  EXPECT_EQ(column_list(table), "'id', 'MOI', 'N51I'");
}

}  // namespace
}  // namespace qdl
