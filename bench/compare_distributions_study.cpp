// How the comparison of distributions behaves on data of known origin:
// data sets simulated from the Poisson, the negative binomial with dispersal
// 20 and a negative binomial of dispersal 1, each analysed as the comparison
// does. Prints, per origin, how often each distribution is supported and
// how often the likelihood-ratio test rejects the Poisson at 5% (under the
// Poisson: the size of the test), with the program's reference, the equal
// mixture of chi-square(0) and chi-square(1), and with chi-square(1) alone;
// and how often the statistic is above 0.
//
// compare_distributions_study [replicates [samples [measured_moi_share [origins]]]]
// Defaults: 200 data sets per origin of 200 samples, MOI not measured (0),
// all three origins (origins: the first n of Poisson, dispersal 20,
// dispersal 1). A share above 0 measures the MOI of that share of samples
// (partly known).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "analysis/initialise.h"
#include "core/analysis_state.h"
#include "core/fatal_stop.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "estimate/compare_distributions.h"
#include "estimate/hillclimb.h"
#include "model/clone_distribution.h"
#include "simulate/simulated_host.h"

namespace {

using qdl::AnalysisState;

struct Origin {
  const char* name;
  int distribution_type;
  double NB_mean;
  double NB_disp;
};

// The generating haplotype frequencies, three codons.
constexpr std::array<double, 8> kFreq = {0.3, 0.05, 0.1, 0.05, 0.2, 0.05, 0.15, 0.1};

std::unique_ptr<AnalysisState> fresh_state(double share) {
  auto state = std::make_unique<AnalysisState>();
  qdl::AnalysisParameters& p = state->params;
  p.data_type = 3;
  p.ML_precision = 5;
  p.CI_precision = 3;
  p.max_clones = 12;
  p.lose_minority_clones = 'n';
  p.detection_limit = 0.1;
  p.clonality_known = share > 0.0 ? qdl::kMoiPartlyKnown : 'n';
  p.measured_moi_share_given = true;
  p.measured_moi_share = share;
  p.check_hillclimb = 'n';
  p.check_programme_accuracy = 'n';
  p.simulation_transmission_intensity = 'H';
  p.required_reps = 1;
  static_cast<void>(qdl::set_haplotype_allowed(state->tables, p.data_type));
  qdl::fill_Ln_factorial(state->tables);
  return state;
}

// Fills observed with `samples` hosts drawn from the origin's distribution.
void simulate(AnalysisState& state, const Origin& origin, int samples, qdl::RandomSource& random,
              qdl::OutputSink& out) {
  qdl::ReplicateTables& t = state.tables;
  state.params.distribution_type = origin.distribution_type;
  t.NB_mean = origin.NB_mean;
  t.NB_disp = origin.NB_disp;
  qdl::NBdistribution(state, out);
  const double* f = kFreq.data();
  for (const qdl::Haplotype& h : qdl::kHaplotypes) t.freq[h.i][h.j][h.k] = *f++;
  for (int host = 0; host < samples; ++host) {
    const double r = qdl::uniform_random(random);
    int clones = state.params.max_clones;
    double cumulative = 0.0;
    for (int j = 1; j <= state.params.max_clones; ++j) {
      cumulative += t.clone_freq[j];
      if (r <= cumulative) {
        clones = j;
        break;
      }
    }
    qdl::simulate_host(state, clones, random, out);
  }
}

// The analysis the comparison builds on: the Poisson, from an even start.
void estimate_poisson(AnalysisState& state, qdl::OutputSink& out) {
  qdl::ReplicateTables& t = state.tables;
  state.params.distribution_type = 2;
  for (const qdl::Haplotype& h : qdl::kHaplotypes) t.freq[h.i][h.j][h.k] = 0.125;
  t.NB_mean = 0.3;
  t.NB_disp = 3.2;
  t.precision_levels = state.params.ML_precision;
  t.best_LnL = qdl::hillclimb(state, qdl::Hold::nothing(), 0.0, out);
  for (const qdl::Haplotype& h : qdl::kHaplotypes)
    t.haplotype_CI[h.i][h.j][h.k] = {0.0, t.freq[h.i][h.j][h.k], 0.0};
  t.NB_mean_CI = {0.0, t.NB_mean, 0.0};
  t.NB_disp_CI = {0.0, t.NB_disp, 0.0};
}

}  // namespace

int main(int argc, char** argv) {
  const int replicates = argc > 1 ? std::atoi(argv[1]) : 200;
  const int samples = argc > 2 ? std::atoi(argv[2]) : 200;
  const double share = argc > 3 ? std::atof(argv[3]) : 0.0;
  const int origins_run = argc > 4 ? std::atoi(argv[4]) : 3;
  const Origin origins[] = {{"Poisson, mean 1.5", 2, 1.5, 0.0},
                            {"negative binomial, dispersal 20, mean 1.5", 1, 1.5, 20.0},
                            {"negative binomial, dispersal 1, mean 1.5", 0, 1.5, 1.0}};
  std::FILE* sink_file = std::fopen("/dev/null", "w");
  if (sink_file == nullptr) return 1;
  qdl::OutputSink out(sink_file, true);
  qdl::SeededRandom random(20261212);

  std::printf("%d data sets of %d samples per origin, share of MOIs measured %.2f\n", replicates,
              samples, share);
  std::printf("%-44s %8s %8s %8s %10s %10s %8s\n", "origin", "Poisson", "NB 20", "NB", "LR p<0.05",
              "chi2(1)", "LR>0");
  for (int o = 0; o < origins_run && o < 3; ++o) {
    const Origin& origin = origins[o];
    std::array<int, qdl::kComparedDistributions> supported{};
    int rejected = 0;
    int rejected_chi2_1 = 0;
    int positive = 0;
    for (int rep = 0; rep < replicates; ++rep) {
      auto state = fresh_state(share);
      try {
        simulate(*state, origin, samples, random, out);
        estimate_poisson(*state, out);
        const qdl::DistributionComparison c = qdl::compare_distributions(*state, false, out);
        ++supported[static_cast<std::size_t>(c.supported)];
        rejected += c.LR_p_value < 0.05;
        rejected_chi2_1 += c.LR_statistic > 3.841459;  // chi-square(1) 95% point
        positive += c.LR_statistic > 0.0;
      } catch (const qdl::FatalStop&) {
        std::fprintf(stderr, "replicate %d of %s stopped\n", rep, origin.name);
      }
    }
    const double n = replicates;
    std::printf("%-44s %8.3f %8.3f %8.3f %10.3f %10.3f %8.3f\n", origin.name, supported[0] / n,
                supported[1] / n, supported[2] / n, rejected / n, rejected_chi2_1 / n,
                positive / n);
    std::fflush(stdout);
  }
  return 0;
}
