// The results files of an analysis over 1 to 8 loci: QDLresults.json,
// QDLestimates.tsv, QDLmarkers.tsv and QDLresults.svg, each written whole
// and renamed over the old one, as the three-codon analysis writes its own.
#pragma once

#include <string>

#include "core/output_sink.h"
#include "results/loci_run_results.h"

namespace qdl {

// Before the analysis starts: QDLresults.json says the run is under way
// (`running` with its end taken as running, whatever it holds) and every
// other results file of an earlier run is removed, so that none passes for
// this run's.
void mark_loci_results_stale(const LociRunResults& running, const std::string& directory);

// Writes every results file of `results`, removing the results files it does
// not write. Says each failure on `errors`; false when any file failed.
[[nodiscard]] bool write_loci_results_files(const LociRunResults& results,
                                            const std::string& directory, OutputSink& errors);

}  // namespace qdl
