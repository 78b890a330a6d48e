// The lab's table of a file, whichever form it comes in: text with
// separators, or a sheet of an .xlsx workbook.
#pragma once

#include <optional>
#include <string>

#include "import/lab_table.h"

namespace qdl {

// Whether the file at `path` is a workbook: its name ends in .xlsx or
// .xlsm, or it starts as a zip archive does.
bool is_workbook_file(const std::string& path);

// Reads the table at `path`: a workbook's sheet `sheet` (its first when
// none is named), or a text table. Throws ImportError as the readers do,
// for a sheet named for a file that is not a workbook, and for an .xls or
// .ods spreadsheet, which are not read.
LabTable read_table_file(const std::string& path, const std::optional<std::string>& sheet);

}  // namespace qdl
