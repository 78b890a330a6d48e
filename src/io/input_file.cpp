// Input files: paths and opening.
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Opened without blocking: a FIFO or a device opened for reading may wait
  // for a writer forever, and only a regular file is wanted anyway. The
  // check is made on what was opened, so nothing can swap the file between
  // check and read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  if (file != nullptr) skip_byte_order_mark(file);
  return file;
}

bool regular_or_missing(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return true;
  return S_ISREG(info.st_mode);
}

}  // namespace qdl
