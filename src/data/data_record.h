// One record of the data file: how a line is read in pieces, and how the
// four whole numbers of a piece are scanned.
#pragma once

#include <array>
#include <cstdio>

namespace qdl {

// One read takes at most 199 characters of a line, its line end included
// when it fits; the rest of a longer line is the next record.
constexpr int kRecordBuffer = 200;

// The code of a missing genotype at a codon, and of a missing MOI.
constexpr int kMissingData = 99;

// The characters of one read, NUL-terminated after `length` characters. A
// NUL byte in the file is kept as a character, so `length` is the count
// read, not the length of the C string.
struct RecordPiece {
  std::array<char, kRecordBuffer> text;
  int length;
};

// The four fields of a record: codes at codons 1, 2 and 3, then the MOI.
struct RecordFields {
  int i1;
  int i2;
  int i3;
  int i4;
};

// Reads the next piece of a line from `file`, as a text-mode read would: a
// carriage return right before a line feed is dropped, so a file with CRLF
// line ends reads exactly like the same file with LF. Returns false when the
// end of the file (or a read error) comes before any character.
[[nodiscard]] bool read_record_piece(std::FILE* file, RecordPiece& piece);

// Scans `text` (up to its first NUL) as the pattern "%d %d %d %d" does:
// white space is skipped, each number is an optional sign and decimal
// digits, and scanning stops at the first text that is not a number. A
// number beyond the range of int is clamped to INT_MAX or INT_MIN. Fields
// not obtained are 0. Returns the number of fields obtained, 0 to 4.
int scan_record_fields(const char* text, RecordFields& fields);

// Copies the piece without its line end into `shown`, each character that
// is not printable replaced by '?', so a malformed line can be quoted in
// the report.
void printable_record_text(const RecordPiece& piece, std::array<char, kRecordBuffer>& shown);

}  // namespace qdl
