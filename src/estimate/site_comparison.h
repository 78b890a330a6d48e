// Whether sites share their haplotype frequencies over L loci: the
// likelihood-ratio test of the frequencies shared by every site, each site
// keeping its own clone distribution, against each site with its own
// frequencies and clone distribution.
#pragma once

#include <vector>

#include "core/random_source.h"
#include "estimate/loci_em.h"
#include "estimate/loci_estimates.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"

namespace qdl {

struct SiteComparison {
  // Twice the rise in log-likelihood from the shared frequencies to each
  // site its own (0 when rounding leaves the shared fit above).
  double lr_statistic = 0.0;
  // (sites - 1) x (haplotypes supported in any site - 1).
  int degrees_of_freedom = 0;
  int supported = 0;
  // From the chi-square reference.
  double p_value = 1.0;
  // The maximum with the frequencies shared: the frequencies, each site's
  // clone distribution, the log-likelihood over all sites.
  std::vector<double> shared_p;
  std::vector<CloneParameters> shared_theta;
  double shared_log_likelihood = 0.0;
  int shared_e_steps = 0;
  bool shared_converged = false;
  // Each site's own maximum, in the order handed in.
  std::vector<LociEstimate> sites;
};

// The EM for frequencies shared by the sites whose cores are `cores`, each
// with its own clone distribution from `clones` (one each, same kind and
// max_clones), from frequencies `p` and parameters `theta` (one a site):
// each E-step sums the expected clones of each haplotype over the sites,
// each site's clone distribution takes its own expected hosts by number of
// clones; SQUAREM as the single-site EM. A haplotype at 0 stays at 0.
// Writes the maximum back into `p` and `theta`; returns its log-likelihood.
double shared_frequency_em(std::vector<LociLikelihood>& cores,
                           std::vector<LociCloneDistribution>& clones, std::vector<double>& p,
                           std::vector<CloneParameters>& theta, const LociEmOptions& options,
                           int& e_steps, bool& converged);

// The test over `sites` (two or more, each with samples, all over the same
// loci), the clone distribution of `kind` truncated at `max_clones`, the
// MOIs read as `moi` says. Each site's own maximum as
// estimate_loci_maximum finds it from `theta_start` (no random starts); the
// shared maximum from the sites' maxima pooled by their numbers of hosts.
SiteComparison compare_loci_sites(const std::vector<LociObservations>& sites, int max_clones,
                                  MoiKnowledge moi, CloneDistributionKind kind,
                                  const CloneParameters& theta_start, RandomSource& random,
                                  const LociEmOptions& options);

}  // namespace qdl
