// Writing the results files beside the report: each to a temporary name in
// the same directory, then renamed into place.
#pragma once

#include <string>

#include "results/run_results.h"
#include "run/base/output_sink.h"

namespace qdl {

// Replaces `name` in `directory` by a file holding `text`, written to a
// temporary name there and renamed, so a reader sees the old file or the
// whole new one. A name that is a directory or a symbolic link to nothing,
// or any failure, is said on `errors`; no temporary file is left. Returns
// false on failure.
[[nodiscard]] bool replace_file(const std::string& directory, const std::string& name,
                                const std::string& text, OutputSink& errors);

// At the start of a run, before the report is created: the results files
// of an earlier run must not pass for this run's, whatever becomes of it.
// Removes the temporary files a run killed between writing and renaming
// left, replaces QDLresults.json by `running` (a run that has not ended:
// "completed" false, stop reason "running"), or removes it when that cannot
// be written (a full disk, say), and removes QDLestimates.tsv and
// QDLresults.svg. Says nothing: what cannot be done here fails again, and is
// said, when the run writes its results.
void mark_results_stale(const RunResults& running, const std::string& directory);

// Writes QDLresults.json, QDLestimates.tsv and QDLresults.svg, and
// QDLmodels.tsv when the comparison of distributions was asked for; tries
// them all. Returns false when any could not be written.
[[nodiscard]] bool write_results_files(const RunResults& results, const std::string& directory,
                                       OutputSink& errors);

}  // namespace qdl
