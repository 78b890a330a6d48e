// The run driver: start-up, the replicate loop and the end of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "analysis/run_progress.h"
#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "results/run_results.h"

namespace qdl {

// How a run draws its random numbers and which replicates it runs.
struct ReplicatePlan {
  // Each replicate draws from its own stream, replicate_stream(seed,
  // replicate); otherwise the whole run draws from one stream.
  bool stream_per_replicate = false;
  // A slice runs replicates first..last only and writes no summary; 0 for
  // both runs every replicate.
  int first = 0;
  int last = 0;
  bool is_slice() const { return first > 0; }
};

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
  std::uint32_t seed;     // seeds the run's random streams
  std::FILE* console;     // banner and start time
  std::FILE* errors;      // one line when the run does not complete
  // Ends a completed run with a summary on the console, and a warning on
  // `errors` when many records were ignored.
  bool summary = false;
  // Told of each replicate's phases; none when nullptr.
  RunProgress* progress = nullptr;
  ReplicatePlan plan{};  // by default one stream and every replicate
  // What the run adds to the analysis of the parameter file.
  AnalysisOptions options = {};
  // A folder with no QDLparameters.txt is refused with one line on `errors`
  // and nothing is written. Otherwise such a run writes QDLoutput.txt, which
  // ends saying the file cannot be opened, and no results file.
  bool refuse_folder_without_parameters = false;
  // Receives the report and the results files in place of `directory`,
  // which the run then only reads; `directory` when empty.
  std::string out_directory{};
  // The folder was named on the command line (`run`, and each folder of
  // `batch`): only then may a folder holding QDLloci.tsv be analysed as
  // loci. The program run without arguments never is.
  bool folder_named = false;
  // --marker NAME=PATTERN texts of the analysis of loci, in order.
  std::vector<std::string> markers{};
};

// The banner that opens every report and the screen of a run, with its line
// end.
const char* run_banner();

// The line that ends the report of a slice in place of the summaries.
std::string slice_end_line(int first, int last, int replicates);

// A whole run. Holds the lock of the folder that receives the report for the run (a second run in
// the folder refuses at once and writes nothing), marks the results files of an earlier run stale,
// and writes QDLresults.json, QDLestimates.tsv and QDLresults.svg beside the report at its end,
// whether it completed or not. In a folder without QDLparameters.txt it writes the report alone
// (and removes an earlier run's results files), or, when the setup asks, refuses. Returns the exit
// status: 0 when the analysis completed and the report and the results files were written in full;
// 128 + the signal number when SIGINT, SIGTERM or SIGHUP interrupted it (the report's last line
// says so); 1 when another run holds the folder, after a fatal stop, when the parameter file is
// missing, when QDLoutput.txt cannot be created (or is a symbolic link), or when writing it or a
// results file failed.
int run_quorandelith(const RunSetup& setup);

// Everything after the banner: parameters, the replicates and the summaries,
// each recorded in `results` once the report has it. Each read of the data
// file is summarised in `field_data`. `progress`, when not nullptr, is told
// of each replicate's phases. `random` is the run's one stream unless `plan`
// gives each replicate its own, seeded from results.seed(). The comparison of
// distributions, when asked for in `options`, follows the limits; it needs a
// field analysis with clonality_known 'n' or 'p' and stops the run otherwise.
void run_analysis(AnalysisState& state, FieldDataSummary& field_data, const std::string& directory,
                  RandomSource& random, RunResults& results, OutputSink& out,
                  RunProgress* progress = nullptr, const ReplicatePlan& plan = {},
                  const AnalysisOptions& options = {});

// A climb all of whose evaluations met an impossible genotype (or failed
// otherwise) ends at -1e30, where it began: its frequencies are no
// estimate, and the run must not report them as one. Stops the run, with a
// line saying so, unless `best_LnL` is finite and above -1e30.
void check_maximum_found(double best_LnL, OutputSink& out);

// The 24-character local time text with its line end, such as
// "Mon Dec  7 12:28:36 2026\n".
std::string clock_text(std::time_t when);

}  // namespace qdl
