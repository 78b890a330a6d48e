// What the model says of each observation class given its calls: the
// number of clones its hosts held, and whether they carry a clone from a
// set of haplotypes.
#pragma once

#include <vector>

#include "model/loci_likelihood.h"

namespace qdl {

// The index in `classes` (as group_loci_classes made them from `data`) of
// each sample's observation class, in the samples' order: where each
// sample finds its posterior.
std::vector<int> loci_sample_classes(const LociObservations& data,
                                     const std::vector<LociClass>& classes);

// The posterior number of clones of one class's hosts.
struct LociMoiPosterior {
  // P(n = k | calls) for k = 1..max_clones (entry 0 is 0).
  std::vector<double> probability;
  double mean = 0.0;
  // P(n = 1 | calls).
  double single = 0.0;
  // The MOI was measured and is the posterior.
  bool measured = false;
};

// For each class of `core`, in its order, at frequencies `p` and clone
// distribution `q` (q[n], n = 1..max_clones): q[k] P(calls | k) / P(calls),
// each class's share of the expected hosts with k clones. A class whose MOI
// the core reads as measured has its MOI with probability 1. A class
// impossible at `p` and `q` gets all 0.
std::vector<LociMoiPosterior> loci_moi_posteriors(LociLikelihood& core,
                                                  const std::vector<double>& p,
                                                  const std::vector<double>& q);

// For each class of `core`, in its order, the probability that its hosts
// carry at least one clone of the haplotypes marked `inside`:
// 1 - P(calls, every clone outside the set) / P(calls), the first term the
// core's polynomial at `p` with the set's frequencies put to 0 and not
// rescaled. 1 for a class that needs the set, 0 for one that excludes it;
// 0 for a class impossible at `p` and `q`.
std::vector<double> loci_carrier_probabilities(LociLikelihood& core, const std::vector<double>& p,
                                               const std::vector<double>& q,
                                               const std::vector<char>& inside);

}  // namespace qdl
