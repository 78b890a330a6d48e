// Reading marker names of the form gene:XnnY.
#include "io/marker_name.h"

#include <cctype>
#include <charconv>

namespace qdl {

// Accepts only a plain run of decimal digits of value 1 or more, e.g. "108" gives 108. "10a" stops
// before the end, a leading '-' parses but fails the value check, and "0" is also refused.
std::optional<int> codon_position(const std::string& text) {
  int value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
      value < 1)
    return std::nullopt;
  return value;
}

std::optional<char> amino_acid_letter(const std::string& text) {
  if (text.size() != 1) return std::nullopt;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (c == '*' || std::string("ACDEFGHIKLMNPQRSTVWY").find(c) != std::string::npos) return c;
  return std::nullopt;
}

std::optional<MarkerName> marker_name(const std::string& name) {
  const auto colon = name.find(':');
  // The call after the colon needs at least three characters: wildtype, one digit and mutant. For
  // "dhfr:S108N" the colon is at 4 and the size is 10, at least 8.
  if (colon == std::string::npos || colon == 0 || name.size() < colon + 4) return std::nullopt;
  const std::string call = name.substr(colon + 1);
  const auto wildtype = amino_acid_letter(call.substr(0, 1));
  const auto mutant = amino_acid_letter(call.substr(call.size() - 1));
  // The middle of the call, between its first and last letters, is the position: "S108N" gives
  // "108".
  const auto position = codon_position(call.substr(1, call.size() - 2));
  // A call with the same letter at both ends, such as S108S, names no mutation and gives no value.
  if (!wildtype || !mutant || !position || *wildtype == *mutant) return std::nullopt;
  return MarkerName{name.substr(0, colon), *wildtype, *position, *mutant};
}

}  // namespace qdl
