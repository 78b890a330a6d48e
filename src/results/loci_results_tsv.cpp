// QDLestimates.tsv and QDLmarkers.tsv over L loci.
#include "results/loci_results_tsv.h"

#include <cstddef>

#include "data/loci_haplotype_label.h"
#include "results/loci_result_values.h"
#include "results/number_text.h"
#include "results/table_field.h"

namespace qdl {
namespace {

// The estimate, lower and upper columns, each after a tab.
std::string interval_columns(const ShownInterval& shown) {
  // number_text writes NA for an absent value; a present value is written with 17 significant
  // digits.
  return '\t' + number_text(shown.estimate) + '\t' + number_text(shown.lower) + '\t' +
         number_text(shown.upper);
}

}  // namespace

std::string loci_estimates_tsv(const LociRunResults& results) {
  std::string tsv = "replicate\thaplotype\tlabel\testimate\tlower\tupper\n";
  // Without parameters in force, only the header row is written.
  if (!results.parameters_in_force) return tsv;
  const int loci = static_cast<int>(results.loci.size());
  for (const LociReplicateResult& r : results.replicates)
    for (std::size_t h = 0; h < haplotype_count(loci); ++h) {
      const int index = static_cast<int>(h);
      tsv += std::to_string(r.number) + '\t' + loci_haplotype_digits(loci, index) + '\t' +
             table_field(loci_haplotype_label(results.loci, index)) +
             interval_columns(shown_haplotype(r, h)) + '\n';
    }
  return tsv;
}

std::string loci_markers_tsv(const LociRunResults& results) {
  std::string tsv = "replicate\tname\tpattern\testimate\tlower\tupper\n";
  // Without parameters in force, only the header row is written, as in the estimates table.
  if (!results.parameters_in_force) return tsv;
  for (const LociReplicateResult& r : results.replicates)
    for (std::size_t c = 0; c < results.combinations.size(); ++c)
      tsv += std::to_string(r.number) + '\t' + table_field(results.combinations[c].name) + '\t' +
             table_field(results.combinations[c].pattern) +
             interval_columns(shown_interval(r.limits.combinations, c)) + '\n';
  return tsv;
}

}  // namespace qdl
