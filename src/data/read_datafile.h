// QDLdatafile.txt: reading, checking and recoding the field records.
#pragma once

#include <string>

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "data/field_data_summary.h"

namespace qdl {

// Reads QDLdatafile.txt in `directory` afresh, writing the commentary of
// every record, counts each kept record into observed and the direct-count
// tallies and every record into the prevalence tallies, then writes the
// observation summary and the direct-count and prevalence reports. Keeps the
// fate of each record, the estimates and the prevalence counts in `summary`
// (emptied first) for the results files. Stops the run when the file cannot
// be read or on a failed guard.
void read_datafile(AnalysisState& state, const std::string& directory, FieldDataSummary& summary,
                   OutputSink& out);

}  // namespace qdl
