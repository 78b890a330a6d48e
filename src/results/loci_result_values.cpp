// The estimates and limits the loci results files show, and the fitted
// clone distribution.
#include "results/loci_result_values.h"

#include "model/loci_clone_distribution.h"
#include "model/loci_observations.h"

namespace qdl {
namespace {

// distribution_type 2 is the Poisson; 0 and 1 are negative binomials (1
// with its dispersal held at 20).
constexpr int kPoissonDistributionType = 2;

// A limit is shown only when its interval was searched and the limit found; otherwise it is
// absent.
std::optional<double> limit_found(const LociInterval& interval, const LociLimit& limit) {
  if (!interval.searched || !limit.found) return std::nullopt;
  return limit.value;
}

}  // namespace

ShownInterval shown_interval(const std::vector<LociInterval>& intervals, std::size_t index) {
  // An index past the end of the list gives a ShownInterval with all three fields absent.
  if (index >= intervals.size()) return {};
  const LociInterval& interval = intervals[index];
  return {interval.estimate, limit_found(interval, interval.lower),
          limit_found(interval, interval.upper)};
}

ShownInterval shown_haplotype(const LociReplicateResult& r, std::size_t haplotype) {
  ShownInterval shown = shown_interval(r.limits.haplotypes, haplotype);
  // The estimate is taken from the fitted point, replacing the interval's own. A haplotype beyond
  // p leaves the estimate absent even where limits exist.
  const std::vector<double>& p = r.estimate.fit.point.p;
  shown.estimate = haplotype < p.size() ? std::optional<double>(p[haplotype]) : std::nullopt;
  return shown;
}

std::optional<bool> haplotype_supported(const LociReplicateResult& r, std::size_t haplotype) {
  if (haplotype >= r.supported.size()) return std::nullopt;
  // Any non-zero entry counts as supported.
  return r.supported[haplotype] != 0;
}

std::size_t haplotype_count(int loci) {
  return static_cast<std::size_t>(loci_haplotype_count(loci));
}

std::vector<double> fitted_clone_distribution(const AnalysisParameters& params,
                                              const CloneParameters& theta) {
  // Only type 2 gives the Poisson; every other value, including ones outside 0 and 1, gives the
  // negative binomial.
  const CloneDistributionKind kind = params.distribution_type == kPoissonDistributionType
                                         ? CloneDistributionKind::kPoisson
                                         : CloneDistributionKind::kNegativeBinomial;
  return truncated_clone_distribution(kind, theta, params.max_clones).q;
}

bool limits_hold(const LociReplicateResult& r, std::size_t haplotype, double truth) {
  if (haplotype >= r.limits.haplotypes.size()) return false;
  const LociInterval& interval = r.limits.haplotypes[haplotype];
  // An unsearched interval holds exactly 0 and nothing else.
  if (!interval.searched) return truth == 0.0;
  return interval.lower.found && interval.upper.found && interval.lower.value <= truth &&
         truth <= interval.upper.value;
}

PooledCoverage pooled_coverage(const LociAccuracyCheck& check) {
  PooledCoverage pooled;
  // The loop stops at the shorter of the two lists, so a frequency without a held count is left
  // out.
  for (std::size_t h = 0; h < check.true_frequencies.size() && h < check.held.size(); ++h) {
    // The negated test also skips a NaN frequency: 0.02 is counted, 0.019 is not.
    if (!(check.true_frequencies[h] >= kPooledCoverageLeast)) continue;
    ++pooled.haplotypes;
    pooled.held += check.held[h];
    // Each counted haplotype adds one interval per replicate: for example, 3 haplotypes over 100
    // replicates give 300.
    pooled.intervals += check.replicates;
  }
  // With no haplotype counted, share stays 0 instead of dividing by zero.
  if (pooled.intervals > 0)
    pooled.share = static_cast<double>(pooled.held) / static_cast<double>(pooled.intervals);
  return pooled;
}

}  // namespace qdl
