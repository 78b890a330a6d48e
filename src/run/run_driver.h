// The run driver: start-up, the replicate loop and the end of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "results/run_results.h"
#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"
#include "run/base/random_source.h"
#include "run/run_progress.h"

namespace qdl {

// What a run adds to the analysis of the parameter file, from the command
// line; nothing when run without arguments.
struct AnalysisOptions {
  // Fit the Poisson, the negative binomial with dispersal 20 and the
  // negative binomial, and report which the data support.
  bool compare_distributions = false;
  // With the comparison: limits for all three, not only for the
  // distribution_type of the parameter file.
  bool limits_for_all_distributions = false;
};

struct RunSetup {
  std::string directory;  // holds the two input files; receives the report and results
  std::uint32_t seed;     // seeds the run's one random stream
  std::FILE* console;     // banner and start time
  std::FILE* errors;      // one line when the run does not complete
  // Ends a completed run with a summary on the console, and a warning on
  // `errors` when many records were ignored.
  bool summary = false;
  // Told of each replicate's phases; none when nullptr.
  RunProgress* progress = nullptr;
  // What the run adds to the analysis of the parameter file.
  AnalysisOptions options = {};
};

// A whole run. Writes QDLresults.json, QDLestimates.tsv and QDLresults.svg
// beside the report at its end, whether it completed or not. Returns the
// exit status: 0 when the analysis completed and the report and the results
// files were written in full, 1 after a fatal stop, when QDLoutput.txt
// cannot be created, or when writing it or a results file failed.
int run_quorandelith(const RunSetup& setup);

// Everything after the banner: parameters, the replicates and the summaries,
// each recorded in `results` once the report has it. Each read of the data
// file is summarised in `field_data`. `progress`, when not nullptr, is told
// of each replicate's phases. The comparison of distributions, when asked for
// in `options`, follows the limits; it needs a field analysis with
// clonality_known 'n' or 'p' and stops the run otherwise.
void run_analysis(AnalysisState& state, FieldDataSummary& field_data, const std::string& directory,
                  RandomSource& random, RunResults& results, OutputSink& out,
                  RunProgress* progress = nullptr, const AnalysisOptions& options = {});

// The 24-character local time text with its line end, such as
// "Mon Dec  7 12:28:36 2026\n".
std::string clock_text(std::time_t when);

}  // namespace qdl
