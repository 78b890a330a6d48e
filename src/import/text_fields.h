// The text of a lab table's cells: without surrounding blanks, in lower
// case for comparing words, and numbers written with a decimal comma.
#pragma once

#include <cctype>
#include <optional>
#include <string>

namespace qdl {

inline std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

inline std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The decimal-point form of a number written with a decimal comma, as
// locales that separate columns with semicolons write it ("0,5" gives
// "0.5"): digits, one comma, digits, with an optional sign and blanks
// around. Nothing for any other text.
inline std::optional<std::string> decimal_comma_number(const std::string& text) {
  std::string number = trimmed(text);
  const std::size_t start = !number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0;
  const auto comma = number.find(',');
  if (comma == std::string::npos || comma == start || comma + 1 == number.size()) return {};
  for (std::size_t n = start; n < number.size(); ++n)
    if (n != comma && !std::isdigit(static_cast<unsigned char>(number[n]))) return {};
  number[comma] = '.';
  return number;
}

}  // namespace qdl
