// Input files: paths and opening.
#include "run/base/input_file.h"

#include <sys/stat.h>

namespace qdl {
namespace {

// Editors on some systems start a UTF-8 text with the byte-order mark EF BB
// BF. It is not data: the first record or parameter starts after it.
void skip_byte_order_mark(std::FILE* file) {
  const int marks[] = {0xEF, 0xBB, 0xBF};
  for (const int mark : marks) {
    if (std::getc(file) != mark) {
      std::rewind(file);
      return;
    }
  }
}

}  // namespace

std::string path_in(const std::string& directory, const char* name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::FILE* open_input_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  skip_byte_order_mark(file);
  return file;
}

}  // namespace qdl
