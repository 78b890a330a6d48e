// Reading the rest of an open file into memory.
#include "io/whole_file.h"

namespace qdl {

bool read_rest(std::FILE* file, std::string& text) {
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return std::ferror(file) == 0;
}

}  // namespace qdl
