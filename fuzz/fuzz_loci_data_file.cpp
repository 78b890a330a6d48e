// Fuzz target: any bytes as QDLloci.tsv, read under settings taken from the
// first byte (max_clones and whether the MOI is known, unknown or partly
// known), with one column read past.
#include <cstdio>

#include "core/fatal_stop.h"
#include "data/loci_data_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  qdl::LociReadSettings settings;
  settings.max_clones = 1 + data[0] % 20;
  settings.clonality_known = "ynp"[(data[0] / 20) % 3];
  settings.ignored_columns = {"site"};
  qdl::fuzz::write_input(qdl::kLociDataFile, data + 1, size - 1);
  qdl::OutputSink out(std::fopen("/dev/null", "w"), true);
  try {
    const qdl::LociDataFile file =
        qdl::read_loci_data_file(qdl::fuzz::scratch_directory(), settings, out);
    if (file.observations.samples.size() != file.samples.size()) __builtin_trap();
    for (const qdl::LociSample& s : file.observations.samples) {
      if (static_cast<int>(s.calls.size()) != file.observations.loci) __builtin_trap();
      if (s.moi && (*s.moi < 1 || *s.moi > settings.max_clones)) __builtin_trap();
    }
    if (file.observations.loci < 1 || file.observations.loci > qdl::kMaxLoci) __builtin_trap();
    static_cast<void>(qdl::group_loci_classes(file.observations));
  } catch (const qdl::FatalStop&) {
  }
  return 0;
}
