// The run driver: opens the report, writes the banner and runs the analysis,
// turning a fatal stop or a failed write into a non-zero exit status.
#include "analysis/run_driver.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "analysis/analysis_end.h"
#include "analysis/distribution_comparison_report.h"
#include "analysis/initialise.h"
#include "analysis/loci_run.h"
#include "analysis/replicate_report.h"
#include "core/fatal_stop.h"
#include "core/interruption.h"
#include "core/parameter_rules.h"
#include "core/settings.h"
#include "core/version.h"
#include "data/folder_data_mode.h"
#include "data/parameter_file.h"
#include "data/read_datafile.h"
#include "estimate/compare_distributions.h"
#include "estimate/confidence_limits.h"
#include "estimate/limits_hold_estimates.h"
#include "estimate/replicate_estimate.h"
#include "io/data_file_watch.h"
#include "io/input_file.h"
#include "io/record_labels.h"
#include "io/report_file.h"
#include "io/run_files.h"
#include "io/run_lock.h"
#include "model/log_likelihood.h"
#include "results/results_files.h"
#include "results/run_results.h"
#include "results/run_summary.h"
#include "simulate/self_checks.h"
#include "simulate/simulate_data.h"

namespace qdl {
namespace {

// The banner as the report and the screen have always written it. The
// build refuses it when it no longer names the project's version.
constexpr const char kBanner[] = "This is Quorandelith version 2.1.0\n";

constexpr bool names_version(const char* banner, const char* version) {
  const char prefix[] = "This is Quorandelith version ";
  std::size_t at = 0;
  for (; prefix[at] != '\0'; ++at)
    if (banner[at] != prefix[at]) return false;
  for (std::size_t v = 0; version[v] != '\0'; ++v, ++at)
    if (banner[at] != version[v]) return false;
  return banner[at] == '\n' && banner[at + 1] == '\0';
}
static_assert(names_version(kBanner, kVersion), "the banner names the project's version");

}  // namespace

const char* run_banner() {
  return kBanner;
}

std::string clock_text(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  if (std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local) == 0) return "\n";
  return text;
}

void check_maximum_found(double best_LnL, OutputSink& out) {
  if (std::isfinite(best_LnL) && best_LnL > kImpossibleLnL) return;
  out.write(
      "maximum log likelihood=%g: no frequencies the climb tried give every kept record a "
      "probability above 0, so there are no estimates\n",
      best_LnL);
  fatal_stop(out);
}

namespace {

std::string without_line_end(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The comparison of distributions weighs fits of the clone distribution to
// one data set: it needs that distribution estimated, and field data.
void check_comparison_possible(const Settings& settings, OutputSink& out) {
  if (settings.mode.kind != RunMode::Kind::field) {
    out.write(
        "ERROR --compare-distributions compares distributions on field data, but "
        "QDLparameters.txt asks for a self-check (check_hillclimb or check_programme_accuracy is "
        "y)\n");
    fatal_stop(out);
  }
  if (!settings.fits_clone_distribution()) {
    out.write(
        "ERROR --compare-distributions needs the distribution of clones per infection to be "
        "estimated, but clonality_known is %c: use n, or p to fit it to the measured MOIs\n",
        settings.in_force.clonality_known);
    fatal_stop(out);
  }
}

// One replicate: fresh state, the data, the estimate and its report, then
// either the confidence limits or the convergence bookkeeping, and the
// comparison of distributions when asked for.
void run_replicate(const Settings& settings, AnalysisState& state, FieldDataSummary& field_data,
                   int replicate, const std::string& directory, RandomSource& random,
                   const AnalysisOptions& options,
                   std::optional<DistributionComparison>& comparison, OutputSink& out,
                   RunProgress* progress) {
  const RunMode& mode = settings.mode;
  ReplicateTables& t = state.tables;
  if (progress != nullptr) progress->entered(replicate, mode.replicates, RunPhase::estimate);
  out.write("\nStarting replicate number %d\n\n", replicate);
  field_data = FieldDataSummary{};  // no read yet in this replicate
  Initialise(settings, state.tables, random, out);
  if (mode.kind == RunMode::Kind::accuracy_check) {
    simulate_data(state, settings.required_dataset_size, random, out);
  } else {
    read_datafile(state, directory, field_data, out);
    // Without a single kept record every set of frequencies fits equally
    // well: the climb would only wander through ties to its pass limits and
    // report its random start as estimates.
    if (t.n_field_records == 0) {
      out.write("no record of QDLdatafile.txt was kept, so there is nothing to analyse\n");
      fatal_stop(out);
    }
  }

  out.write("\n\n*************************************************************************\n");
  out.write("About to initiate ML analysis\n\n");
  estimate_replicate(state, out);
  check_maximum_found(t.best_LnL, out);
  out.write("best ML estimates have been found\n\n");
  report_estimate(settings, state, out);

  if (mode.kind == RunMode::Kind::convergence_check) {
    update_convergence(state, replicate);
  } else {
    if (progress != nullptr) progress->entered(replicate, mode.replicates, RunPhase::limits);
    find_CI_from_maximum(state, out,
                         [&settings, &state, &out] { report_estimate(settings, state, out); });
    check_limits_hold_estimates(state, out);
    report_limits(settings, state, out);
  }
  if (options.compare_distributions) {
    comparison = compare_distributions(state, options.limits_for_all_distributions, out);
    write_distribution_comparison(state, *comparison, out);
  }
  if (mode.kind == RunMode::Kind::accuracy_check) update_accuracy(state, out);
}

// A run that reads its data file again for each replicate must read the
// same data each time: replicates of two data sets would pass for one run.
void check_data_file_unchanged(const std::optional<FileIdentity>& at_start,
                               const std::string& directory, int replicate, OutputSink& out) {
  if (!at_start) return;
  const auto now = file_identity(path_in(directory, "QDLdatafile.txt"));
  if (now && *now == *at_start) return;
  out.write(
      "QDLdatafile.txt changed while the run was working (noticed after replicate %d): its "
      "replicates would analyse two different data sets, so the run stops\n",
      replicate);
  fatal_stop(out);
}

// A stop the parameter file made certain, said in its own terms: the
// report ends as the simulation stops, which does not name the parameter.
void say_parameter_fault(const RunResults& results, OutputSink& errors) {
  const auto& p = results.parameters_in_force();
  if (!p || p->check_programme_accuracy != 'y' ||
      max_clones_hold_simulated_hosts(p->max_clones, p->simulation_transmission_intensity) ||
      results.stop_line().find("number of clones not found") == std::string::npos)
    return;
  errors.write(
      "quorandelith: max_clones is %d in QDLparameters.txt, but an accuracy check at "
      "simulation_transmission_intensity %c draws hosts of up to %d clones: give max_clones %d or "
      "more\n",
      p->max_clones, p->simulation_transmission_intensity,
      most_simulated_clones(p->simulation_transmission_intensity),
      most_simulated_clones(p->simulation_transmission_intensity));
}

}  // namespace

std::string slice_end_line(int first, int last, int replicates) {
  return "\nreplicates " + std::to_string(first) + " to " + std::to_string(last) + " of " +
         std::to_string(replicates) +
         " were run; \"quorandelith merge\" joins the slices and writes the summary\n";
}

void run_analysis(AnalysisState& state, FieldDataSummary& field_data, const std::string& directory,
                  RandomSource& random, RunResults& results, OutputSink& out, RunProgress* progress,
                  const ReplicatePlan& plan, const AnalysisOptions& options) {
  if (options.compare_distributions) results.expect_distribution_comparison();
  const AnalysisParameters read = read_parameter_file(directory, out);
  results.record_parameters_read(read);
  const Settings settings = make_settings(read, validate_parameters(read, out));
  results.record_parameters_in_force(settings.in_force);
  // The estimate, the limits, the checks and the results still read the
  // parameters in force from the state.
  state.params = settings.in_force;
  if (options.compare_distributions) check_comparison_possible(settings, out);
  state.checks.CI_coverage = HaplotypeTable{};

  const RunMode& mode = settings.mode;
  int first = 1;
  int last = mode.replicates;
  if (plan.is_slice()) {
    if (plan.last > mode.replicates) {
      out.write("replicates %d to %d cannot be run: the run has %d replicates (required_reps)\n",
                plan.first, plan.last, mode.replicates);
      fatal_stop(out);
    }
    first = plan.first;
    last = plan.last;
    results.record_slice(first, last);
  }
  std::optional<FileIdentity> data_file_at_start;
  if (mode.kind != RunMode::Kind::accuracy_check)
    data_file_at_start = file_identity(path_in(directory, "QDLdatafile.txt"));
  for (int replicate = first; replicate <= last; ++replicate) {
    stop_if_interrupted();
    results.begin_replicate(state, replicate);
    std::optional<DistributionComparison> comparison;
    if (plan.stream_per_replicate) {
      SeededRandom stream = replicate_stream(results.seed(), replicate);
      run_replicate(settings, state, field_data, replicate, directory, stream, options, comparison,
                    out, progress);
    } else {
      run_replicate(settings, state, field_data, replicate, directory, random, options, comparison,
                    out, progress);
    }
    check_data_file_unchanged(data_file_at_start, directory, replicate, out);
    results.record_replicate(state, field_data, replicate);
    if (comparison) results.record_distribution_comparison(*comparison);
    if (replicate == last) break;  // `last` may be the largest int: never step past it
  }
  if (plan.is_slice()) {
    out.write("%s", slice_end_line(first, last, mode.replicates).c_str());
    return;
  }
  if (mode.kind == RunMode::Kind::convergence_check) write_convergence_summary(state, out);
  if (mode.kind == RunMode::Kind::accuracy_check) write_accuracy_summary(state, out);
  results.record_self_checks(state);
}

namespace {

// The folder that receives the report and the results files.
const std::string& results_folder(const RunSetup& setup) {
  return setup.out_directory.empty() ? setup.directory : setup.out_directory;
}

// The end of a run that could not create its report: the console warning,
// the reason on standard error, and results files that say so.
int stop_without_report(const RunSetup& setup, const std::string& reason, bool keeps_results,
                        OutputSink& console, OutputSink& errors) {
  console.write("WARNING  cannot open file QDLoutput to write data\n");
  console.flush();
  errors.write("quorandelith: cannot create QDLoutput.txt: %s\n", reason.c_str());
  if (!keeps_results) return 1;
  RunResults results(setup.seed, without_line_end(clock_text(std::time(nullptr))));
  results.record_end(nullptr, nullptr, RunEnd::report_not_created,
                     std::string("cannot create QDLoutput.txt: ") + reason);
  static_cast<void>(write_results_files(results, results_folder(setup), errors));
  return 1;
}

// How a message names the folder of a run.
std::string folder_name(const std::string& directory) {
  return directory.empty() || directory == "." ? "the working folder" : directory;
}

// What an earlier run left is replaced, before anything else is written,
// by results that say a run is under way and has not completed.
void mark_earlier_results_stale(const RunSetup& setup) {
  RunResults running(setup.seed, without_line_end(clock_text(std::time(nullptr))));
  running.record_end(nullptr, nullptr, RunEnd::running,
                     "a run began in this folder and has not ended; if none is working here now, "
                     "it was killed or could not write its results");
  mark_results_stale(running, results_folder(setup));
}

}  // namespace

int run_quorandelith(const RunSetup& setup) {
  OutputSink console(setup.console, false);
  OutputSink errors(setup.errors, false);

  // Held to the end of the run; a second run in the folder stops here.
  const std::string& out_folder = results_folder(setup);
  const FolderLock lock(out_folder);
  if (lock.held_elsewhere()) {
    say_folder_taken(errors, "", out_folder);
    return 1;
  }

  // Decided once: a folder without a parameter file has nothing to analyse,
  // and a run there leaves no results files, old or new.
  const bool keeps_results = !parameter_file_missing(setup.directory);
  if (!keeps_results && setup.refuse_folder_without_parameters) {
    errors.write("quorandelith: there is no QDLparameters.txt in %s; nothing was analysed\n",
                 folder_name(setup.directory).c_str());
    return 1;
  }

  if (keeps_results) {
    const DataModeChoice choice = folder_data_mode(setup.directory, setup.folder_named);
    if (choice.mode == DataMode::refused) {
      errors.write("quorandelith: %s", choice.refusal.c_str());
      return 1;
    }
    if (choice.mode == DataMode::loci) return run_loci_quorandelith(setup, console, errors);
    if (!setup.markers.empty()) {
      errors.write(
          "quorandelith: --marker names combinations of loci, but %s holds no QDLloci.tsv; "
          "the three-codon analysis gives every haplotype's limits without it\n",
          folder_name(setup.directory).c_str());
      return 1;
    }
  }

  SeededRandom random(setup.seed);
  if (keeps_results)
    mark_earlier_results_stale(setup);
  else
    remove_results_files(out_folder);
  std::string reason;
  std::FILE* report = create_report(path_in(out_folder, kReportFile), reason);
  if (report == nullptr) return stop_without_report(setup, reason, keeps_results, console, errors);
  OutputSink out(report, true);

  const std::string started = clock_text(std::time(nullptr));
  RunResults results(setup.seed, without_line_end(started));
  out.set_observer(&results.report_observer());
  console.write("%s", kBanner);
  console.write("Analysis started  %s \n\n", started.c_str());
  console.flush();
  out.write("%s", kBanner);
  out.write("Analysis started %s \n\n", started.c_str());

  auto state = std::make_unique<AnalysisState>();
  FieldDataSummary field_data{};
  const AnalysisEnd end = run_to_its_end(
      [&] {
        run_analysis(*state, field_data, setup.directory, random, results, out, setup.progress,
                     setup.plan, setup.options);
      },
      out);
  const bool completed = end.completed;
  const int interrupted_by = end.interrupted_by;
  if (setup.progress != nullptr) setup.progress->finished();
  const bool written = out.close();
  out.set_observer(nullptr);
  if (!written) {
    results.record_end(state.get(), &field_data, RunEnd::report_write_failed,
                       "writing QDLoutput.txt failed; the report is incomplete");
  } else if (interrupted_by != 0) {
    results.record_end(state.get(), &field_data, RunEnd::interrupted,
                       std::string("interrupted by ") + signal_name(interrupted_by) +
                           " before the analysis completed");
  } else {
    results.record_end(state.get(), &field_data, completed ? RunEnd::completed : RunEnd::fatal_stop,
                       "");
  }
  results.set_labels(read_record_labels(setup.directory, errors));
  const bool saved = !keeps_results || write_results_files(results, out_folder, errors);
  if (const int status = interrupted_or_unwritten(end, written, errors); status != 0) return status;
  if (!completed && !keeps_results) {
    errors.write("quorandelith: there is no QDLparameters.txt in %s; QDLoutput.txt says so\n",
                 folder_name(setup.directory).c_str());
    return 1;
  }
  if (!completed) {
    errors.write("quorandelith: the run stopped; the reason is at the end of QDLoutput.txt%s\n",
                 results.stop_paragraph().empty() && results.stop_line().empty() ? "" : ":");
    for (const std::string& line : stop_reason(results.stop_paragraph(), results.stop_line()))
      errors.write("  %s\n", line.c_str());
    if (setup.summary) say_parameter_fault(results, errors);
    return 1;
  }
  if (!saved) return 1;
  if (setup.summary) {
    console.write("%s", run_summary(results, out_folder).c_str());
    console.flush();
    const std::string warning = ignored_records_warning(results);
    if (!warning.empty()) errors.write("%s", warning.c_str());
  }
  return 0;
}

}  // namespace qdl
