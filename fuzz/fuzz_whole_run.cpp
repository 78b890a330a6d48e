// Fuzz target: a whole run on a pair of input files. The first thirteen
// lines of the input are QDLparameters.txt, the rest QDLdatafile.txt. Runs
// whose settings would make one input take long (more than three clones,
// more than two precision levels for the estimate or one for the limits,
// more than one replicate or 30 simulated hosts) are skipped: a surface
// flat in some direction keeps each level climbing to its pass limit.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "run/parameter_file.h"
#include "run/run_driver.h"

namespace {

// The value token of line `line` (1-based) of the parameter text, as the
// parameter reader cuts it.
std::string token_of(const std::string& text, int line) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) {
    start = text.find('\n', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  const std::size_t end = text.find_first_of("\t ,\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool affordable(const std::string& parameters) {
  // Lines the reader would split into pieces shift the fields.
  std::size_t start = 0;
  for (std::size_t end; (end = parameters.find('\n', start)) != std::string::npos; start = end + 1)
    if (end - start >= 1999) return false;
  if (parameters.size() - start >= 1999) return false;
  const auto value = [&](int line) { return qdl::lenient_int(token_of(parameters, line).c_str()); };
  return value(2) <= 2 && value(3) <= 1 && value(4) <= 3 && value(12) <= 30 && value(13) <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = 0;
  for (int line = 0; line < 13 && split != std::string::npos; ++line) {
    split = input.find('\n', split);
    if (split != std::string::npos) ++split;
  }
  if (split == std::string::npos) split = input.size();
  const std::string parameters = input.substr(0, split);
  if (!affordable(parameters)) return 0;
  qdl::fuzz::write_input("QDLparameters.txt", data, split);
  qdl::fuzz::write_input("QDLdatafile.txt", data + split, size - split);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  const qdl::RunSetup setup{qdl::fuzz::scratch_directory(), 12345u, devnull, devnull};
  qdl::run_quorandelith(setup);
  std::fclose(devnull);
  return 0;
}
