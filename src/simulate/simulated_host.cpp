// One simulated host: clone haplotypes, codon states and the sample count.
#include "simulate/simulated_host.h"

#include <cassert>

#include "core/fatal_stop.h"
#include "data/observation_table.h"

namespace qdl {
namespace {

// The first haplotype, in haplotype order, at which the running sum of freq
// reaches `r`.
Haplotype draw_clone_haplotype(const ReplicateTables& t, double r, OutputSink& out) {
  double running = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        running += t.freq[i][j][k];
        if (r <= running) return {i, j, k};
      }
  out.write("error simulating data set..haplotype not identified\n");
  fatal_stop(out);
}

}  // namespace

void simulate_host(AnalysisState& state, int clones, RandomSource& random, OutputSink& out) {
  ReplicateTables& t = state.tables;
  std::array<int, 3> mutant_clones{0, 0, 0};
  for (int clone = 0; clone < clones; ++clone) {
    const Haplotype h = draw_clone_haplotype(t, uniform_random(random), out);
    mutant_clones[0] += h.i;
    mutant_clones[1] += h.j;
    mutant_clones[2] += h.k;
    t.true_freq[h.i][h.j][h.k] += 1.0;
  }
  SampleCodes codes{};
  for (int codon = 0; codon < 3; ++codon)
    codes[codon] = codon_state(mutant_clones[codon], clones, detection_rule(state.params));
  // Only partly known MOI draws whether the MOI was measured, after the
  // clones, so the other modes keep their stream of draws. A sample without
  // a measured MOI is counted with MOI 0, outside 1..max_clones, which puts
  // it among the samples without an MOI.
  bool moi_measured = true;
  if (state.params.clonality_known == kMoiPartlyKnown)
    moi_measured = uniform_random(random) < state.params.measured_moi_share;
  count_observation(state, codes[0], codes[1], codes[2], moi_measured ? clones : 0);
}

}  // namespace qdl
