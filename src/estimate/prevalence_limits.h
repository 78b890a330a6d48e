// Profile likelihood limits of the prevalence of a set of haplotypes over L
// loci. The prevalence 1 - G(1 - p) ties the set's frequency p to the clone
// distribution: with the prevalence held, each clone distribution fixes the
// set's frequency, so each profile point maximises over the clone
// distribution's parameters with the held-sum EM inside. Where the clone
// distribution is not fitted (every MOI measured, or handed in), it is
// fixed and the limits are the set's frequency limits carried through the
// prevalence, which rises with the frequency.
#pragma once

#include <vector>

#include "estimate/loci_estimates.h"
#include "estimate/loci_limits.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"

namespace qdl {

// The clone distribution the prevalence reads where it is not fitted: the
// measured MOIs' distribution when every MOI is measured, else the
// distribution handed in, or one clone each where max_clones is 1. Empty
// where it is fitted.
std::vector<double> fixed_prevalence_distribution(const LociLikelihood& core,
                                                  LociCloneDistribution& clones);

// The prevalence of the haplotypes marked `inside` at `point`.
double point_prevalence(const LociLikelihood& core, LociCloneDistribution& clones,
                        const LociPoint& point, const std::vector<char>& inside);

// The profile log-likelihood with the prevalence of the haplotypes marked
// `inside` held at `prevalence`, the clone distribution of kind `kind`
// fitted: the best over its parameters of the held-sum EM with the set's
// frequency 1 - G^-1(1 - prevalence), each EM warm-started from the best
// point so far, starting from `warm`. For a Poisson the mean alone, by the
// root of the profile's slope in its logarithm (by Brent's method on the
// values where the set's frequency is 0 or 1); for a negative binomial mean
// and dispersal, by BOBYQA in their logarithms. Its e_steps count every EM
// and gradient it ran.
LociFit prevalence_profile_fit(LociLikelihood& core, CloneDistributionKind kind,
                               const LociPoint& warm, const std::vector<char>& inside,
                               double prevalence, const LociEmOptions& options);

// Limits of the prevalence of the haplotypes marked `inside`, from the
// maximum `maximum`, with the work bounds of `options` per limit (each
// profile point runs several EMs). Not searched, as set_limits, when no
// supported haplotype is inside or `inside` is malformed; every haplotype
// inside gives a prevalence of 1.
LociInterval prevalence_limits(LociLikelihood& core, LociCloneDistribution& clones,
                               const LociFit& maximum, const std::vector<char>& inside,
                               const LociLimitOptions& options);

}  // namespace qdl
