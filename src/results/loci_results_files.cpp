// The results files of an analysis over L loci: each written whole under a
// temporary name and renamed, every failure said, every other results file
// of an earlier run removed.
#include "results/loci_results_files.h"

#include <vector>

#include "io/replace_file.h"
#include "results/loci_results_json.h"
#include "results/loci_results_svg.h"
#include "results/loci_results_tsv.h"
#include "results/results_files.h"

namespace qdl {

void mark_loci_results_stale(const LociRunResults& running, const std::string& directory) {
  // What stands for a run under way never says that a run completed.
  LociRunResults under_way = running;
  under_way.end = RunEnd::running;
  replace_results_by_running(loci_results_json(under_way), directory);
}

bool write_loci_results_files(const LociRunResults& results, const std::string& directory,
                              OutputSink& errors) {
  const bool json = replace_file(directory, "QDLresults.json", loci_results_json(results), errors);
  const bool estimates =
      replace_file(directory, "QDLestimates.tsv", loci_estimates_tsv(results), errors);
  const bool markers = replace_file(directory, "QDLmarkers.tsv", loci_markers_tsv(results), errors);
  const bool svg = replace_file(directory, "QDLresults.svg", loci_results_svg(results), errors);
  remove_results_not_written(
      {"QDLresults.json", "QDLestimates.tsv", "QDLmarkers.tsv", "QDLresults.svg"}, directory);
  return json && estimates && markers && svg;
}

}  // namespace qdl
