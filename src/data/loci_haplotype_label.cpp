// Haplotypes over L loci as digits and as variant strings.
#include "data/loci_haplotype_label.h"

#include <cstddef>

namespace qdl {

// Each locus takes one bit, the first locus the highest: with loci 3 and haplotype 5 (binary 101),
// locus 0 reads bit 2 as '1', locus 1 reads bit 1 as '0' and locus 2 reads bit 0 as '1', giving
// "101". Bits at or above `loci` are never read.
std::string loci_haplotype_digits(int loci, int haplotype) {
  std::string digits;
  for (int locus = 0; locus < loci; ++locus)
    digits += ((haplotype >> (loci - 1 - locus)) & 1) != 0 ? '1' : '0';
  return digits;
}

std::string loci_haplotype_label(const std::vector<LocusColumn>& loci, int haplotype) {
  const int count = static_cast<int>(loci.size());
  const std::string digits = loci_haplotype_digits(count, haplotype);
  // Marks loci already placed in an earlier gene's block, so each gene gives exactly one block
  // even when its loci are not next to each other in the header.
  std::vector<char> written(loci.size(), 0);
  std::string label;
  for (std::size_t first = 0; first < loci.size(); ++first) {
    if (written[first] != 0) continue;
    const std::string& gene = loci[first].marker.gene;
    std::string positions;
    std::string forms;
    // Gathers this locus and every later locus of the same gene; the haplotype's digit at each
    // locus picks the mutant or the wildtype form.
    for (std::size_t l = first; l < loci.size(); ++l) {
      if (loci[l].marker.gene != gene) continue;
      written[l] = 1;
      const MarkerName& m = loci[l].marker;
      if (!positions.empty()) {
        positions += '_';
        forms += '_';
      }
      positions += std::to_string(m.position);
      forms += digits[l] == '1' ? m.mutant : m.wildtype;
    }
    if (!label.empty()) label += ';';
    label += gene + ':' + positions + ':' + forms;
  }
  return label;
}

}  // namespace qdl
