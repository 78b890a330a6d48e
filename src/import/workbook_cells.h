// The values of a workbook's cells as the user sees them: numbers to 15
// significant digits, date serials as ISO dates, and cell references such
// as C7 taken apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qdl {

// The largest column and row a workbook holds (XFD and 1048576).
constexpr int kWorkbookColumns = 16384;
constexpr int kWorkbookRows = 1048576;

// A number as a spreadsheet shows it: at most 15 significant digits (the
// digits a spreadsheet keeps), no trailing zeros, no ".0" on a whole
// number: 0.50000000000000011 is "0.5", 6 is "6".
std::string number_as_shown(double value);

// Whether a cell format shows its number as a date: the built-in date
// formats, or a format code with a day or year in it outside quoted text,
// escapes and [brackets].
bool is_date_format(int format_id, const std::string& format_code);

// The date of a serial day number as yyyy-mm-dd: days since 1899-12-30 in
// the 1900 system (which, as spreadsheets do, counts a 29 February 1900),
// or since 1904-01-01 in the 1904 system. The time of day is dropped. No
// value for a serial before the first day or after 9999-12-31.
std::optional<std::string> serial_date(double serial, bool date1904);

struct CellPlace {
  int column;  // 1 for A
  int row;     // 1 for the first row
};

// The column and row of a reference such as "C7"; no value unless it is
// letters then digits, within the largest column and row.
std::optional<CellPlace> cell_place(std::string_view reference);

// The letters of a column, "C" for 3, for messages.
std::string column_letters(int column);

}  // namespace qdl
