// Cell values of a workbook as text: numbers as a spreadsheet shows them,
// date serials in both date systems, date formats, and cell references.
#include "import/workbook_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdl {
namespace {

TEST(WorkbookCells, NumbersComeAsASpreadsheetShowsThem) {
  struct Case {
    double value;
    const char* shown;
  };
  const std::vector<Case> cases{
      {0.50000000000000011, "0.5"},  // the double just above 0.5
      {0.1 + 0.2, "0.3"},            // 0.30000000000000004 to 15 digits
      {6.0, "6"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e-7, "1e-07"},
      {123456789012345678.0, "1.23456789012346e+17"},
      {0.123456789012345678, "0.123456789012346"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_as_shown(c.value), c.shown) << c.shown;
}

TEST(WorkbookCells, DateSerialsBecomeIsoDatesInBothSystems) {
  struct Case {
    double serial;
    bool date1904;
    const char* date;  // nullptr: not a date
  };
  // Worked by counting days: 2023-01-01 is serial 44927 (the 1900 system's
  // day count from 1899-12-30), so 2023-03-15 is 44927 + 31 + 28 + 14.
  const std::vector<Case> cases{
      {1.0, false, "1900-01-01"},
      {59.0, false, "1900-02-28"},
      {60.0, false, "1900-02-29"},  // counted by the 1900 system, though no such day was
      {61.0, false, "1900-03-01"},
      {44927.0, false, "2023-01-01"},
      {45000.0, false, "2023-03-15"},
      {45000.75, false, "2023-03-15"},  // the time of day is dropped
      {2958465.0, false, "9999-12-31"},
      {0.0, true, "1904-01-01"},
      {45000.0 - 1462.0, true, "2023-03-15"},  // the 1904 system counts 1462 days fewer
      {0.0, false, nullptr},
      {-3.0, false, nullptr},
      {2958466.0, false, nullptr},
  };
  for (const Case& c : cases) {
    const auto date = serial_date(c.serial, c.date1904);
    if (c.date == nullptr) {
      EXPECT_FALSE(date) << c.serial;
    } else {
      ASSERT_TRUE(date) << c.serial;
      EXPECT_EQ(*date, c.date) << c.serial;
    }
  }
}

TEST(WorkbookCells, DateFormatsAreToldFromNumberFormats) {
  struct Case {
    int id;
    const char* code;
    bool date;
  };
  const std::vector<Case> cases{
      {0, "", false},
      {2, "", false},
      {9, "", false},
      {14, "", true},
      {17, "", true},
      {20, "", false},  // a time of day only
      {22, "", true},
      {164, "dd/mm/yyyy", true},
      {165, "yyyy-mm-dd;@", true},
      {166, "0.00", false},
      {167, "[$-409]mmm d", true},
      {168, "0.0\"d\"", false},  // a quoted d is text
      {169, "[Red]0.00", false},
      {170, "#,##0\\d", false},  // an escaped d is text
      {171, "General", false},
      {172, "h:mm", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_date_format(c.id, c.code), c.date) << c.id << c.code;
}

TEST(WorkbookCells, CellReferencesAreTakenApartWithinTheSheetsBounds) {
  struct Case {
    const char* reference;
    int column;  // 0: refused
    int row;
  };
  const std::vector<Case> cases{
      {"A1", 1, 1},
      {"C7", 3, 7},
      {"Z9", 26, 9},
      {"AA10", 27, 10},
      {"XFD1048576", 16384, 1048576},
      {"XFE1", 0, 0},
      {"A1048577", 0, 0},
      {"A0", 0, 0},
      {"a1", 0, 0},
      {"1A", 0, 0},
      {"A", 0, 0},
      {"", 0, 0},
      {"A1B", 0, 0},
  };
  for (const Case& c : cases) {
    const auto place = cell_place(c.reference);
    if (c.column == 0) {
      EXPECT_FALSE(place) << c.reference;
      continue;
    }
    ASSERT_TRUE(place) << c.reference;
    EXPECT_EQ(place->column, c.column) << c.reference;
    EXPECT_EQ(place->row, c.row) << c.reference;
    EXPECT_EQ(column_letters(c.column) + std::to_string(c.row), c.reference);
  }
}

}  // namespace
}  // namespace qdl
