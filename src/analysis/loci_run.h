// A whole run of the analysis of loci: the report, the results files and
// the exit status, as run_quorandelith gives them for the three-codon
// analysis.
#pragma once

#include "analysis/run_driver.h"
#include "core/output_sink.h"

namespace qdl {

// The run of `setup`'s folder, whose QDLloci.tsv the mode choice has sent
// here; the caller holds the folder's lock. Marks earlier results stale,
// writes QDLoutput.txt as the analysis goes and the results files at its
// end, whether it completed or not. Returns 0 when the analysis completed
// and every file was written; 128 + the signal number when interrupted; 1
// after a fatal stop or when a file could not be written.
int run_loci_quorandelith(const RunSetup& setup, OutputSink& console, OutputSink& errors);

}  // namespace qdl
