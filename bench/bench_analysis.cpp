// A complete analysis with confidence limits of the 500-sample simulated
// data set in bench/analysis: wall time, log-likelihood evaluations and
// peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "results/run_results.h"
#include "run/base/analysis_state.h"
#include "run/base/fatal_stop.h"
#include "run/base/output_sink.h"
#include "run/base/random_source.h"
#include "run/run_driver.h"

namespace {

namespace fs = std::filesystem;

// The inputs copied into a fresh folder, where the report is written.
std::string working_copy() {
  std::string pattern = (fs::temp_directory_path() / "qdl-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return "";
  for (const char* name : {"QDLparameters.txt", "QDLdatafile.txt"})
    fs::copy_file(fs::path(QDL_BENCH_DATA) / name, fs::path(pattern) / name);
  return pattern;
}

struct Outcome {
  long long evaluations = 0;
  std::string limits;  // the report from its table of limits on
};

void complete_analysis(benchmark::State& timer, Outcome* outcome) {
  const std::string folder = working_copy();
  if (folder.empty()) {
    timer.SkipWithError("cannot make a working folder");
    return;
  }
  const std::string report_path = folder + "/QDLoutput.txt";
  for (auto _ : timer) {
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
    outcome->evaluations = state->counters.LnL_evaluations;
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
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  Outcome outcome;
  benchmark::RegisterBenchmark(
      "complete_analysis/500_samples/data_type:3/unknown_MOI/NB/"
      "max_clones:20/ML_precision:6/CI_precision:4",
      complete_analysis, &outcome)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kSecond);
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
  return 0;
}
