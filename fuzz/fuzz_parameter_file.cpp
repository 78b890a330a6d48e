// Fuzz target: any bytes as QDLparameters.txt, read and validated.
#include <cstdio>
#include <memory>

#include "core/fatal_stop.h"
#include "data/parameter_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qdl::fuzz::write_input("QDLparameters.txt", data, size);
  auto state = std::make_unique<qdl::AnalysisState>();
  qdl::OutputSink out(std::fopen("/dev/null", "w"), true);
  try {
    qdl::read_parameter_file(*state, qdl::fuzz::scratch_directory(), out);
    qdl::validate_parameters(*state, out);
  } catch (const qdl::FatalStop&) {
  }
  return 0;
}
