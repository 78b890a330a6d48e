// The maximum likelihood over L loci by EM in closed form: the E-step from
// the likelihood core's reverse pass, the frequencies' M-step as shares of
// expected clones, the clone distribution's M-step on the expected hosts by
// number of clones; SQUAREM acceleration, a Newton finish where EM crawls,
// a first-order certificate of the maximum, and several starts.
#pragma once

#include <vector>

#include "core/random_source.h"
#include "estimate/loci_estimates.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"

namespace qdl {

struct LociEmOptions {
  int max_e_steps = 20000;
  // EM stops once a SQUAREM cycle raises the log-likelihood by less than this.
  double log_likelihood_change = 1e-11;
};

// A haplotype is supported when some sample is consistent with it: its
// calls agree with the haplotype at every locus called pure.
std::vector<char> supported_haplotypes(int loci, const std::vector<LociClass>& classes);

// Every supported haplotype at the same frequency.
std::vector<double> support_start(int loci, const std::vector<LociClass>& classes);

// Whether the clone distribution's parameters are fitted: not when q was
// handed in nor when every MOI is known.
bool fits_clone_distribution(const LociLikelihood& core, const LociCloneDistribution& clones);

// EM with SQUAREM from `start`. A haplotype at 0 stays at 0.
LociFit loci_em(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& start,
                const LociEmOptions& options);

// What a profile holds: the summed frequency of the haplotypes marked
// `inside` (none when empty) at `value`, and a parameter of the clone
// distribution at its value in the start.
struct LociHold {
  std::vector<char> inside;
  double value = 0.0;
  CloneHold clone = CloneHold::kNone;
};

// Rescales `weights` (one per haplotype, each >= 0) so that those inside
// `hold` sum to its value and the rest to 1 - value, each side in
// proportion to its weights. A side whose weights are all 0 has its total
// spread evenly over its haplotypes: where no haplotype outside a set is
// supported, a profile below 1 puts the rest on unsupported haplotypes,
// whose share lowers the likelihood wherever it goes.
void meet_hold(std::vector<double>& weights, const LociHold& hold);

// EM with SQUAREM from `start` with `hold` kept: the held-sum M-step gives
// the haplotypes inside value x E_h / E_inside and those outside
// (1 - value) x E_h / E_outside, E_h the expected clones of h. `start` must
// already meet the hold.
LociFit loci_em(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& start,
                const LociHold& hold, const LociEmOptions& options);

// Newton steps on every present frequency and every free parameter of the
// clone distribution, the frequencies kept on the simplex, each step taken
// only when it raises the log-likelihood. For where EM crawls: a negative
// binomial whose dispersal sits at its cap.
void newton_finish(LociLikelihood& core, LociCloneDistribution& clones, LociFit& fit);

// Works out the certificate at `fit`, setting to 0 the haplotypes the
// maximum puts at 0 (and fit's log-likelihood with them).
LociCertificate certify_maximum(LociLikelihood& core, LociCloneDistribution& clones, LociFit& fit);

// The maximum from the data's support and from `random_starts` random
// points over the supported haplotypes (drawn from `random`); the highest
// is the estimate, finished by Newton when the dispersal sits at its cap,
// and certified. The starts agree when all reach within 1e-6 of it.
LociEstimate estimate_loci_maximum(LociLikelihood& core, LociCloneDistribution& clones,
                                   const CloneParameters& theta_start, int random_starts,
                                   RandomSource& random, const LociEmOptions& options);

}  // namespace qdl
