// The run driver: opens the report, writes the banner and runs the analysis,
// turning a fatal stop or a failed write into a non-zero exit status.
#include "run/run_driver.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "data/read_datafile.h"
#include "estimate/confidence_limits.h"
#include "estimate/replicate_estimate.h"
#include "results/record_labels.h"
#include "results/results_files.h"
#include "results/run_results.h"
#include "results/run_summary.h"
#include "run/base/fatal_stop.h"
#include "run/base/input_file.h"
#include "run/initialise.h"
#include "run/parameter_file.h"
#include "run/replicate_report.h"
#include "simulate/self_checks.h"
#include "simulate/simulate_data.h"

namespace qdl {

// Fills the local time with localtime_r and lays it out as the fixed 24-character text; %e pads a
// one-digit day with a blank.
std::string clock_text(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  // strftime returns 0 when the text would not fit in the 64 bytes. Only the line end is returned
  // then, so every result ends in '\n'.
  if (std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local) == 0) return "\n";
  return text;
}

namespace {

// Removes at most one trailing '\n'. It turns the clock text into the start time kept by
// RunResults.
std::string without_line_end(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// One replicate: fresh state, the data, the estimate and its report, then
// either the confidence limits or the convergence bookkeeping.
void run_replicate(AnalysisState& state, FieldDataSummary& field_data, int replicate,
                   const std::string& directory, RandomSource& random, OutputSink& out,
                   RunProgress* progress) {
  const AnalysisParameters& p = state.params;
  ReplicateTables& t = state.tables;
  if (progress != nullptr) progress->entered(replicate, p.required_reps, RunPhase::estimate);
  out.write("\nStarting replicate number %d\n\n", replicate);
  // Without this reset, a simulated replicate, which never reads the data file, would hand the
  // previous replicate's summary to record_replicate.
  field_data = FieldDataSummary{};  // no read yet in this replicate
  // Initialise runs before the data are drawn or read, so each replicate starts from fresh tables
  // and its own starting estimates.
  Initialise(state, random, out);
  if (p.check_programme_accuracy == 'y') {
    simulate_data(state, p.required_dataset_size, random, out);
  } else {
    read_datafile(state, directory, field_data, out);
    // Without a single kept record every set of frequencies fits equally
    // well: the climb would only wander through ties to its pass limits and
    // report its random start as estimates.
    if (t.n_field_records == 0) {
      out.write("no record of QDLdatafile.txt was kept, so there is nothing to analyse\n");
      // run_quorandelith catches the FatalStop, closes the report and returns exit status 1.
      fatal_stop(out);
    }
  }

  out.write("\n\n*************************************************************************\n");
  out.write("About to initiate ML analysis\n\n");
  estimate_replicate(state, out);
  out.write("best ML estimates have been found\n\n");
  report_estimate(state, out);

  // Under the hill-climb check, each replicate only widens the ranges of maxima and estimates; no
  // limits are searched.
  if (p.check_hillclimb == 'y') {
    update_convergence(state, replicate);
  } else {
    if (progress != nullptr) progress->entered(replicate, p.required_reps, RunPhase::limits);
    // The limit search gets a way to write the estimate report again, bound to the same state and
    // sink.
    find_CI_from_maximum(state, out, [&state, &out] { report_estimate(state, out); });
    report_limits(state, out);
  }
  if (p.check_programme_accuracy == 'y') update_accuracy(state, out);
}

}  // namespace

// For example, first 3, last 5 and 10 replicates give "\nreplicates 3 to 5 of 10 were run; ..."
// with the merge hint.
std::string slice_end_line(int first, int last, int replicates) {
  return "\nreplicates " + std::to_string(first) + " to " + std::to_string(last) + " of " +
         std::to_string(replicates) +
         " were run; \"quorandelith merge\" joins the slices and writes the summary\n";
}

void run_analysis(AnalysisState& state, FieldDataSummary& field_data, const std::string& directory,
                  RandomSource& random, RunResults& results, OutputSink& out, RunProgress* progress,
                  const ReplicatePlan& plan) {
  // The parameters are recorded twice, as read and as left by validate_parameters, so the results
  // show both the file's values and those in force.
  read_parameter_file(state, directory, out);
  results.record_parameters_read(state.params);
  validate_parameters(state, out);
  results.record_parameters_in_force(state.params);
  // Zeroed once per run, because update_accuracy adds to it in every replicate.
  state.checks.CI_coverage = HaplotypeTable{};

  const AnalysisParameters& p = state.params;
  int first = 1;
  int last = p.required_reps;
  if (plan.is_slice()) {
    // A slice may not reach past required_reps. For example, required_reps 10 with a slice of 8 to
    // 12 stops the run before any replicate.
    if (plan.last > p.required_reps) {
      out.write("replicates %d to %d cannot be run: the run has %d replicates (required_reps)\n",
                plan.first, plan.last, p.required_reps);
      fatal_stop(out);
    }
    first = plan.first;
    last = plan.last;
    results.record_slice(first, last);
  }
  for (int replicate = first; replicate <= last; ++replicate) {
    results.begin_replicate(state, replicate);
    // A stream built fresh from the run seed and the replicate number does not depend on how many
    // draws earlier replicates used. This lets separate slices draw as one whole run would.
    if (plan.stream_per_replicate) {
      SeededRandom stream = replicate_stream(results.seed(), replicate);
      run_replicate(state, field_data, replicate, directory, stream, out, progress);
    } else {
      run_replicate(state, field_data, replicate, directory, random, out, progress);
    }
    results.record_replicate(state, field_data, replicate);
  }
  // A slice writes no summaries and records no self checks; it ends with the line pointing to the
  // merge.
  if (plan.is_slice()) {
    out.write("%s", slice_end_line(first, last, p.required_reps).c_str());
    return;
  }
  if (p.check_hillclimb == 'y') write_convergence_summary(state, out);
  if (p.check_programme_accuracy == 'y') write_accuracy_summary(state, out);
  results.record_self_checks(state);
}

int run_quorandelith(const RunSetup& setup) {
  SeededRandom random(setup.seed);
  // The console and error streams are not owned, so closing these sinks leaves the streams open.
  OutputSink console(setup.console, false);
  OutputSink errors(setup.errors, false);

  const std::string report_path = path_in(setup.directory, "QDLoutput.txt");
  std::FILE* report = std::fopen(report_path.c_str(), "w");
  if (report == nullptr) {
    // errno is saved at once, because the writes that follow may change it.
    const int reason = errno;
    console.write("WARNING  cannot open file QDLoutput to write data\n");
    console.flush();
    errors.write("quorandelith: cannot create QDLoutput.txt: %s\n", std::strerror(reason));
    // Results files of an earlier run must not pass for this run's.
    RunResults results(setup.seed, without_line_end(clock_text(std::time(nullptr))));
    results.record_end(nullptr, nullptr, RunEnd::report_not_created,
                       std::string("cannot create QDLoutput.txt: ") + std::strerror(reason));
    // The outcome of writing the results files is ignored here; the status is 1 in any case.
    static_cast<void>(write_results_files(results, setup.directory, errors));
    return 1;
  }
  OutputSink out(report, true);

  const std::string started = clock_text(std::time(nullptr));
  RunResults results(setup.seed, without_line_end(started));
  // From the banner on, every report line also reaches results.
  out.set_observer(&results.report_observer());
  console.write("This is Quorandelith version 2.1.0\n");
  console.write("Analysis started  %s \n\n", started.c_str());
  console.flush();
  out.write("This is Quorandelith version 2.1.0\n");
  out.write("Analysis started %s \n\n", started.c_str());

  auto state = std::make_unique<AnalysisState>();
  FieldDataSummary field_data{};
  bool completed = true;
  try {
    run_analysis(*state, field_data, setup.directory, random, results, out, setup.progress,
                 setup.plan);
  } catch (const FatalStop&) {
    completed = false;
  }
  if (setup.progress != nullptr) setup.progress->finished();
  // The report is closed before the end is recorded, so that a failed final flush or close counts
  // as a failed write.
  const bool written = out.close();
  out.set_observer(nullptr);
  // A failed report write is recorded in place of a fatal stop or completion, because the report
  // cannot show either in full.
  if (!written) {
    results.record_end(state.get(), &field_data, RunEnd::report_write_failed,
                       "writing QDLoutput.txt failed; the report is incomplete");
  } else {
    results.record_end(state.get(), &field_data, completed ? RunEnd::completed : RunEnd::fatal_stop,
                       "");
  }
  results.set_labels(read_record_labels(setup.directory, errors));
  const bool saved = write_results_files(results, setup.directory, errors);
  // The exit checks run in order: the report write, then a fatal stop, then the results files.
  // Each failure returns 1, and the summary appears only when all three succeeded.
  if (!written) {
    errors.write("quorandelith: writing QDLoutput.txt failed; the report is incomplete\n");
    return 1;
  }
  if (!completed) {
    errors.write("quorandelith: the run stopped; the reason is at the end of QDLoutput.txt\n");
    return 1;
  }
  if (!saved) return 1;
  if (setup.summary) {
    console.write("%s", run_summary(results, setup.directory).c_str());
    console.flush();
    const std::string warning = ignored_records_warning(results);
    if (!warning.empty()) errors.write("%s", warning.c_str());
  }
  return 0;
}

}  // namespace qdl
