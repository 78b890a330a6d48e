// Time per evaluation of the class probabilities, by enumerating clone
// compositions and by adding clones one at a time, printed side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/initialise.h"
#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "model/class_probabilities.h"
#include "model/class_probabilities_dp.h"

namespace {

using qdl::AnalysisState;
using qdl::ClassProbabilities;

// One case of the comparison. name() builds the key that registration and the final table both
// look up, so both must produce the same text; {20, 3, 'y', 0.25} gives
// "max_clones:20/data_type:3/y0.25".
struct Setting {
  int max_clones;
  int data_type;
  char lose;
  double limit;
  std::string name() const {
    char text[64];
    std::snprintf(text, sizeof text, "max_clones:%d/data_type:%d/%c%.2f", max_clones, data_type,
                  lose, limit);
    return text;
  }
};

// A table with every haplotype of the model present: the time of either
// method does not depend on the values, only on which are 0.
std::unique_ptr<AnalysisState> state_for(const Setting& s) {
  auto state = std::make_unique<AnalysisState>();
  qdl::AnalysisParameters& p = state->params;
  p.data_type = s.data_type;
  p.max_clones = s.max_clones;
  p.lose_minority_clones = s.lose;
  p.detection_limit = s.limit;
  p.clonality_known = 'n';
  // Yields no state when the haplotype table for this data type cannot be set.
  if (!qdl::set_haplotype_allowed(state->tables, s.data_type)) return nullptr;
  qdl::fill_Ln_factorial(state->tables);
  // Index h maps the 2x2x2 table by its bits, [h/4][(h/2)%2][h%2]; h = 5 is [1][0][1]. Only
  // allowed haplotypes count towards total, so their frequencies sum to 1 and the rest are 0.
  const double weights[8] = {0.31, 0.02, 0.17, 0.05, 0.11, 0.09, 0.13, 0.12};
  double total = 0.0;
  for (int h = 0; h < 8; ++h)
    if (state->tables.haplotype_allowed[h / 4][(h / 2) % 2][h % 2] == 'y') total += weights[h];
  for (int h = 0; h < 8; ++h)
    state->tables.freq[h / 4][(h / 2) % 2][h % 2] =
        state->tables.haplotype_allowed[h / 4][(h / 2) % 2][h % 2] == 'y' ? weights[h] / total
                                                                          : 0.0;
  return state;
}

void enumeration(benchmark::State& timer, const Setting& s) {
  auto state = state_for(s);
  qdl::OutputSink out(stderr, false);
  ClassProbabilities prob;
  for (auto _ : timer) {
    qdl::enumerate_class_probabilities(*state, prob, out);
    benchmark::DoNotOptimize(prob);
  }
}

void adding_clones(benchmark::State& timer, const Setting& s) {
  auto state = state_for(s);
  qdl::OutputSink out(stderr, false);
  qdl::CloneNumberSet every{};
  // Asks for every number of clones from 1 to max_clones. Entry 0 stays false.
  for (int n = 1; n <= s.max_clones; ++n) every[n] = true;
  ClassProbabilities prob;
  for (auto _ : timer) {
    qdl::class_probabilities_by_adding_clones(*state, every, prob, out);
    benchmark::DoNotOptimize(prob);
  }
}

// The console lines as usual, and the CPU time per iteration of each run
// kept by name for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}
  // Records the CPU time per iteration in the run's unit, microseconds here, under the registered
  // name, then prints the usual console lines. Runs with errors are left out, so their names read
  // as 0.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      microseconds_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double microseconds(const std::string& name) const {
    const auto found = microseconds_.find(name);
    // A name with no recorded run gives 0, which the table treats as absent.
    return found == microseconds_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> microseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Setting> settings;
  // 4 clone limits x 4 data types x 3 loss settings gives 48 settings, and each is registered once
  // per method.
  for (int max_clones : {5, 10, 15, 20})
    for (int data_type = 1; data_type <= 4; ++data_type)
      for (const auto& [lose, limit] : {std::pair<char, double>{'n', 0.1}, {'y', 0.1}, {'y', 0.25}})
        settings.push_back({max_clones, data_type, lose, limit});

  for (const Setting& s : settings) {
    auto* slow = benchmark::RegisterBenchmark(("enumeration/" + s.name()).c_str(), enumeration, s);
    slow->Unit(benchmark::kMicrosecond);
    // Tens of milliseconds an evaluation at 20 clones: a few suffice.
    if (s.max_clones == 20) {
      // A fixed count of 5 iterations. The other settings run until 0.2 s has been spent.
      slow->Iterations(5);
    } else {
      slow->MinTime(0.2);
    }
    benchmark::RegisterBenchmark(("adding_clones/" + s.name()).c_str(), adding_clones, s)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2);
  }

  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nClass probabilities of every number of clones, CPU time per evaluation\n");
  std::printf("%10s %9s %5s %6s %16s %16s %9s\n", "max_clones", "data_type", "lose", "limit",
              "enumeration us", "adding clones us", "ratio");
  for (const Setting& s : settings) {
    const double slow = reporter.microseconds("enumeration/" + s.name());
    const double fast = reporter.microseconds("adding_clones/" + s.name());
    // Skips settings where either method did not run or failed, for example when
    // --benchmark_filter excludes it. The ratio is enumeration over adding clones, so 12000 us /
    // 40 us prints 300.
    if (slow <= 0.0 || fast <= 0.0) continue;  // filtered out
    std::printf("%10d %9d %5c %6.2f %16.2f %16.3f %9.0f\n", s.max_clones, s.data_type, s.lose,
                s.limit, slow, fast, slow / fast);
  }
  return 0;
}
