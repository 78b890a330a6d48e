// Time of one evaluation of the likelihood core over L loci, and of one with
// its gradient (the E-step), for 500 simulated hosts with unknown MOI under a
// negative binomial of mean 2.5 and dispersal 1, truncated at 20 clones; and
// of the maximum by EM from the data's support for 2000 hosts with unknown
// MOI under a Poisson; and of the maximum with every limit (supported
// haplotypes, single mutations, the all-mutant and the wildtype haplotype,
// the clone distribution's parameters) for 800 hosts with unknown MOI under
// a negative binomial, on one thread and on two; and, from the maximum for
// 800 hosts under a negative binomial or a Poisson, the frequency limits
// and the prevalence limits of every supported haplotype and five
// combinations, on one thread; and the whole analysis of a folder of loci
// on one thread, 5 loci x 800 hosts under a negative binomial and 7 loci x
// 2000 hosts under a Poisson.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/loci_analysis.h"
#include "core/fatal_stop.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "estimate/loci_em.h"
#include "estimate/loci_limits.h"
#include "estimate/prevalence_limits.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"

namespace {

namespace fs = std::filesystem;
using qdl::LociObservations;

constexpr int kMaxClones = 20;
constexpr int kHosts = 500;
constexpr int kSurveyHosts = 2000;
constexpr int kLimitHosts = 800;

// A table like drug-resistance data: a few common haplotypes, the rest rare.
std::vector<double> frequencies(int loci) {
  const int haplotypes = 1 << loci;
  std::vector<double> p(static_cast<std::size_t>(haplotypes), 0.002);
  const int common[] = {haplotypes - 1, haplotypes - 2, haplotypes - 5, 0, haplotypes / 2 - 1};
  const double weight[] = {0.5, 0.1, 0.08, 0.06, 0.04};
  for (int i = 0; i < 5; ++i) p[static_cast<std::size_t>(common[i])] += weight[i];
  double total = 0.0;
  for (double x : p) total += x;
  for (double& x : p) x /= total;
  return p;
}

LociObservations hosts(int loci, const std::vector<double>& p, const std::vector<double>& q,
                       int count) {
  std::mt19937 rng(2024);
  std::discrete_distribution<int> haplotype(p.begin(), p.end());
  std::discrete_distribution<int> clones(q.begin(), q.end());
  LociObservations data;
  data.loci = loci;
  for (int i = 0; i < count; ++i) {
    unsigned m = 0;
    unsigned w = 0;
    for (int n = clones(rng); n > 0; --n) {
      const unsigned h = static_cast<unsigned>(haplotype(rng));
      m |= h;
      w |= ~h;
    }
    qdl::LociSample s;
    for (int l = 0; l < loci; ++l) {
      const unsigned bit = 1u << (loci - 1 - l);
      s.calls.push_back((m & bit) && (w & bit) ? qdl::LocusCall::kBoth
                        : (m & bit)            ? qdl::LocusCall::kMutant
                                               : qdl::LocusCall::kWildtype);
    }
    data.samples.push_back(s);
  }
  return data;
}

void evaluation(benchmark::State& timer, bool gradient) {
  const int loci = static_cast<int>(timer.range(0));
  const std::vector<double> p = frequencies(loci);
  const std::vector<double> q =
      qdl::truncated_clone_distribution(qdl::CloneDistributionKind::kNegativeBinomial, {2.5, 1.0},
                                        kMaxClones)
          .q;
  qdl::LociLikelihood core(loci, kMaxClones, qdl::MoiKnowledge::kUnknown,
                           qdl::group_loci_classes(hosts(loci, p, q, kHosts)));
  for (auto _ : timer) benchmark::DoNotOptimize(core.evaluate(p, q, gradient).log_likelihood);
  timer.counters["classes"] = static_cast<double>(core.classes().size());
}

void LogLikelihood(benchmark::State& timer) {
  evaluation(timer, false);
}
void LogLikelihoodAndGradient(benchmark::State& timer) {
  evaluation(timer, true);
}

void Maximum(benchmark::State& timer) {
  const int loci = static_cast<int>(timer.range(0));
  const std::vector<double> p = frequencies(loci);
  const std::vector<double> q = qdl::truncated_clone_distribution(
                                    qdl::CloneDistributionKind::kPoisson, {2.0, 1.0}, kMaxClones)
                                    .q;
  qdl::LociLikelihood core(loci, kMaxClones, qdl::MoiKnowledge::kUnknown,
                           qdl::group_loci_classes(hosts(loci, p, q, kSurveyHosts)));
  int e_steps = 0;
  for (auto _ : timer) {
    qdl::LociCloneDistribution clones(qdl::CloneDistributionKind::kPoisson, kMaxClones);
    qdl::SeededRandom random(1);
    const qdl::LociEstimate e =
        qdl::estimate_loci_maximum(core, clones, {1.5, 1.0}, 0, random, qdl::LociEmOptions{});
    e_steps = e.fit.e_steps;
    benchmark::DoNotOptimize(e.fit.log_likelihood);
  }
  timer.counters["e_steps"] = e_steps;
  timer.counters["classes"] = static_cast<double>(core.classes().size());
}

void MaximumAndLimits(benchmark::State& timer) {
  const int loci = static_cast<int>(timer.range(0));
  const std::vector<double> p = frequencies(loci);
  const std::vector<double> q =
      qdl::truncated_clone_distribution(qdl::CloneDistributionKind::kNegativeBinomial, {2.5, 1.0},
                                        kMaxClones)
          .q;
  qdl::LociLikelihood core(loci, kMaxClones, qdl::MoiKnowledge::kUnknown,
                           qdl::group_loci_classes(hosts(loci, p, q, kLimitHosts)));
  const std::vector<std::string> combinations = {std::string(static_cast<std::size_t>(loci), '1'),
                                                 std::string(static_cast<std::size_t>(loci), '0')};
  long e_steps = 0;
  int points = 0;
  int limits = 0;
  int not_found = 0;
  long clone_e_steps = 0;
  for (auto _ : timer) {
    qdl::LociCloneDistribution clones(qdl::CloneDistributionKind::kNegativeBinomial, kMaxClones);
    qdl::SeededRandom random(1);
    const qdl::LociEstimate e =
        qdl::estimate_loci_maximum(core, clones, {1.5, 1.0}, 0, random, qdl::LociEmOptions{});
    qdl::LociLimitOptions options;
    options.threads = static_cast<int>(timer.range(1));
    const qdl::LociLimits all = qdl::loci_limits(core, clones, e.fit, combinations, options);
    e_steps = e.fit.e_steps;
    points = 0;
    limits = 0;
    not_found = 0;
    auto count = [&](const qdl::LociInterval& interval) {
      if (!interval.searched) return;
      e_steps += interval.e_steps;
      points += interval.points;
      limits += 2;
      not_found += (interval.lower.found ? 0 : 1) + (interval.upper.found ? 0 : 1);
    };
    for (const auto* set : {&all.haplotypes, &all.mutations, &all.combinations})
      for (const qdl::LociInterval& interval : *set) count(interval);
    count(all.clone_mean);
    count(all.clone_dispersal);
    clone_e_steps = all.clone_mean.e_steps + all.clone_dispersal.e_steps;
    benchmark::DoNotOptimize(e.fit.log_likelihood);
  }
  timer.counters["e_steps"] = static_cast<double>(e_steps);
  timer.counters["points"] = points;
  timer.counters["limits"] = limits;
  timer.counters["not_found"] = not_found;
  timer.counters["clone_e_steps"] = static_cast<double>(clone_e_steps);
}

// The limits of one kind for every supported haplotype and five
// combinations at 5 loci, from the maximum (found once, not timed); hosts
// drawn and fitted under a negative binomial (argument 1) or a Poisson (0).
void set_limits_of_kind(benchmark::State& timer, bool prevalence) {
  const int loci = 5;
  const qdl::CloneDistributionKind kind = timer.range(0) == 1
                                              ? qdl::CloneDistributionKind::kNegativeBinomial
                                              : qdl::CloneDistributionKind::kPoisson;
  const std::vector<double> p = frequencies(loci);
  const std::vector<double> q = qdl::truncated_clone_distribution(kind, {2.5, 1.0}, kMaxClones).q;
  qdl::LociLikelihood core(loci, kMaxClones, qdl::MoiKnowledge::kUnknown,
                           qdl::group_loci_classes(hosts(loci, p, q, kLimitHosts)));
  qdl::LociCloneDistribution clones(kind, kMaxClones);
  qdl::SeededRandom random(1);
  const qdl::LociEstimate e =
      qdl::estimate_loci_maximum(core, clones, {1.5, 1.0}, 0, random, qdl::LociEmOptions{});
  std::vector<std::vector<char>> sets;
  const std::vector<char> supported = qdl::supported_haplotypes(loci, core.classes());
  for (std::size_t h = 0; h < supported.size(); ++h)
    if (supported[h]) {
      std::vector<char> one(supported.size(), 0);
      one[h] = 1;
      sets.push_back(one);
    }
  for (const char* pattern : {"11111", "1111*", "111**", "**11*", "0****"})
    sets.push_back(qdl::pattern_members(loci, pattern));
  long e_steps = 0;
  int points = 0;
  int not_found = 0;
  for (auto _ : timer) {
    e_steps = 0;
    points = 0;
    not_found = 0;
    for (const std::vector<char>& inside : sets) {
      const qdl::LociInterval interval =
          prevalence ? qdl::prevalence_limits(core, clones, e.fit, inside, qdl::LociLimitOptions{})
                     : qdl::set_limits(core, clones, e.fit, inside, qdl::LociLimitOptions{});
      e_steps += interval.e_steps;
      points += interval.points;
      not_found += (interval.lower.found ? 0 : 1) + (interval.upper.found ? 0 : 1);
    }
  }
  timer.counters["sets"] = static_cast<double>(sets.size());
  timer.counters["e_steps"] = static_cast<double>(e_steps);
  timer.counters["points"] = points;
  timer.counters["not_found"] = not_found;
}

void FrequencyLimits(benchmark::State& timer) {
  set_limits_of_kind(timer, false);
}
void PrevalenceLimits(benchmark::State& timer) {
  set_limits_of_kind(timer, true);
}

// A folder holding QDLloci.tsv with `count` hosts over the first `loci` of
// seven SP markers, drawn as above, and QDLparameters.txt for unknown MOI
// under `distribution_type` (0 negative binomial, 2 Poisson).
std::string loci_folder(int loci, int count, const std::vector<double>& q, int distribution_type) {
  std::string folder = (fs::temp_directory_path() / "qdl-bench-loci-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return "";
  const char* markers[] = {"dhfr:N51I",  "dhfr:C59R",  "dhfr:S108N", "dhfr:I164L",
                           "dhps:A437G", "dhps:K540E", "dhps:A581G"};
  const LociObservations data = hosts(loci, frequencies(loci), q, count);
  std::ofstream table(fs::path(folder) / "QDLloci.tsv");
  table << "sample";
  for (int l = 0; l < loci; ++l) table << '\t' << markers[l];
  table << '\n';
  for (std::size_t i = 0; i < data.samples.size(); ++i) {
    table << 'S' << i + 1;
    for (const qdl::LocusCall call : data.samples[i].calls)
      table << '\t'
            << (call == qdl::LocusCall::kBoth     ? '1'
                : call == qdl::LocusCall::kMutant ? '2'
                                                  : '0');
    table << '\n';
  }
  std::ofstream parameters(fs::path(folder) / "QDLparameters.txt");
  parameters << "loci\tthe analysis of QDLloci.tsv\n6\tML_precision\n4\tCI_precision\n"
             << kMaxClones << "\tmax_clones\nn\tlose_minority_clones\n0.1\tdetection_limit\n"
             << "n\tclonality_known\n"
             << distribution_type << "\tdistribution_type\nn\tcheck_hillclimb\n"
             << "n\tcheck_programme_accuracy\nH\tsimulation_transmission_intensity\n"
             << "100\trequired_dataset_size\n1\trequired_reps\n";
  return folder;
}

// The whole analysis of a folder of loci, as `quorandelith run` does it, on
// one thread: 5 loci x 800 hosts under a negative binomial (mean 2.5,
// dispersal 1; argument 0), or 7 loci x 2000 hosts under a Poisson (mean
// 2; argument 2), both with unknown MOI; the report goes to a scratch file.
void LociAnalysis(benchmark::State& timer) {
  const int distribution_type = static_cast<int>(timer.range(0));
  const bool poisson = distribution_type == 2;
  const int loci = poisson ? 7 : 5;
  const int count = poisson ? kSurveyHosts : kLimitHosts;
  const std::vector<double> q =
      poisson ? qdl::truncated_clone_distribution(qdl::CloneDistributionKind::kPoisson, {2.0, 1.0},
                                                  kMaxClones)
                    .q
              : qdl::truncated_clone_distribution(qdl::CloneDistributionKind::kNegativeBinomial,
                                                  {2.5, 1.0}, kMaxClones)
                    .q;
  const std::string folder = loci_folder(loci, count, q, distribution_type);
  if (folder.empty()) {
    timer.SkipWithError("cannot make a working folder");
    return;
  }
  for (auto _ : timer) {
    qdl::SeededRandom random(1);
    qdl::LociRunResults results;
    qdl::OutputSink out(std::tmpfile(), true);
    try {
      qdl::run_loci_analysis({folder, {}, 1}, random, results, out);
    } catch (const qdl::FatalStop&) {
      timer.SkipWithError("the analysis stopped");
    }
    out.close();
    if (!results.replicates.empty())
      timer.counters["e_steps"] = results.replicates.back().estimate.fit.e_steps;
  }
  fs::remove_all(folder);
}

BENCHMARK(Maximum)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond);
BENCHMARK(MaximumAndLimits)
    ->Args({5, 1})
    ->Args({5, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(FrequencyLimits)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(PrevalenceLimits)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(LociAnalysis)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LogLikelihood)->Arg(3)->Arg(5)->Arg(7)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(LogLikelihoodAndGradient)->Arg(3)->Arg(5)->Arg(7)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
