// Whether an observation class can occur at all, decided from which
// haplotypes have a positive frequency, never from a computed probability.
#pragma once

#include <vector>

#include "model/loci_observations.h"

namespace qdl {

// The fewest distinct haplotypes of positive frequency in `p` (2^loci
// entries) that agree with class `c` at its pure loci and together show both
// forms at each of its mixed loci: 1 for a class without mixed loci that some
// such haplotype fits, at least 2 otherwise, and 0 when no set fits.
int fewest_haplotypes_for_class(int loci, const std::vector<double>& p, const LociClass& c);

// Whether class `c` can occur in a host of `clones` clones.
bool class_possible_with_clones(int loci, const std::vector<double>& p, const LociClass& c,
                                int clones);

// Whether class `c` can occur under the clone distribution `q` (q[n] for
// n = 1..max_clones, q[0] unused): some n with q[n] > 0 holds enough clones.
bool class_possible_with_distribution(int loci, const std::vector<double>& p, const LociClass& c,
                                      const std::vector<double>& q);

}  // namespace qdl
