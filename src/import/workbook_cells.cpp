// Cell values of a workbook as text: numbers, dates and references.
#include "import/workbook_cells.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qdl {
namespace {

// Built-in formats that show a date: the common ones (14 to 17, 22) and
// those of East Asian locales (27 to 36, 50 to 58).
bool builtin_date_format(int id) {
  return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// The civil date of a count of days since 1970-01-01 (proleptic Gregorian).
std::string civil_date(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  // Years stay within 1900..9999 by the bounds of serial_date.
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day));
  return text.data();
}

}  // namespace

std::string number_as_shown(double value) {
  if (value == 0.0) return "0";  // also -0
  std::array<char, 64> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 15);
  return std::string(text.data(), result.ptr);
}

bool is_date_format(int format_id, const std::string& format_code) {
  if (format_id < 164) return builtin_date_format(format_id);
  bool quoted = false;
  bool bracketed = false;
  for (std::size_t i = 0; i < format_code.size(); ++i) {
    const char c = format_code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (bracketed) {
      bracketed = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracketed = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as it is, or is padding
    } else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> serial_date(double serial, bool date1904) {
  if (!std::isfinite(serial)) return std::nullopt;
  const double day = std::floor(serial);
  // 2958465 is 9999-12-31 in the 1900 system; 1462 days fewer in the 1904.
  if (day < (date1904 ? 0.0 : 1.0) || day > (date1904 ? 2957003.0 : 2958465.0)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(day);
  if (date1904) return civil_date(whole - 24107);  // 1904-01-01 is day -24107 of 1970
  if (whole == 60) return "1900-02-29";            // the day the 1900 system counts in error
  // Before that day the count runs from 1899-12-31, after it from 1899-12-30.
  return civil_date(whole < 60 ? whole - 25568 : whole - 25569);
}

std::optional<CellPlace> cell_place(std::string_view reference) {
  std::size_t i = 0;
  int column = 0;
  while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
    column = column * 26 + (reference[i] - 'A' + 1);
    if (column > kWorkbookColumns) return std::nullopt;
    ++i;
  }
  if (i == 0 || i == reference.size()) return std::nullopt;
  int row = 0;
  for (; i < reference.size(); ++i) {
    if (reference[i] < '0' || reference[i] > '9') return std::nullopt;
    row = row * 10 + (reference[i] - '0');
    if (row > kWorkbookRows) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return CellPlace{column, row};
}

std::string column_letters(int column) {
  std::string letters;
  while (column > 0) {
    const int rest = (column - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + rest));
    column = (column - 1) / 26;
  }
  return letters;
}

}  // namespace qdl
