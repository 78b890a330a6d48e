// The names of the files a run writes in its folder, and of those batch
// writes in its own: one list, so that whatever clears old results before
// new ones are written clears every one of them.
#pragma once

namespace qdl {

// The report of a run.
inline constexpr const char* kReportFile = "QDLoutput.txt";

// Every results file a run may leave beside its report, QDLresults.json
// first, the one that says how the run ended. The list also names the
// marker and per-sample tables that analyses of more than three markers
// write: removing a name this run never writes costs nothing, while a file
// left from another analysis would pass for this run's.
inline constexpr const char* kResultsFiles[] = {"QDLresults.json", "QDLestimates.tsv",
                                                "QDLresults.svg",  "QDLmodels.tsv",
                                                "QDLmarkers.tsv",  "QDLsamples.tsv"};

// What batch writes in its --out folder.
inline constexpr const char* kSitesFiles[] = {"sites.tsv", "sites.svg"};

}  // namespace qdl
