// QDLestimates.tsv: one row per replicate and haplotype of the model, for
// spreadsheets and R's read.delim.
#pragma once

#include <string>

#include "results/run_results.h"

namespace qdl {

// Tab-separated text with a header row: replicate, haplotype (three
// digits), label, estimate, lower, upper, direct_estimate, prevalence.
// Numbers are written with 17 significant digits, so that they read back as
// the same doubles; a value that does not exist is NA. Haplotypes outside
// the model are left out.
std::string estimates_tsv(const RunResults& results);

}  // namespace qdl
