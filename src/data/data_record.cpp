// Reading a data-file line in pieces and scanning its four whole numbers.
#include "data/data_record.h"

#include <cassert>
#include <climits>

namespace qdl {
namespace {

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Scans one signed decimal number at `c`, after any white space. Returns
// false, leaving `c` where the number should have begun, when there is none.
bool scan_number(const char*& c, int& value) {
  while (is_white_space(*c)) ++c;
  const char* p = c;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!is_digit(*p)) return false;
  // Stop growing once past the range of int: the clamped value is all that
  // is needed, and the magnitude cannot overflow.
  const long long past_int = static_cast<long long>(INT_MAX) + 2;
  long long magnitude = 0;
  for (; is_digit(*p); ++p) {
    if (magnitude < past_int) magnitude = magnitude * 10 + (*p - '0');
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX) {
    value = INT_MAX;
  } else if (signed_value < INT_MIN) {
    value = INT_MIN;
  } else {
    value = static_cast<int>(signed_value);
  }
  c = p;
  return true;
}

}  // namespace

bool read_record_piece(std::FILE* file, RecordPiece& piece) {
  int count = 0;
  while (count < kRecordBuffer - 1) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    piece.text[static_cast<std::size_t>(count)] = static_cast<char>(c);
    ++count;
    if (c == '\n') break;
  }
  piece.text[static_cast<std::size_t>(count)] = '\0';
  piece.length = count;
  return count > 0;
}

int scan_record_fields(const char* text, RecordFields& fields) {
  fields = RecordFields{};
  int* const targets[] = {&fields.i1, &fields.i2, &fields.i3, &fields.i4};
  const char* c = text;
  int obtained = 0;
  for (int* target : targets) {
    if (!scan_number(c, *target)) break;
    ++obtained;
  }
  return obtained;
}

void printable_record_text(const RecordPiece& piece, std::array<char, kRecordBuffer>& shown) {
  assert(piece.length >= 0 && piece.length < kRecordBuffer);
  int length = piece.length;
  if (length > 0 && piece.text[static_cast<std::size_t>(length - 1)] == '\n') --length;
  for (int n = 0; n < length; ++n) {
    const char c = piece.text[static_cast<std::size_t>(n)];
    const bool printable = (c >= ' ' && c <= '~') || c == '\t';
    shown[static_cast<std::size_t>(n)] = printable ? c : '?';
  }
  shown[static_cast<std::size_t>(length)] = '\0';
}

}  // namespace qdl
