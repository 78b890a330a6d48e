// QDLmodels.tsv: each fitted distribution with its likelihood, AIC, weight,
// estimates and fitted clone distribution.
#include "results/results_models.h"

#include <cmath>
#include <cstdio>

#include "core/distribution_names.h"
#include "results/number_text.h"

namespace qdl {

// The first thirteen columns are fixed. The haplotype and clones columns are appended after them,
// so the header is finished only after the early return.
std::string models_tsv(const RunResults& results) {
  std::string tsv =
      "distribution\tdistribution_type\tfree_parameters\tmax_log_likelihood\tAIC\tdelta_AIC\t"
      "akaike_weight\tsupported\tNB_mean\tNB_disp\tmean_clones\tLR_statistic\tLR_p_value";
  const auto& p = results.parameters_in_force();
  const auto& c = results.distribution_comparison();
  // Without parameters, a comparison or any replicate, the file is just the fixed header.
  if (!p || !c || results.replicates().empty()) return tsv + "\n";
  // The haplotype columns are those allowed in the last replicate's model. The header and every
  // row use the same test, so the columns stay aligned.
  const ReplicateResult& r = results.replicates().back();
  for (const Haplotype& h : kHaplotypes)
    if (entry(r.haplotype_allowed, h) == 'y') tsv += "\tfreq_" + haplotype_digits(h);
  for (int j = 1; j <= p->max_clones; ++j) tsv += "\tclones_" + std::to_string(j);
  tsv += '\n';
  for (int m = 0; m < kComparedDistributions; ++m) {
    const FittedDistribution& f = c->fits[index_of(m)];
    // The likelihood-ratio statistic and p-value belong to the comparison as a whole and repeat on
    // every row. "supported" is TRUE on exactly the row whose index is c->supported.
    tsv += std::string(distribution_names(f.distribution_type).key) + '\t' +
           std::to_string(f.distribution_type) + '\t' + std::to_string(f.free_parameters) + '\t' +
           number_text(f.max_LnL) + '\t' + number_text(f.AIC) + '\t' + number_text(f.delta_AIC) +
           '\t' + number_text(f.akaike_weight) + '\t' + (m == c->supported ? "TRUE" : "FALSE") +
           '\t' + number_text(f.NB_mean) + '\t' +
           (f.distribution_type == 2 ? "NA" : number_text(f.NB_disp)) + '\t' +
           number_text(f.conditional_mean) + '\t' + number_text(c->LR_statistic) + '\t' +
           number_text(c->LR_p_value);
    for (const Haplotype& h : kHaplotypes)
      if (entry(r.haplotype_allowed, h) == 'y') tsv += '\t' + number_text(entry(f.freq, h));
    // One column per clone count from 1 to max_clones, matching the clones_ header columns written
    // above.
    for (int j = 1; j <= p->max_clones; ++j) tsv += '\t' + number_text(f.clone_freq[index_of(j)]);
    tsv += '\n';
  }
  return tsv;
}

}  // namespace qdl
