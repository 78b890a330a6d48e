// What an analysis over 1 to 8 loci found: the loci and records read, and
// for each replicate the maximum with its certificate, the limits, the named
// combinations and the diagnostics. The loci analysis fills it as it goes;
// the report is written by the analysis, the results files from this alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "data/loci_data_file.h"
#include "estimate/loci_estimates.h"
#include "results/run_results.h"

namespace qdl {

// A named set of haplotypes: one character a locus, in locus order, 1 the
// mutant, 0 the wildtype, '*' either.
struct LociCombination {
  std::string name;
  std::string pattern;
};

// Samples carrying a combination: `definite` samples must hold a clone of
// it, `possible` may, of `tested` samples with a call at every locus it fixes.
struct LociCarriers {
  int definite = 0;
  int possible = 0;
  int tested = 0;
};

// What the data say of one haplotype, before any fit.
struct LociHaplotypeSupport {
  int consistent = 0;   // samples that could hold a clone of it
  int unambiguous = 0;  // samples that must hold a clone of it
};

struct LociReplicateResult {
  int number = 1;
  bool simulated = false;
  int samples = 0;  // samples analysed
  LociEstimate estimate;
  double ln_multinomial_coeff = 0.0;
  std::vector<char> supported;                   // 2^L: a sample is consistent with it
  std::vector<LociHaplotypeSupport> support;     // 2^L
  LociLimits limits;                             // null intervals where not searched
  std::optional<LociInterval> conditional_mean;  // mean clones per infected host
  std::vector<LociCarriers> carriers;            // one a combination
  std::vector<double> true_frequencies;          // 2^L, when simulated
  std::optional<CloneParameters> true_clones;    // when simulated
  double smallest_information_eigenvalue = 0.0;
  std::vector<int> weakest_haplotypes;  // leading entries of its eigenvector
  double seconds = 0.0;
};

// The accuracy check over its replicates: what each simulated data set was
// drawn from and, per haplotype, how many replicates' limits held its true
// frequency.
struct LociAccuracyCheck {
  std::string source;                          // where the truth came from, as the report says
  std::vector<double> true_frequencies;        // 2^L
  std::optional<CloneParameters> true_clones;  // none when drawn from fixed shares
  bool negative_binomial = false;              // true_clones' dispersal is used
  std::string clone_distribution;              // how the report names what the clones follow
  int replicates = 0;
  std::vector<int> held;  // 2^L
};

// The convergence check: the spread of the maxima reached from random
// starts on the folder's data, and of each estimate.
struct LociConvergenceCheck {
  int replicates = 0;
  double largest_log_likelihood = 0.0;
  double lowest_log_likelihood = 0.0;
  std::vector<double> lowest_estimate;   // 2^L
  std::vector<double> highest_estimate;  // 2^L
  CloneParameters lowest_clones;
  CloneParameters highest_clones;
};

struct LociRunResults {
  std::uint32_t seed = 0;
  std::string started;
  std::optional<AnalysisParameters> parameters_read;
  std::optional<AnalysisParameters> parameters_in_force;
  std::vector<LocusColumn> loci;
  std::vector<LociRecord> records;  // every data record read, with its fate
  std::vector<LociCombination> combinations;
  std::vector<LociReplicateResult> replicates;
  std::optional<LociAccuracyCheck> accuracy;
  std::optional<LociConvergenceCheck> convergence;
  std::vector<std::string> warnings;  // each once, as the screen and report give them
  RunEnd end = RunEnd::completed;
  std::string stop_line;  // for a run that did not complete
};

}  // namespace qdl
