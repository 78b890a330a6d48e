// The report of a loci analysis, QDLoutput.txt, section by section: what
// was read, the classes of calls, the carriers of each combination, and
// the estimates with their limits and diagnostics.
#pragma once

#include <string>
#include <vector>

#include "core/output_sink.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_observations.h"
#include "results/loci_run_results.h"

namespace qdl {

// The loci, and every record's fate: kept, or ignored by reason and, for
// a fault of one call, by locus.
void write_loci_records(const std::vector<LocusColumn>& loci,
                        const std::vector<LociRecord>& records, OutputSink& out);

// Each class of calls and MOI with its samples; the MOI shown when
// `moi_shown`.
void write_loci_classes(int loci, const std::vector<LociClass>& classes, bool moi_shown,
                        OutputSink& out);

// Each combination with its pattern and carriers; `source` says where the
// combinations came from.
void write_loci_carriers(const std::vector<LociCombination>& combinations,
                         const std::vector<LociCarriers>& carriers, const std::string& source,
                         OutputSink& out);

// What the clone distribution is, as the report names it.
struct LociCloneModel {
  bool fitted = false;
  CloneDistributionKind kind = CloneDistributionKind::kPoisson;
  int max_clones = 1;
  const char* name = "";  // as the report names the distribution_type
};

// The maximum, the clone distribution, the supported haplotypes by estimate
// with their limits and one line for the unsupported, the combinations
// with their limits, and the diagnostics of the search.
void write_loci_estimates(const LociRunResults& results, const LociReplicateResult& replicate,
                          const LociCloneModel& clones, OutputSink& out);

}  // namespace qdl
