// A lab's table from one sheet of an .xlsx workbook.
#pragma once

#include <optional>
#include <string>

#include "import/lab_table.h"
#include "import/workbook_archive.h"

namespace qdl {

// The most cells a sheet's table may hold, blanks of short rows counted: a
// lab's table of thousands of samples holds some hundred thousand, and the
// reader's memory stays bounded by this whatever the workbook.
constexpr std::size_t kWorkbookCells = std::size_t{4} << 20;

// The bounds a workbook is read within.
struct WorkbookLimits {
  std::uint64_t unpacked_bytes = kWorkbookUnpackedBytes;
  std::size_t cells = kWorkbookCells;  // also the most shared strings
};

// Reads the sheet named `sheet`, or the first sheet that is not hidden, of
// the workbook at `path`. The first row holding any value is the header;
// each row's line is its row number in the sheet. Cells come as the sheet
// shows them: text, numbers to 15 significant digits, TRUE and FALSE, a
// number in a date format as yyyy-mm-dd, a formula's last value; a cell
// skipped in a row is blank. Throws ImportError for a file that is not a
// workbook, a sheet it lacks, a part that is damaged or refused, more than
// the bounds allow, or a header as read_lab_table refuses it.
LabTable read_workbook_table(const std::string& path, const std::optional<std::string>& sheet,
                             const WorkbookLimits& limits = WorkbookLimits{});

}  // namespace qdl
