// QDLestimates.tsv: the haplotype estimates of every replicate with their
// limits, beside the direct-count estimate and the prevalence.
#include "results/results_tsv.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "results/number_text.h"

namespace qdl {

// Rows are per replicate and per haplotype in the model. Without parameters in force, only the
// header is written.
std::string estimates_tsv(const RunResults& results) {
  const auto& labels = results.labels();
  // With the side file of marker names, a column names each haplotype by
  // its mutations.
  std::string tsv = labels ? "replicate\thaplotype\tlabel\tmarkers\testimate\tlower\tupper\t"
                             "direct_estimate\tprevalence\n"
                           : "replicate\thaplotype\tlabel\testimate\tlower\tupper\t"
                             "direct_estimate\tprevalence\n";
  const auto& in_force = results.parameters_in_force();
  if (!in_force) return tsv;
  const int data_type = in_force->data_type;
  const auto& data = results.field_data();
  for (const ReplicateResult& r : results.replicates()) {
    for (const Haplotype& h : kHaplotypes) {
      // Haplotypes that this replicate's model leaves out get no row.
      if (entry(r.haplotype_allowed, h) != 'y') continue;
      const LimitTriple& ci = entry(r.haplotype_CI, h);
      std::optional<double> direct;
      std::optional<double> prevalence;
      // Simulated replicates and runs with no kept field data have no direct estimate or
      // prevalence. Those columns then receive empty optionals, which are written as NA.
      if (!r.simulated && data) {
        const auto d = direct_haplotype_estimate(*data, data_type, h);
        if (d) direct = d->estimate;
        prevalence = haplotype_prevalence(*data, data_type, h);
      }
      // Limits are NA when the replicate has none, as in a convergence check. The markers column
      // appears only when labels exist, matching the header chosen above.
      tsv += std::to_string(r.number) + '\t' + haplotype_digits(h) + '\t' + haplotype_label(h) +
             (labels ? '\t' + haplotype_markers(*labels, data_type, h) : std::string()) + '\t' +
             number_text(ci[kBest]) + '\t' + (r.has_limits ? number_text(ci[kLower]) : "NA") +
             '\t' + (r.has_limits ? number_text(ci[kUpper]) : "NA") + '\t' + number_text(direct) +
             '\t' + number_text(prevalence) + '\n';
    }
  }
  return tsv;
}

}  // namespace qdl
