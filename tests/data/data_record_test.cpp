// Reading data-file lines in pieces (CRLF, long lines, NUL bytes) and
// scanning the four whole numbers of a record.
#include "data/data_record.h"

#include <climits>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

// The cases fix these rules: leading zeros stay decimal (007 is 7, 010 is 10), a sign may start a
// field with no space before it (1-1-1-1), and text after the fourth field is ignored. A lone sign
// or a letter stops the scan, and values past the int range clamp to INT_MAX or INT_MIN.
TEST(ScanRecordFields, BehavesLikeTheFourNumberPatternWithClamping) {
  struct Case {
    std::string text;
    int obtained;
    RecordFields fields;
  };
  const Case cases[] = {
      {"0 0 0 1", 4, {0, 0, 0, 1}},
      {"0 0 0 1\n", 4, {0, 0, 0, 1}},
      {" \t1\v2\f3\r 4\n", 4, {1, 2, 3, 4}},
      {"99 99 99 99", 4, {99, 99, 99, 99}},
      {"+1 -2 +0 -0", 4, {1, -2, 0, 0}},
      {"1-1-1-1", 4, {1, -1, -1, -1}},
      {"0 0 0 1 5 6", 4, {0, 0, 0, 1}},
      {"0 0 0 1x", 4, {0, 0, 0, 1}},
      {"007 0 0 010", 4, {7, 0, 0, 10}},
      {"1 2 3", 3, {1, 2, 3, 0}},
      {"1 2 x 4", 2, {1, 2, 0, 0}},
      {"1 2 - 4", 2, {1, 2, 0, 0}},
      {"1,2,3,4", 1, {1, 0, 0, 0}},
      {"12abc 3 4 5", 1, {12, 0, 0, 0}},
      {"", 0, {0, 0, 0, 0}},
      {"\n", 0, {0, 0, 0, 0}},
      {"x 1 2 3", 0, {0, 0, 0, 0}},
      {"\xff\x80 1 2 3 4", 0, {0, 0, 0, 0}},
      {"2147483647 -2147483648 2147483648 -2147483649", 4, {INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
      {"99999999999 -99999999999 0 1", 4, {INT_MAX, INT_MIN, 0, 1}},
      {std::string(190, '9') + " 1 1 1", 4, {INT_MAX, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: '" + c.text + "'");
    // Fields start at 5, so the checks prove that every field the scan does not obtain is written
    // as 0 rather than kept.
    RecordFields f{5, 5, 5, 5};
    EXPECT_EQ(scan_record_fields(c.text.c_str(), f), c.obtained);
    EXPECT_EQ(f.i1, c.fields.i1);
    EXPECT_EQ(f.i2, c.fields.i2);
    EXPECT_EQ(f.i3, c.fields.i3);
    EXPECT_EQ(f.i4, c.fields.i4);
  }
}

TEST(ScanRecordFields, StopsAtANulByte) {
  // The array keeps " 3 4" after the NUL, but the scanner gets a C string, so it sees only "1 2"
  // and reports two fields.
  const char text[] = "1 2\0 3 4";
  RecordFields f{};
  EXPECT_EQ(scan_record_fields(text, f), 2);
  EXPECT_EQ(f.i1, 1);
  EXPECT_EQ(f.i2, 2);
  EXPECT_EQ(f.i3, 0);
}

// The pieces read from a file holding `content`, as (text, length) pairs.
std::vector<std::string> pieces_of(const std::string& content) {
  test::TempDir dir;
  test::write_file(dir.file("lines"), content);
  std::FILE* file = std::fopen(dir.file("lines").c_str(), "r");
  EXPECT_NE(file, nullptr);
  std::vector<std::string> pieces;
  RecordPiece piece;
  // The loop runs until read_record_piece returns false at end of file. Each piece is copied by
  // its length, not up to a NUL, so NUL bytes inside a line survive, while the check above still
  // asserts a NUL at text[length].
  while (read_record_piece(file, piece)) {
    EXPECT_EQ(piece.text[static_cast<std::size_t>(piece.length)], '\0');
    pieces.emplace_back(piece.text.data(), static_cast<std::size_t>(piece.length));
  }
  std::fclose(file);
  return pieces;
}

// A piece holds at most 199 bytes, one less than kRecordBuffer, as the full-piece test shows. A CR
// is dropped only when it comes just before LF, so 198 characters plus CRLF make one 199-byte
// piece. 199 characters push the line end into a piece of its own, and 450 bytes split as 199, 199
// and 52.
TEST(ReadRecordPiece, ReadsLinesAsTextModeWouldInPiecesOf199) {
  using Pieces = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string content;
    Pieces pieces;
  };
  const std::string s198(198, 'x');
  const std::string s199(199, 'x');
  const Case cases[] = {
      {"empty file", "", {}},
      {"last line without line end", "0 0 0 1\n0 0 0 2", {"0 0 0 1\n", "0 0 0 2"}},
      {"blank lines", "\n\n", {"\n", "\n"}},
      {"CRLF line ends", "0 0 0 1\r\n0 0 0 2\r\n", {"0 0 0 1\n", "0 0 0 2\n"}},
      {"lone carriage return stays", "0 0\r0 1\n", {"0 0\r0 1\n"}},
      {"carriage return at end of file stays", "0 0 0 1\r", {"0 0 0 1\r"}},
      {"198 characters and CRLF fill one read", s198 + "\r\n", {s198 + "\n"}},
      {"199 characters leave the line end", s199 + "\n", {s199, "\n"}},
      {"199 characters and CRLF", s199 + "\r\n", {s199, "\n"}},
      {"long line",
       std::string(450, 'y'),
       {std::string(199, 'y'), std::string(199, 'y'), std::string(52, 'y')}},
      {"NUL bytes are counted", std::string("0\0 0 0 1\n", 9), {std::string("0\0 0 0 1\n", 9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces_of(c.content), c.pieces);
  }
}

TEST(PrintableRecordText, DropsTheLineEndAndMasksUnprintableBytes) {
  struct Case {
    std::string piece;
    std::string shown;
  };
  const Case cases[] = {
      {"0 0 x 1\n", "0 0 x 1"},
      {"\n", ""},
      {"", ""},
      {"a\tb", "a\tb"},
      {std::string("\x01\0\xff garbage\n", 12), "??? garbage"},
      {"caf\xe9 \x92\x7f~\n", "caf? ??~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("piece of length " + std::to_string(c.piece.size()));
    RecordPiece piece{};
    // Bytes are copied one at a time so that a NUL inside the piece reaches the function instead
    // of ending the copy.
    for (std::size_t n = 0; n < c.piece.size(); ++n) piece.text[n] = c.piece[n];
    piece.length = static_cast<int>(c.piece.size());
    std::array<char, kRecordBuffer> shown{};
    printable_record_text(piece, shown);
    EXPECT_EQ(std::string(shown.data()), c.shown);
  }
}

// This is a full 199-byte piece with no line end: every byte is masked and none is dropped, and
// the result still fits the kRecordBuffer array with its NUL.
TEST(PrintableRecordText, HandlesAFullPiece) {
  RecordPiece piece{};
  for (int n = 0; n < kRecordBuffer - 1; ++n) piece.text[static_cast<std::size_t>(n)] = '\x80';
  piece.length = kRecordBuffer - 1;
  std::array<char, kRecordBuffer> shown{};
  printable_record_text(piece, shown);
  EXPECT_EQ(std::string(shown.data()), std::string(199, '?'));
}

}  // namespace
}  // namespace qdl
