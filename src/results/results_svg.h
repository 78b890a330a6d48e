// QDLresults.svg: a figure of the run's results, plain SVG.
#pragma once

#include <string>

#include "results/run_results.h"

namespace qdl {

// The figure of `results`: a heading naming the run (and, when it did not
// complete, why), then the panels the run has results for: the haplotype
// estimates with the direct counts, the clone distribution when the MOI was
// not known, the coverage and the intervals of an accuracy check, the
// spread of the maxima of a convergence check.
std::string results_svg(const RunResults& results);

}  // namespace qdl
