// Fuzz target: any bytes as QDLdatafile.txt, read under settings taken from
// the first two bytes (data_type, clonality, minority clones lost or not).
#include <cstdio>
#include <memory>

#include "analysis/initialise.h"
#include "core/fatal_stop.h"
#include "data/read_datafile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto state = std::make_unique<qdl::AnalysisState>();
  qdl::AnalysisParameters& p = state->params;
  p.data_type = 1 + data[0] % 4;
  p.max_clones = 1 + (data[0] / 4) % 20;
  p.clonality_known = (data[1] & 1) != 0 ? 'y' : 'n';
  p.lose_minority_clones = (data[1] & 2) != 0 ? 'y' : 'n';
  p.detection_limit = 0.05 + 0.1 * ((data[1] >> 2) % 4);
  if (!qdl::set_haplotype_allowed(state->tables, p.data_type)) return 0;
  qdl::fill_Ln_factorial(state->tables);
  qdl::fuzz::write_input("QDLdatafile.txt", data + 2, size - 2);
  qdl::OutputSink out(std::fopen("/dev/null", "w"), true);
  qdl::FieldDataSummary summary{};
  try {
    qdl::read_datafile(*state, qdl::fuzz::scratch_directory(), summary, out);
  } catch (const qdl::FatalStop&) {
  }
  return 0;
}
