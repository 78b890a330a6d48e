// Small .xlsx workbooks written by the tests themselves with libzip, so
// that no binary file is kept with the sources.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qdl::test {

// Parts of an archive: name and content.
using ArchiveParts = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive of `parts` to `path` (deflated).
void write_archive(const std::string& path, const ArchiveParts& parts);

struct WorkbookSheet {
  std::string name;
  std::string rows;  // the <row> elements of its <sheetData>
  bool hidden = false;
};

// The parts of a workbook of `sheets` (sheet1.xml, sheet2.xml, ...), with
// `shared` as its shared strings (none when empty), `styles` as the inside
// of its styles part (no styles part when empty), and the 1904 date system
// when `date1904`.
ArchiveParts workbook_parts(const std::vector<WorkbookSheet>& sheets,
                            const std::vector<std::string>& shared = {},
                            const std::string& styles = "", bool date1904 = false);

// One sheet named "Sheet1" of `rows`, with `shared` strings.
ArchiveParts one_sheet(const std::string& rows, const std::vector<std::string>& shared = {});

}  // namespace qdl::test
