// Draws the data set of the complete-analysis benchmark with the program's
// own simulation: 500 hosts at high transmission, three codons, written as
// data-file records with the MOI missing (99); the realised haplotype
// shares go to standard error.
#include <cstdio>
#include <memory>

#include "analysis/initialise.h"
#include "core/analysis_state.h"
#include "core/fatal_stop.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "core/settings.h"
#include "simulate/simulate_data.h"

int main() {
  constexpr std::uint32_t kSeed = 20260607;
  constexpr int kHosts = 500;
  auto state = std::make_unique<qdl::AnalysisState>();
  qdl::AnalysisParameters& p = state->params;
  p.data_type = 3;
  p.max_clones = 20;
  p.lose_minority_clones = 'n';
  p.detection_limit = 0.1;
  p.clonality_known = 'y';  // counts each host by its clone number
  p.simulation_transmission_intensity = 'H';
  p.required_dataset_size = kHosts;
  p.required_reps = 1;

  qdl::SeededRandom random(kSeed);
  qdl::OutputSink log(stderr, false);
  try {
    qdl::Initialise(qdl::make_settings(p, p), state->tables, random, log);
    qdl::simulate_data(*state, kHosts, random, log);
  } catch (const qdl::FatalStop&) {
    return 1;
  }

  const qdl::ObservationTable& observed = state->tables.observed;
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3)
        for (int n = 1; n <= p.max_clones; ++n)
          for (int k = 0; k < observed[s1][s2][s3][n]; ++k)
            std::printf("%d %d %d 99\n", s1, s2, s3);
  for (int h = 0; h < 8; ++h)
    std::fprintf(stderr, "realised share of [%d][%d][%d] %f\n", h / 4, (h / 2) % 2, h % 2,
                 state->tables.true_freq[h / 4][(h / 2) % 2][h % 2]);
  return 0;
}
