// How a haplotype over named loci is written: its digits, one a locus in
// locus order (1 mutant, 0 wildtype), and its variant string, the amino
// acids it carries gene by gene, such as dhfr:51_59_108:I_R_N;dhps:437:A.
#pragma once

#include <string>
#include <vector>

#include "data/loci_data_file.h"

namespace qdl {

// The digits of haplotype `haplotype` (bit L-1-l set when locus l is
// mutant) over `loci` loci.
std::string haplotype_digits(int loci, int haplotype);

// The variant string of `haplotype` over `loci`: consecutive loci of one
// gene form one group, gene:positions:letters, the groups joined by ';'.
std::string haplotype_variant_label(const std::vector<LocusColumn>& loci, int haplotype);

}  // namespace qdl
