// Complete analyses with confidence limits of two 500-sample data sets of
// unknown MOI: bench/analysis, drawn by the program's own simulation, and
// bench/family, clones per infection negative binomial with mean 3 and
// dispersal 1.5 (haplotype frequencies 0.30 0.04 0.10 0.06 0.20 0.02 0.08
// 0.20), where the maximum lies on a curved ridge. Wall time, log-likelihood
// evaluations and peak resident memory of each, and, measured in the same
// run, the time of one evaluation by enumeration of clone compositions at
// max_clones 20, the yardstick of the family analysis.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "analysis/run_driver.h"
#include "core/analysis_state.h"
#include "core/fatal_stop.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "model/log_likelihood.h"
#include "results/run_results.h"

namespace {

namespace fs = std::filesystem;

// The inputs of data set `name` copied into a fresh folder, where the report
// is written.
std::string working_copy(const char* name) {
  std::string pattern = (fs::temp_directory_path() / "qdl-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return "";
  for (const char* file : {"QDLparameters.txt", "QDLdatafile.txt"})
    fs::copy_file(fs::path(QDL_BENCH_DATA) / name / file, fs::path(pattern) / file);
  return pattern;
}

struct Outcome {
  const char* data_set = "";
  long long evaluations = 0;
  double seconds = 0.0;
  std::string estimate;  // the lines of the maximum and the clone distribution's estimates
  std::string limits;    // the report from its table of limits on
  std::unique_ptr<qdl::AnalysisState> state;  // as the analysis left it
};

std::string lines_with(const std::string& text, const char* piece) {
  std::string found;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    found += text.substr(at, text.find('\n', at) - at + 1);
  return found;
}

void complete_analysis(benchmark::State& timer, Outcome* outcome) {
  const std::string folder = working_copy(outcome->data_set);
  if (folder.empty()) {
    timer.SkipWithError("cannot make a working folder");
    return;
  }
  const std::string report_path = folder + "/QDLoutput.txt";
  for (auto _ : timer) {
    const auto started = std::chrono::steady_clock::now();
    auto state = std::make_unique<qdl::AnalysisState>();
    qdl::FieldDataSummary field_data{};
    qdl::SeededRandom random(1);
    qdl::OutputSink out(std::fopen(report_path.c_str(), "w"), true);
    qdl::RunResults results(1, "benchmark");
    try {
      qdl::run_analysis(*state, field_data, folder, random, results, out);
    } catch (const qdl::FatalStop&) {
      timer.SkipWithError("the analysis stopped; see QDLoutput.txt");
    }
    out.close();
    outcome->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    outcome->evaluations = state->counters.LnL_evaluations;
    outcome->state = std::move(state);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  timer.counters["LnL_evaluations"] = static_cast<double>(outcome->evaluations);
  timer.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;

  std::ifstream report(report_path);
  const std::string text((std::istreambuf_iterator<char>(report)),
                         std::istreambuf_iterator<char>());
  const auto from = text.find("Best estimates with 95 percent CI");
  if (from != std::string::npos) outcome->limits = text.substr(from);
  outcome->estimate = lines_with(text, "maximum log likelihood=") +
                      lines_with(text, "best estimate of Poisson or NB_mean=") +
                      lines_with(text, "best estimate of NB_disp=");
  fs::remove_all(folder);
}

// One log-likelihood by enumeration of every clone composition, at the
// estimate of the family analysis (max_clones 20).
void enumeration_evaluation(benchmark::State& timer, Outcome* family, double* seconds) {
  if (!family->state) {
    timer.SkipWithError("the family analysis did not run");
    return;
  }
  qdl::OutputSink out(std::tmpfile(), true);
  for (auto _ : timer) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        qdl::calc_LnL(*family->state, qdl::ClassProbabilityMethod::kEnumeration, out));
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  Outcome outcome;
  outcome.data_set = "analysis";
  Outcome family;
  family.data_set = "family";
  double enumeration_seconds = 0.0;
  benchmark::RegisterBenchmark(
      "complete_analysis/500_samples/data_type:3/unknown_MOI/NB/"
      "max_clones:20/ML_precision:6/CI_precision:4",
      complete_analysis, &outcome)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark(
      "complete_analysis/family/NB_mean:3/NB_disp:1.5/500_samples/max_clones:20/"
      "ML_precision:6/CI_precision:4",
      complete_analysis, &family)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("one_evaluation_by_enumeration/max_clones:20",
                               enumeration_evaluation, &family, &enumeration_seconds)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "\nComplete analysis: %lld log-likelihood evaluations, peak resident memory %.1f MB "
      "(the whole benchmark process)\n",
      outcome.evaluations, static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("%s", outcome.limits.c_str());
  std::printf(
      "\nFamily analysis (NB_mean 3, NB_disp 1.5): %.3f s, %lld log-likelihood evaluations; one "
      "evaluation by enumeration at max_clones 20 takes %.3f s, so the analysis took %.1f of "
      "them\n%s",
      family.seconds, family.evaluations, enumeration_seconds,
      enumeration_seconds > 0.0 ? family.seconds / enumeration_seconds : 0.0,
      family.estimate.c_str());
  return 0;
}
