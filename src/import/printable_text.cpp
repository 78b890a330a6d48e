// Escaping text for the screen, the logs and the labels.
#include "import/printable_text.h"

#include <cstdio>

namespace qdl {
namespace {

// Writes one byte as a backslash, 'x' and two upper-case hex digits, so 0x1B gives "\x1B"; the
// buffer holds those four characters and the terminating NUL.
void escape_byte(unsigned char byte, std::string& out) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
  out += text;
}

// The length of the valid UTF-8 character starting at `at`, or 0. Overlong
// forms, surrogates and code points above U+10FFFF are not valid.
std::size_t character_length(const std::string& text, std::size_t at) {
  // The caller guarantees `at` is inside the text, so byte(0) is always readable; later bytes are
  // read only after continuation has checked that they exist.
  const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(text[at + n]); };
  const auto continuation = [&](std::size_t n, unsigned char low, unsigned char high) {
    return at + n < text.size() && byte(n) >= low && byte(n) <= high;
  };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
  if (first >= 0xC2 && first <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    // After 0xE0 the second byte must be at least 0xA0, which refuses overlong three-byte forms;
    // after 0xED it must be at most 0x9F, which refuses the surrogates.
    const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = first == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    // After 0xF0 the second byte must be at least 0x90, which refuses overlong forms; after 0xF4
    // it must be at most 0x8F, which keeps code points at or below U+10FFFF. Lead bytes from 0xF5
    // up fall through to 0.
    const unsigned char low = first == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto first = static_cast<unsigned char>(text[at]);
    const std::size_t length = character_length(text, at);
    // C1 controls are U+0080 to U+009F, whose UTF-8 form is 0xC2 followed by 0x80 to 0x9F, so a
    // two-byte character is treated as a control only in that case.
    const bool control =
        first < 0x20 || first == 0x7F ||
        (length == 2 && first == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    // An invalid lead byte is escaped alone and reading resumes at the next byte. For example,
    // "\xE2(" gives "\xE2" and then "(" is kept.
    if (length == 0 || control) {
      for (std::size_t n = 0; n < (length == 0 ? 1 : length); ++n)
        escape_byte(static_cast<unsigned char>(text[at + n]), out);
      at += length == 0 ? 1 : length;
      continue;
    }
    // Doubling the backslash keeps input text that already reads "\x41" apart from an escaped
    // byte: that text comes out as "\\x41".
    if (first == '\\') {
      out += "\\\\";
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

}  // namespace qdl
