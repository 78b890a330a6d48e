// The analysis of a folder holding QDLloci.tsv: the parameters, the calls
// of 1 to 8 loci, the maximum likelihood estimate of the haplotype
// frequencies and the clone distribution, their profile limits, the named
// combinations and what the data say of each haplotype before any fit.
#pragma once

#include <string>
#include <vector>

#include "analysis/loci_report.h"
#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"
#include "results/loci_run_results.h"

namespace qdl {

// What a loci analysis is handed besides its folder's files.
struct LociAnalysisRequest {
  std::string directory;             // holds QDLparameters.txt and QDLloci.tsv
  std::vector<std::string> markers;  // --marker NAME=PATTERN texts, in order
  int threads = 2;                   // the limits' threads; any number gives the same limits
};

// Where the clone distribution's fit starts.
constexpr CloneParameters kLociThetaStart{1.0, 1.0};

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

// What one replicate of a loci run analyses: the parameters in force, the
// classes of the samples' calls, and the combinations whose limits it
// searches; the limits are searched when `limits` is set.
struct LociReplicateRequest {
  const AnalysisParameters& parameters;
  int loci;
  const std::vector<LociClass>& classes;
  int samples;
  const std::vector<LociCombination>& combinations;
  int threads;
  bool limits;
};

// How clonality_known reads: every MOI measured, none, or some.
MoiKnowledge moi_knowledge(char clonality_known);

// The kind of clone distribution distribution_type names.
CloneDistributionKind clone_kind(int distribution_type);

// The clone distribution of a run as the report names it.
LociCloneModel loci_clone_model(const AnalysisParameters& p);

// A replicate holding `estimate` of the data of `request`, with what the
// data say of each haplotype and combination; no limits.
LociReplicateResult loci_replicate_from(const LociReplicateRequest& request, LociEstimate estimate);

// The maximum from the data's support and kLociRandomStarts random starts
// (drawn from `random`) and, when asked, the limits: the analysis of one
// data set, written to `out` as it goes.
LociReplicateResult analyse_loci_replicate(const LociReplicateRequest& request,
                                           RandomSource& random, OutputSink& out);

// The whole analysis, each step written to `out` as it goes and recorded in
// `results`; random starts from `random`. Stops the run (FatalStop) on a
// fault of the input, after saying what it is.
void run_loci_analysis(const LociAnalysisRequest& request, RandomSource& random,
                       LociRunResults& results, OutputSink& out);

}  // namespace qdl
