// Running the analysis of loci from start to end.
#include "analysis/loci_run.h"

#include <ctime>

#include "analysis/analysis_end.h"
#include "analysis/loci_analysis.h"
#include "core/fatal_stop.h"
#include "core/interruption.h"
#include "io/input_file.h"
#include "io/report_file.h"
#include "io/run_files.h"
#include "results/loci_results_files.h"
#include "results/loci_run_results.h"
#include "results/report_watch.h"

namespace qdl {
namespace {

std::string loci_clock_text() {
  // The text from clock_text is stripped of its final newline for the results files. The report
  // and the screen use it unstripped.
  std::string text = clock_text(std::time(nullptr));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

const std::string& loci_results_folder(const RunSetup& setup) {
  // Results go to the output folder when one was given, and otherwise to the data folder.
  return setup.out_directory.empty() ? setup.directory : setup.out_directory;
}

// The summary a completed run ends with on the screen.
void write_loci_summary(const LociRunResults& results, const std::string& folder,
                        OutputSink& console) {
  // The number of kept samples is taken from the first replicate. When there is none, the line
  // omits the sample count.
  const int kept = results.replicates.empty() ? 0 : results.replicates.front().samples;
  console.write("\nthe analysis of %d loci completed", static_cast<int>(results.loci.size()));
  if (!results.replicates.empty()) console.write(", %d samples analysed", kept);
  console.write("; the report is QDLoutput.txt in %s\n",
                folder.empty() || folder == "." ? "the working folder" : folder.c_str());
  for (const std::string& warning : results.warnings) {
    // A leading "WARNING " of 8 characters is dropped, so the screen shows "WARNING: text" rather
    // than the word twice.
    const std::string text = warning.compare(0, 8, "WARNING ") == 0 ? warning.substr(8) : warning;
    console.write("WARNING: %s\n", text.c_str());
  }
  console.flush();
}

}  // namespace

int run_loci_quorandelith(const RunSetup& setup, OutputSink& console, OutputSink& errors) {
  // What the analysis of loci does not do yet is refused before anything
  // is written, rather than left undone without a word.
  if (setup.options.compare_distributions || setup.plan.is_slice()) {
    errors.write("quorandelith: %s is not available yet for a folder holding QDLloci.tsv\n",
                 setup.options.compare_distributions ? "--compare-distributions" : "--replicates");
    return 1;
  }
  const std::string& folder = loci_results_folder(setup);
  LociRunResults running;
  running.seed = setup.seed;
  running.started = loci_clock_text();
  running.end = RunEnd::running;
  running.stop_line =
      "a run began in this folder and has not ended; if none is working here now, it was killed "
      "or could not write its results";
  // Earlier results are marked as from a running run before the report is opened. If this process
  // dies at any later point, the folder says a run began and did not end.
  mark_loci_results_stale(running, folder);

  LociRunResults results;
  results.seed = setup.seed;
  std::string reason;
  std::FILE* report = create_report(path_in(folder, kReportFile), reason);
  // A report that cannot be created still gets results files recording why. Their success is
  // ignored because the status is 1 either way.
  if (report == nullptr) {
    console.write("WARNING  cannot open file QDLoutput to write data\n");
    console.flush();
    errors.write("quorandelith: cannot create QDLoutput.txt: %s\n", reason.c_str());
    results.started = running.started;
    results.end = RunEnd::report_not_created;
    results.stop_line = "cannot create QDLoutput.txt: " + reason;
    static_cast<void>(write_loci_results_files(results, folder, errors));
    return 1;
  }
  OutputSink out(report, true);
  ReportWatch watch;
  // The watch sees every write to the report. Its last paragraph is what becomes the stop line
  // after a fatal stop.
  out.set_observer(&watch);
  const std::string started = clock_text(std::time(nullptr));
  results.started = loci_clock_text();
  console.write("%s", run_banner());
  console.write("Analysis started  %s \n\n", started.c_str());
  console.flush();
  out.write("%s", run_banner());
  out.write("Analysis started %s \n\n", started.c_str());

  const LociAnalysisRequest request{setup.directory, setup.markers, 2};
  // The analysis draws from replicate stream 1 of the seed.
  SeededRandom random = replicate_stream(setup.seed, 1);
  // run_to_its_end runs the analysis and reports whether it completed and which signal, if any,
  // interrupted it.
  const AnalysisEnd end =
      run_to_its_end([&] { run_loci_analysis(request, random, results, out); }, out);
  const bool completed = end.completed;
  const int interrupted_by = end.interrupted_by;
  if (setup.progress != nullptr) setup.progress->finished();
  // The last paragraph is taken before closing, while the watch is still attached.
  const std::vector<std::string> paragraph = watch.last_paragraph();
  const bool written = out.close();
  out.set_observer(nullptr);
  // A failed write takes precedence over an interruption, and an interruption over a fatal stop.
  // The stop line keeps the last non-empty line of the report's final paragraph.
  if (!written) {
    results.end = RunEnd::report_write_failed;
    results.stop_line = "writing QDLoutput.txt failed; the report is incomplete";
  } else if (interrupted_by != 0) {
    results.end = RunEnd::interrupted;
    results.stop_line = std::string("interrupted by ") + signal_name(interrupted_by) +
                        " before the analysis completed";
  } else if (!completed) {
    results.end = RunEnd::fatal_stop;
    for (const std::string& line : paragraph)
      if (!line.empty()) results.stop_line = line;
  }
  // The results files are written in every outcome before the exit status is chosen, so they
  // record even a stopped run.
  const bool saved = write_loci_results_files(results, folder, errors);
  // A nonzero status here covers an interruption or a report that could not be written. Each
  // returns before the fatal-stop message below.
  if (const int status = interrupted_or_unwritten(end, written, errors); status != 0) return status;
  if (!completed) {
    errors.write("quorandelith: the run stopped; the reason is at the end of QDLoutput.txt%s\n",
                 results.stop_line.empty() ? "" : ":");
    if (!results.stop_line.empty()) errors.write("  %s\n", results.stop_line.c_str());
    return 1;
  }
  // A completed analysis whose results files could not be saved still exits with 1.
  if (!saved) return 1;
  if (setup.summary) write_loci_summary(results, folder, console);
  return 0;
}

}  // namespace qdl
