// The numbers the loci results files show of a replicate, read once from
// LociRunResults so that the JSON, the tables and the figure agree: each
// estimate with the limits that were found, and the fitted clone
// distribution.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/analysis_state.h"
#include "results/loci_run_results.h"

namespace qdl {

// An estimate with its 95% limits: a limit is absent where it was not
// searched (an unsupported set, or a run that ended before its limits) or
// was searched and not found.
struct ShownInterval {
  std::optional<double> estimate;
  std::optional<double> lower;
  std::optional<double> upper;
};

// Entry `index` of `intervals`: all absent when the list does not reach it.
ShownInterval shown_interval(const std::vector<LociInterval>& intervals, std::size_t index);

// Haplotype `haplotype` of replicate `r`: its estimate from the maximum,
// its limits from the haplotype limits.
ShownInterval shown_haplotype(const LociReplicateResult& r, std::size_t haplotype);

// Whether a sample of replicate `r` is consistent with `haplotype`; absent
// when the replicate does not say.
std::optional<bool> haplotype_supported(const LociReplicateResult& r, std::size_t haplotype);

// The number of haplotypes over `loci` loci, as a size.
std::size_t haplotype_count(int loci);

// The fitted distribution of clones per infected host: entry n the share
// of hosts with n clones, n = 1..max_clones (entry 0 unused), the
// distribution_type's kind at the fitted parameters.
std::vector<double> fitted_clone_distribution(const AnalysisParameters& params,
                                              const CloneParameters& theta);

// The least true frequency of a haplotype counted in the pooled coverage.
constexpr double kPooledCoverageLeast = 0.02;

// Whether replicate `r`'s limits of `haplotype` hold `truth`, both limits
// included. A haplotype no sample supports has no limits and is 0 exactly:
// it holds a truth of 0 only. A limit searched and not found holds nothing.
bool limits_hold(const LociReplicateResult& r, std::size_t haplotype, double truth);

// The coverage pooled over the haplotypes of true frequency at least
// kPooledCoverageLeast: how many haplotypes, and the share of their
// intervals over all replicates that held the truth.
struct PooledCoverage {
  int haplotypes = 0;
  int held = 0;
  int intervals = 0;
  double share = 0.0;
};
PooledCoverage pooled_coverage(const LociAccuracyCheck& check);

}  // namespace qdl
