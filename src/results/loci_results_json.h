// QDLresults.json of an analysis over 1 to 8 loci: the envelope of the
// three-codon document (schema 2), the loci, the records read, and each
// replicate's haplotypes, single mutations, combinations, clone
// distribution, certificate of the maximum and diagnostics.
#pragma once

#include <string>

#include "results/loci_run_results.h"

namespace qdl {

// The JSON text of `results`, numbers at full precision (each double
// written so that reading it back gives the same double); a limit not
// searched or not found is null. The log-likelihoods of the fits exclude
// the multinomial coefficient: max_log_likelihood adds it. Ends with a
// line end.
std::string loci_results_json(const LociRunResults& results);

}  // namespace qdl
