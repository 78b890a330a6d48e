// Time of one evaluation of the log-likelihood with lost minority clones
// over L loci by the track pass, and of one with its reverse pass, at
// max_clones 20 with unknown MOI: every pattern of calls observed once, at
// the limits and numbers of loci the cost guard admits at its edge.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/loci_lost_clones.h"
#include "model/loci_observations.h"
#include "model/loci_tracks.h"

namespace {

constexpr int kMaxClones = 20;

// Every pattern of wildtype, mixed and mutant calls over `loci` loci.
std::vector<qdl::LociClass> every_pattern(int loci) {
  qdl::LociObservations data;
  data.loci = loci;
  for (int pattern = 0; pattern < qdl::loci_table_size(loci); ++pattern) {
    qdl::LociSample s;
    for (int l = 0, rest = pattern; l < loci; ++l, rest /= 3)
      s.calls.insert(s.calls.begin(), static_cast<qdl::LocusCall>(rest % 3));
    data.samples.push_back(s);
  }
  return qdl::group_loci_classes(data);
}

void evaluation(benchmark::State& timer, bool gradient) {
  const int loci = static_cast<int>(timer.range(0));
  const double limit = static_cast<double>(timer.range(1)) / 100.0;
  const qdl::DetectionRule rule{true, limit};
  const std::vector<qdl::LociClass> classes = every_pattern(loci);
  std::vector<double> p(static_cast<std::size_t>(qdl::loci_haplotype_count(loci)));
  for (std::size_t h = 0; h < p.size(); ++h) p[h] = 1.0 / static_cast<double>(p.size());
  std::vector<double> q(kMaxClones + 1, 1.0 / kMaxClones);
  q[0] = 0.0;
  qdl::LociTrackPass pass(loci, kMaxClones, rule);
  for (auto _ : timer) {
    pass.run(p);
    benchmark::DoNotOptimize(
        qdl::lost_clone_evaluation(pass, classes, q, qdl::MoiKnowledge::kUnknown, gradient)
            .log_likelihood);
  }
  timer.counters["cell_updates"] =
      qdl::track_cell_updates(qdl::track_positions(rule, kMaxClones), loci, kMaxClones);
}

void LostClonesLogLikelihood(benchmark::State& timer) {
  evaluation(timer, false);
}
void LostClonesLogLikelihoodAndGradient(benchmark::State& timer) {
  evaluation(timer, true);
}

// {loci, detection limit in hundredths}.
BENCHMARK(LostClonesLogLikelihood)
    ->Args({4, 25})
    ->Args({5, 10})
    ->Args({5, 20})
    ->Args({6, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LostClonesLogLikelihoodAndGradient)
    ->Args({4, 25})
    ->Args({5, 10})
    ->Args({5, 20})
    ->Args({6, 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
