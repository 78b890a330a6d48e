// Writing the results files beside the report: each to a temporary name in
// the same directory, then renamed into place.
#pragma once

#include <string>
#include <vector>

#include "core/output_sink.h"
#include "io/replace_file.h"
#include "results/run_results.h"

namespace qdl {

// At the start of a run, before the report is created: the results files
// of an earlier run must not pass for this run's, whatever becomes of it.
// Removes the temporary files a run killed between writing and renaming
// left, replaces QDLresults.json by `running` (a run that has not ended:
// "completed" false, stop reason "running"), or removes it when that cannot
// be written (a full disk, say), and removes every other results file
// (kResultsFiles). Says nothing: what cannot be done here
// fails again, and is said, when the run writes its results.
void mark_results_stale(const RunResults& running, const std::string& directory);

// What mark_results_stale does, with `running_json` the text put in place
// of QDLresults.json: for any kind of run.
void replace_results_by_running(const std::string& running_json, const std::string& directory);

// Removes every results file a run may write, and the temporaries a killed
// run left, writing none: for a run that ends before it has results.
void remove_results_files(const std::string& directory);

// Writes QDLresults.json, QDLestimates.tsv and QDLresults.svg, and
// QDLmodels.tsv when the comparison of distributions was asked for; tries
// them all, and removes every other results file an earlier run may have
// left. Returns false when any could not be written.
[[nodiscard]] bool write_results_files(const RunResults& results, const std::string& directory,
                                       OutputSink& errors);

// Removes every results file (kResultsFiles) not named in `written`: an
// earlier run's file that this run did not write.
void remove_results_not_written(const std::vector<std::string>& written,
                                const std::string& directory);

}  // namespace qdl
