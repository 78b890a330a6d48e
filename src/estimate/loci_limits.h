// Profile likelihood limits over L loci: for each supported haplotype, each
// single mutation, named combinations of haplotypes and the clone
// distribution's parameters. Each profile point is an EM with the value
// held, warm-started from the previous point; each side steps out from the
// estimate until the profile has dropped by more than the limit drop, then
// closes in by regula falsi (Illinois). The work per limit is bounded, and
// a limit not settled within it is reported as not found.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/confidence_limit_drop.h"
#include "estimate/loci_em.h"
#include "estimate/loci_estimates.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"

namespace qdl {

struct LociLimitOptions {
  double drop = CI_LnL_drop;
  // Regula falsi stops once the bracket is narrower than this in the held
  // value.
  double tolerance = 1e-6;
  // The work one limit may take: profile points and E-steps over them.
  int max_points = 80;
  long max_e_steps = 200000;
  // Threads the limits run on; the results are the same on any number.
  int threads = 1;
  // Each profile point's EM. Its stop at a rise below 1e-9 leaves the
  // profile far closer to its maximum than the 1e-6 in the held value that
  // the limit is found to moves it.
  LociEmOptions em{20000, 1e-9};
};

// The haplotypes a pattern names: one character per locus in locus order,
// 1 mutant, 0 wildtype, * either (locus 1 is a haplotype index's highest
// bit). Empty when the pattern has the wrong length or another character.
std::vector<char> pattern_members(int loci, const std::string& pattern);

// The haplotypes that carry the mutant at `locus` (0 for the first).
std::vector<char> mutation_members(int loci, int locus);

// Where each side of a profile starts: the maximum with a share of 1e-3
// spread over the supported haplotypes, so that none the profile needs
// stays stuck at 0 (EM keeps a zero at zero).
LociPoint profile_start(const LociLikelihood& core, const LociPoint& maximum);

// The profile log-likelihood with `hold` kept: an EM from `warm`, its
// frequencies moved onto the hold (each side rescaled to its own total) and
// its held clone parameter as `warm` has it.
LociFit loci_profile_fit(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& warm,
                         const LociHold& hold, const LociEmOptions& options);

// Limits of the summed frequency of the haplotypes marked `inside`, from
// the maximum `maximum`. Not searched when no supported haplotype is inside,
// nor when `inside` does not have one entry per haplotype (a malformed
// pattern's empty set).
LociInterval set_limits(LociLikelihood& core, LociCloneDistribution& clones, const LociFit& maximum,
                        const std::vector<char>& inside, const LociLimitOptions& options);

// What a set of haplotypes is to its limits: unsupported (no supported
// haplotype inside, or `inside` without one entry a haplotype: 0 exactly,
// no limits), the whole (every haplotype inside: 1 exactly), or a part,
// whose limits are searched.
enum class SetKind { unsupported, whole, part };
SetKind set_kind(const std::vector<char>& inside, const std::vector<char>& supported);

// The interval of the whole set: 1, with limits 1.
LociInterval whole_set_interval();

// Limits of the clone distribution's mean (bracket up to kMeanCeilingLimit,
// an upper limit beyond it not found) or dispersal (bracket from kDispFloor
// to kDispersalCap, a limit never reached is the bracket's end).
LociInterval clone_parameter_limits(LociLikelihood& core, LociCloneDistribution& clones,
                                    const LociFit& maximum, CloneHold parameter,
                                    const LociLimitOptions& options);

// The profile of a value: the fit with the value held, from a warm start.
using LociProfileFit = std::function<LociFit(double value, const LociPoint& warm)>;

// Limits of any value whose profile `fit_at` gives, searched as set_limits
// searches its set: from `estimate` out towards `low` and towards `high`,
// each side warm-started from the maximum and against the maximum's
// log-likelihood less the drop; `try_low_first` tries one point at `low`
// first.
LociInterval profile_limits(LociLikelihood& core, const LociFit& maximum,
                            const LociProfileFit& fit_at, double estimate, double low, double high,
                            bool try_low_first, const LociLimitOptions& options);

// Every limit from the maximum: supported haplotypes, single mutations,
// the combinations' patterns, and the clone distribution's parameters; on
// `options.threads` threads, each with its own copy of `core` and `clones`.
LociLimits loci_limits(LociLikelihood& core, LociCloneDistribution& clones, const LociFit& maximum,
                       const std::vector<std::string>& combinations,
                       const LociLimitOptions& options);

}  // namespace qdl
