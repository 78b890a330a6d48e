// Samples over L loci drawn from known haplotype frequencies and a known
// distribution of clones, for the tests of the loci core and its searches.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "model/loci_observations.h"

namespace qdl::test {

// `p` rescaled to sum to 1.
inline std::vector<double> normalised(std::vector<double> p) {
  double total = 0.0;
  for (double x : p) total += x;
  for (double& x : p) x /= total;
  return p;
}

// `hosts` samples, each with n clones drawn from q (q[n], n = 1..) and their
// haplotypes from p. The MOI is kept for every `measure_every`-th sample
// (none when 0); each call is missing with probability `missing` (no draw
// is spent on it when 0).
inline LociObservations draw_loci_hosts(int loci, const std::vector<double>& p,
                                        const std::vector<double>& q, int hosts, int measure_every,
                                        double missing, std::mt19937& rng) {
  std::discrete_distribution<int> haplotype(p.begin(), p.end());
  std::discrete_distribution<int> clones(q.begin(), q.end());
  std::bernoulli_distribution lost(missing);
  LociObservations data;
  data.loci = loci;
  for (int i = 0; i < hosts; ++i) {
    const int n = clones(rng);
    unsigned mutant = 0;
    unsigned wildtype = 0;
    for (int j = 0; j < n; ++j) {
      const unsigned h = static_cast<unsigned>(haplotype(rng));
      mutant |= h;
      wildtype |= ~h;
    }
    LociSample s;
    for (int l = 0; l < loci; ++l) {
      const unsigned bit = 1u << (loci - 1 - l);
      const LocusCall call = (mutant & bit) && (wildtype & bit) ? LocusCall::kBoth
                             : (mutant & bit)                   ? LocusCall::kMutant
                                                                : LocusCall::kWildtype;
      s.calls.push_back(missing > 0.0 && lost(rng) ? LocusCall::kMissing : call);
    }
    if (measure_every > 0 && i % measure_every == 0) s.moi = n;
    data.samples.push_back(s);
  }
  return data;
}

// The same from a generator of its own, seeded with `seed`, every call made.
inline LociObservations draw_loci_hosts(int loci, const std::vector<double>& p,
                                        const std::vector<double>& q, int hosts, int measure_every,
                                        std::uint32_t seed) {
  std::mt19937 rng(seed);
  return draw_loci_hosts(loci, p, q, hosts, measure_every, 0.0, rng);
}

}  // namespace qdl::test
