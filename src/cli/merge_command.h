// `quorandelith merge`: joins the slices of an accuracy or a convergence
// check into the results of the whole run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qdl {

struct MergeOptions {
  std::vector<std::string> parts;  // the folders the slices ran in
  std::string out;                 // receives the joined report and results files
};

// Reads every part, refuses parts that are not the slices of one run, and
// writes QDLoutput.txt, QDLresults.json, QDLestimates.tsv and QDLresults.svg
// to options.out as the whole run with the same seed writes them. Returns
// 0, or 1 after a refusal or a failed write (said on `errors`; nothing is
// written after a refusal).
int merge_parts(const MergeOptions& options, std::FILE* errors);

}  // namespace qdl
