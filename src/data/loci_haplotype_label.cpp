// Writing a haplotype over named loci as digits and as a variant string.
#include "data/loci_haplotype_label.h"

namespace qdl {

std::string haplotype_digits(int loci, int haplotype) {
  std::string digits;
  for (int l = 0; l < loci; ++l) digits += ((haplotype >> (loci - 1 - l)) & 1) != 0 ? '1' : '0';
  return digits;
}

std::string haplotype_variant_label(const std::vector<LocusColumn>& loci, int haplotype) {
  const int count = static_cast<int>(loci.size());
  std::string label;
  for (int l = 0; l < count;) {
    const std::string& gene = loci[static_cast<std::size_t>(l)].marker.gene;
    std::string positions;
    std::string letters;
    for (; l < count && loci[static_cast<std::size_t>(l)].marker.gene == gene; ++l) {
      const MarkerName& marker = loci[static_cast<std::size_t>(l)].marker;
      const bool mutant = ((haplotype >> (count - 1 - l)) & 1) != 0;
      if (!positions.empty()) {
        positions += '_';
        letters += '_';
      }
      positions += std::to_string(marker.position);
      letters += mutant ? marker.mutant : marker.wildtype;
    }
    if (!label.empty()) label += ';';
    label += gene + ":" + positions + ":" + letters;
  }
  return label;
}

}  // namespace qdl
