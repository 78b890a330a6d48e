// QDLresults.svg of an analysis over 1 to 8 loci: plain SVG.
#pragma once

#include <cstddef>
#include <string>

#include "results/loci_run_results.h"

namespace qdl {

// The figure of `results`: the heading (and, when the run did not
// complete, why), then for the last replicate the leading haplotypes by
// estimate (at most kLeadingHaplotypesShown of those a sample supports) and
// the named combinations, each with its 95% limits, and the fitted clone
// distribution when the MOI was not known.
std::string loci_results_svg(const LociRunResults& results);

inline constexpr std::size_t kLeadingHaplotypesShown = 12;

}  // namespace qdl
