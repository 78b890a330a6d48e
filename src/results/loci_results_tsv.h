// The tables of an analysis over 1 to 8 loci, for spreadsheets and R's
// read.delim: QDLestimates.tsv, a row per replicate and haplotype, and
// QDLmarkers.tsv, a row per replicate and named combination. Numbers have
// 17 significant digits, so that they read back as the same doubles; a
// limit not searched or not found is NA.
#pragma once

#include <string>

#include "results/loci_run_results.h"

namespace qdl {

// replicate, haplotype (a digit a locus), label (a variant string),
// estimate, lower, upper: every haplotype, unsupported ones with their
// estimate of 0 and no limits.
std::string loci_estimates_tsv(const LociRunResults& results);

// replicate, name, pattern, estimate, lower, upper.
std::string loci_markers_tsv(const LociRunResults& results);

}  // namespace qdl
