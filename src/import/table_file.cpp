// Choosing the reader of a lab's table.
#include "import/table_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "import/text_fields.h"
#include "import/workbook_table.h"

namespace qdl {
namespace {

// The comparison is case-sensitive; callers pass names already lowered.
bool name_ends_with(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A path that cannot be stat'ed counts as not a regular file.
bool regular_table_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The first four bytes of a regular file ("" for anything else): a FIFO
// could hold the import forever.
std::string file_start(const std::string& path) {
  // A non-regular path is never opened, so nothing blocks on a pipe or device.
  if (!regular_table_file(path)) return "";
  std::ifstream file(path, std::ios::binary);
  std::array<char, 4> start{};
  file.read(start.data(), start.size());
  // A file shorter than four bytes gives only the bytes it has, and an empty file gives "". Such a
  // start matches no signature.
  return std::string(start.data(),
                     static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
}

// Spreadsheets of other formats, named for what to do with them.
void refuse_other_spreadsheets(const std::string& path) {
  const std::string name = lower(path);
  // The older binary format is recognised either by its name or by its leading bytes, so a renamed
  // .xls file is still refused.
  if (name_ends_with(name, ".xls") || file_start(path) == std::string("\xD0\xCF\x11\xE0", 4))
    throw ImportError(
        "an .xls workbook (the older binary format) is not read: save it as .xlsx "
        "or as CSV");
  // .ods files are recognised by name only.
  if (name_ends_with(name, ".ods"))
    throw ImportError("an OpenDocument spreadsheet (.ods) is not read: save it as .xlsx or as CSV");
}

}  // namespace

bool is_workbook_file(const std::string& path) {
  const std::string name = lower(path);
  if (name_ends_with(name, ".xlsx") || name_ends_with(name, ".xlsm")) return true;
  // Any file that starts as a zip archive is taken as a workbook, whatever its name. The workbook
  // reader then refuses it if it lacks the expected parts.
  return file_start(path) == std::string("PK\x03\x04", 4);
}

LabTable read_table_file(const std::string& path, const std::optional<std::string>& sheet) {
  // The refusal comes first, so a file named .xls is refused even when its bytes start as a zip
  // archive.
  refuse_other_spreadsheets(path);
  if (!is_workbook_file(path)) {
    // A named sheet is an error for a text table rather than being ignored.
    if (sheet)
      throw ImportError("--sheet names a sheet of an .xlsx workbook, and this is a text table");
    return read_lab_table(path);
  }
  // A workbook that is not a regular file is refused here, before the workbook reader opens it.
  if (!regular_table_file(path))
    throw ImportError(
        "not a regular file (a FIFO, a device or a socket): the table must be a file on disk");
  return read_workbook_table(path, sheet);
}

}  // namespace qdl
