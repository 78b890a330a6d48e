// The prevalence of a set of haplotypes among infections: the share of hosts
// carrying at least one clone from the set, 1 - G(1 - p) for the set's
// summed frequency p and G the generating function of the clone
// distribution as the likelihood truncates it; its inverse and its slope.
#pragma once

#include <vector>

#include "model/loci_observations.h"

namespace qdl {

// The summed frequency of the haplotypes marked `inside` (one mark per
// entry of `p`).
double set_frequency(const std::vector<double>& p, const std::vector<char>& inside);

// 1 - G(1 - p_set) with G(s) = sum of q[n] s^n over n = 1..max_clones
// (q[0] unused, q summing to 1), taken as the sum of q[n] (1 - (1 - p)^n)
// so that a small prevalence keeps its digits.
double set_prevalence(const std::vector<double>& q, double p_set);

// The derivative of the prevalence with respect to the set's frequency,
// G'(1 - p_set).
double set_prevalence_slope(const std::vector<double>& q, double p_set);

// The set's frequency whose prevalence is `prevalence` (in [0, 1]): the
// prevalence rises with the frequency, so the root is unique; Newton steps
// kept inside a shrinking bracket, to the last representable digit. A
// prevalence the distribution cannot reach (q all 0) gives 0.
double set_frequency_for_prevalence(const std::vector<double>& q, double prevalence);

// The distribution of the measured MOIs over `classes` (q[n] for
// n = 1..max_clones, q[0] = 0): each class's count at its MOI, over the
// count of classes with one. All 0 when no class has an MOI.
std::vector<double> measured_moi_distribution(const std::vector<LociClass>& classes,
                                              int max_clones);

}  // namespace qdl
