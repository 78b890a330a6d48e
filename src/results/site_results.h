// The results of many sites side by side: each folder's QDLresults.json read
// back, and the table and figure that compare them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "results/run_results.h"

namespace qdl {

// A (lower limit, estimate, upper limit) triple; limits absent when the run
// did not search them.
struct SiteEstimate {
  double estimate;
  std::optional<double> lower;
  std::optional<double> upper;
};

// One folder of a batch, as its QDLresults.json tells it.
struct SiteResult {
  std::string folder;
  bool completed = false;
  std::string stop;                      // why the run did not complete
  std::vector<std::string> stop_reason;  // the lines of the report that say why
  std::string mode;                      // field, convergence_check or accuracy_check
  std::optional<int> samples_kept;       // records of the data file kept
  // The MOI model: clonality_known as the parameter file gave it ('y',
  // 'p' or 'n'), and the distribution of clones fitted when it is not 'y'
  // (its results-file key); none when the file was not read.
  std::optional<char> clonality_known;
  std::optional<std::string> distribution;
  // Estimates of a field analysis, in haplotype order; none outside the model.
  std::array<std::optional<SiteEstimate>, 8> haplotypes;
  // The markers at which each haplotype carries the mutant, by the names
  // the import gave them; empty where the folder has no names.
  std::array<std::string, 8> markers;
  std::optional<SiteEstimate> mean_clones;  // per infected host, when fitted
};

// Reads `json` (the text of a QDLresults.json) into `site`. False, with
// the reason in site.stop, when the text is not such a file.
bool read_site_results(const std::string& json, SiteResult& site);

// sites.tsv: one row per folder, in the order given.
std::string sites_tsv(const std::vector<SiteResult>& sites);

// sites.svg: one panel per haplotype estimated anywhere, each site's
// estimate with its limits.
std::string sites_svg(const std::vector<SiteResult>& sites);

}  // namespace qdl
