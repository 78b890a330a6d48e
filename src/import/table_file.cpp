// Choosing the reader of a lab's table.
#include "import/table_file.h"

#include <sys/stat.h>

#include <array>
#include <fstream>

#include "import/text_fields.h"
#include "import/workbook_table.h"

namespace qdl {
namespace {

bool name_ends_with(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool regular_table_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool is_workbook_file(const std::string& path) {
  const std::string name = lower(path);
  if (name_ends_with(name, ".xlsx") || name_ends_with(name, ".xlsm")) return true;
  // Only a regular file is opened: a FIFO could hold the import forever.
  if (!regular_table_file(path)) return false;
  std::ifstream file(path, std::ios::binary);
  std::array<char, 4> start{};
  file.read(start.data(), start.size());
  return file.gcount() == 4 && std::string(start.data(), 4) == std::string("PK\x03\x04", 4);
}

LabTable read_table_file(const std::string& path, const std::optional<std::string>& sheet) {
  if (!is_workbook_file(path)) {
    if (sheet)
      throw ImportError("--sheet names a sheet of an .xlsx workbook, and this is a text table");
    return read_lab_table(path);
  }
  if (!regular_table_file(path))
    throw ImportError(
        "not a regular file (a FIFO, a device or a socket): the table must be a file on disk");
  return read_workbook_table(path, sheet);
}

}  // namespace qdl
