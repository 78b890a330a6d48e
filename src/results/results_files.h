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

// Writes QDLresults.json, QDLestimates.tsv and QDLresults.svg, and
// QDLmodels.tsv when the comparison of distributions was asked for; tries
// them all. Returns false when any could not be written.
[[nodiscard]] bool write_results_files(const RunResults& results, const std::string& directory,
                                       OutputSink& errors);

}  // namespace qdl
