// The analysis of a folder holding QDLloci.tsv: the parameters, the calls
// of 1 to 8 loci, the maximum likelihood estimate of the haplotype
// frequencies and the clone distribution, their profile limits, the named
// combinations and what the data say of each haplotype before any fit.
#pragma once

#include <string>
#include <vector>

#include "core/output_sink.h"
#include "core/random_source.h"
#include "model/loci_observations.h"
#include "results/loci_run_results.h"

namespace qdl {

// What a loci analysis is handed besides its folder's files.
struct LociAnalysisRequest {
  std::string directory;             // holds QDLparameters.txt and QDLloci.tsv
  std::vector<std::string> markers;  // --marker NAME=PATTERN texts, in order
  int threads = 2;                   // the limits' threads; any number gives the same limits
};

// Random starts of the maximum besides the start from the data's support.
constexpr int kLociRandomStarts = 4;

// What each haplotype's support is in `classes`: the samples consistent
// with it (their pure calls agree with it) and the samples that must hold
// it (called pure at every locus).
std::vector<LociHaplotypeSupport> haplotype_support(int loci,
                                                    const std::vector<LociClass>& classes);

// The samples of `classes` carrying the combination `pattern` (one
// character a locus: 1, 0 or *): `tested` are called at every locus the
// pattern fixes; of them, `possible` may hold a clone of it (no pure call
// at a fixed locus contradicts it) and `definite` must (besides that, at
// most one fixed locus is mixed, so no phase is in doubt).
LociCarriers combination_carriers(int loci, const std::vector<LociClass>& classes,
                                  const std::string& pattern);

// Whether no sample has a pure call at any locus: then the data cannot
// identify the frequencies.
bool every_call_mixed(int loci, const std::vector<LociClass>& classes);

// The whole analysis, each step written to `out` as it goes and recorded in
// `results`; random starts from `random`. Stops the run (FatalStop) on a
// fault of the input, after saying what it is.
void run_loci_analysis(const LociAnalysisRequest& request, RandomSource& random,
                       LociRunResults& results, OutputSink& out);

}  // namespace qdl
