// The mean number of clones per infected host, sum of n q[n] over the
// truncated clone distribution, and its limits by its own profile: the
// mean held, the log-likelihood maximised over the rest.
#pragma once

#include "estimate/loci_estimates.h"
#include "estimate/loci_limits.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"

namespace qdl {

// Sum over n = 1..max_clones of n q[n] at `theta`.
double clone_conditional_mean(CloneDistributionKind kind, const CloneParameters& theta,
                              int max_clones);

// The distribution's mean parameter that gives the conditional mean
// `target` at `dispersal`, by bisection in its logarithm between
// kCloneMeanLow and kCloneMeanHigh (the conditional mean rises with it);
// the nearer bound when `target` lies beyond what they give.
double mean_for_conditional_mean(CloneDistributionKind kind, double dispersal, double target,
                                 int max_clones);

// The profile log-likelihood at conditional mean `target`: for each
// dispersal (a Poisson has none) the mean that gives `target`, the
// frequencies fitted by EM with that clone distribution held, and the best
// dispersal found by golden-section search in its logarithm between
// kDispersalLow and kDispersalCap.
LociFit conditional_mean_profile_fit(LociLikelihood& core, CloneDistributionKind kind,
                                     double target, const LociPoint& warm,
                                     const LociEmOptions& options);

// Limits of the conditional mean from the maximum, between 1 and
// max_clones. Not searched when the clone distribution is not fitted.
LociInterval conditional_mean_limits(LociLikelihood& core, const LociCloneDistribution& clones,
                                     const LociFit& maximum, const LociLimitOptions& options);

}  // namespace qdl
