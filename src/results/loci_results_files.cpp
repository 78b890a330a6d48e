// Placeholder until the loci results writers land: nothing is written.
#include "results/loci_results_files.h"

namespace qdl {

void mark_loci_results_stale(const LociRunResults&, const std::string&) {}

bool write_loci_results_files(const LociRunResults&, const std::string&, OutputSink&) {
  return true;
}

}  // namespace qdl
