// Simulated samples over L biallelic loci: hosts with a number of clones
// drawn from the truncated clone distribution, each clone's haplotype drawn
// from the haplotype frequencies, and the calls each host's sample shows.
#pragma once

#include <vector>

#include "core/random_source.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_observations.h"

namespace qdl {

// What the samples are drawn from.
struct LociSimulationSettings {
  int loci = 1;
  // 2^loci frequencies, haplotype h carrying the mutant at locus l when bit
  // loci-1-l is set (the first locus most significant), summing to 1.
  std::vector<double> frequencies;
  CloneDistributionKind kind = CloneDistributionKind::kPoisson;
  CloneParameters clones;
  int max_clones = 1;
  // When not empty, the shares of hosts with n clones (entry n, entry 0
  // unused) drawn in place of the distribution of `kind` and `clones`; the
  // shares beyond max_clones go to max_clones.
  std::vector<double> clone_shares;
  // The chance that a sample's MOI is measured: 1 for every sample, 0 for
  // none, anything between for a share of them.
  double measured_moi_share = 0.0;
};

// The samples drawn, and what the analysis cannot see: each sample's number
// of clones, measured or not, and how many clones of each haplotype were
// drawn over all hosts.
struct LociSimulation {
  LociObservations observations;
  std::vector<int> clones;
  std::vector<int> haplotype_clones;
};

// Draws `samples` hosts from `settings` with draws of `random`, in this
// order for each host: its number of clones (two draws), each clone's
// haplotype (two draws each), then, when the measured share lies strictly
// between 0 and 1, whether its MOI is measured (one draw). The number of
// clones follows truncated_clone_distribution at the settings' parameters,
// conditioned on at least one clone, the mass beyond max_clones on
// max_clones. A locus shows wildtype when no clone carries its mutant,
// mutant when every clone does, both otherwise: no clone goes unseen.
LociSimulation simulate_loci_samples(const LociSimulationSettings& settings, int samples,
                                     RandomSource& random);

}  // namespace qdl
