// Fuzz target: any bytes as QDLparameters.txt, read and validated.
#include <cstdio>

#include "core/fatal_stop.h"
#include "core/settings.h"
#include "data/parameter_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Even zero bytes make a file, so the reader also meets an empty QDLparameters.txt.
  qdl::fuzz::write_input("QDLparameters.txt", data, size);
  qdl::OutputSink out(std::fopen("/dev/null", "w"), true);
  try {
    const qdl::AnalysisParameters read =
        qdl::read_parameter_file(qdl::fuzz::scratch_directory(), out);
    // Settings are built from the raw read and its validation together, so both are exercised; a
    // FatalStop on bad values is expected.
    static_cast<void>(qdl::make_settings(read, qdl::validate_parameters(read, out)));
  } catch (const qdl::FatalStop&) {
  }
  return 0;
}
