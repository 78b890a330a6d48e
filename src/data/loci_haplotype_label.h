// How a haplotype over L named loci is written: by its digits, one a locus
// in locus order (1 the mutant), and as a variant string built from the
// loci's names, such as dhfr:51_59_108:I_R_N;dhps:437_540:G_E.
#pragma once

#include <string>
#include <vector>

#include "data/loci_data_file.h"

namespace qdl {

// The digits of haplotype `haplotype` over `loci` loci: locus 1 is the
// index's highest bit.
std::string loci_haplotype_digits(int loci, int haplotype);

// The variant string of `haplotype`: a block per gene, in the order the
// genes first appear among `loci`, each gene:positions:amino acids, the
// positions and the amino acids (mutant or wildtype as the haplotype
// carries) joined by '_' in locus order, the blocks joined by ';'.
std::string loci_haplotype_label(const std::vector<LocusColumn>& loci, int haplotype);

}  // namespace qdl
