// Simulating samples over L loci from haplotype frequencies and a truncated
// clone distribution.
#include "simulate/loci_simulation.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "core/detection_rule.h"

namespace qdl {
namespace {

// A uniform draw on [0, 1) from two 15-bit integers of the stream, in steps
// of 2^-30. One integer's steps of 2^-15 would shift the share of a
// haplotype of frequency 1e-3 by up to 3% of it.
double fine_uniform(RandomSource& random) {
  constexpr double kSteps = 32768.0 * 32768.0;
  const double high = static_cast<double>(random.next_int15());
  const double low = static_cast<double>(random.next_int15());
  return (high * 32768.0 + low) / kSteps;
}

// Running sums of `weights` from entry `first` on, one per entry.
std::vector<double> running_sums(const std::vector<double>& weights, std::size_t first) {
  std::vector<double> sums(weights.size(), 0.0);
  double running = 0.0;
  for (std::size_t i = first; i < weights.size(); ++i) {
    running += weights[i];
    sums[i] = running;
  }
  return sums;
}

// The first entry from `first` on whose running sum exceeds `u`. Rounding
// may leave the last sum just below 1 and `u` above it: the draw then goes
// to the last entry of positive weight.
std::size_t drawn_entry(const std::vector<double>& sums, const std::vector<double>& weights,
                        std::size_t first, double u) {
  for (std::size_t i = first; i < sums.size(); ++i)
    if (u < sums[i]) return i;
  std::size_t last = sums.size() - 1;
  while (last > first && weights[last] <= 0.0) --last;
  return last;
}

// The call a locus shows when `mutants` of `clones` clones carry its
// mutant, by the detection rule with no clone lost.
LocusCall shown_call(int mutants, int clones) {
  constexpr DetectionRule kEveryCloneSeen{false, 0.0};
  switch (codon_state(mutants, clones, kEveryCloneSeen)) {
    case 0:
      return LocusCall::kWildtype;
    case 2:
      return LocusCall::kMutant;
    default:
      return LocusCall::kBoth;
  }
}

// The shares of hosts with 0..max_clones clones the settings draw from.
std::vector<double> host_clone_shares(const LociSimulationSettings& settings) {
  if (settings.clone_shares.empty())
    return truncated_clone_distribution(settings.kind, settings.clones, settings.max_clones).q;
  std::vector<double> q(static_cast<std::size_t>(settings.max_clones) + 1, 0.0);
  for (std::size_t n = 1; n < settings.clone_shares.size(); ++n)
    q[std::min(n, q.size() - 1)] += settings.clone_shares[n];
  return q;
}

}  // namespace

LociSimulation simulate_loci_samples(const LociSimulationSettings& settings, int samples,
                                     RandomSource& random) {
  const int haplotypes = loci_haplotype_count(settings.loci);
  assert(static_cast<int>(settings.frequencies.size()) == haplotypes);
  assert(settings.max_clones >= 1 && samples >= 0);
  const std::vector<double> q = host_clone_shares(settings);
  const std::vector<double> clone_sums = running_sums(q, 1);
  const std::vector<double> haplotype_sums = running_sums(settings.frequencies, 0);
  const bool draw_measured = settings.measured_moi_share > 0.0 && settings.measured_moi_share < 1.0;

  LociSimulation simulation;
  simulation.observations.loci = settings.loci;
  simulation.haplotype_clones.assign(static_cast<std::size_t>(haplotypes), 0);
  std::vector<int> mutants(static_cast<std::size_t>(settings.loci));
  for (int s = 0; s < samples; ++s) {
    const int clones = static_cast<int>(drawn_entry(clone_sums, q, 1, fine_uniform(random)));
    std::fill(mutants.begin(), mutants.end(), 0);
    for (int c = 0; c < clones; ++c) {
      const std::size_t h =
          drawn_entry(haplotype_sums, settings.frequencies, 0, fine_uniform(random));
      ++simulation.haplotype_clones[h];
      for (int l = 0; l < settings.loci; ++l)
        if ((h >> (settings.loci - 1 - l)) & 1u) ++mutants[static_cast<std::size_t>(l)];
    }
    LociSample sample;
    for (const int m : mutants) sample.calls.push_back(shown_call(m, clones));
    const bool measured = draw_measured ? uniform_random(random) < settings.measured_moi_share
                                        : settings.measured_moi_share >= 1.0;
    if (measured) sample.moi = clones;
    simulation.observations.samples.push_back(std::move(sample));
    simulation.clones.push_back(clones);
  }
  return simulation;
}

}  // namespace qdl
