// Shared pieces of the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "io/input_file.h"

namespace qdl::fuzz {

const std::string& scratch_directory() {
  // A function-local static is initialised once, even across threads. If the lambda throws,
  // initialisation is tried again on the next call.
  static const std::string directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qdl-fuzz-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place inside the string's buffer, so pattern then
    // names the folder it made.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    return pattern;
  }();
  return directory;
}

void write_input(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = path_in(scratch_directory(), name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  // Opening with "wb" has already truncated the file, so an empty input leaves an empty file
  // rather than the previous run's bytes.
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace qdl::fuzz
