// The shared analysis state: run parameters, the per-replicate tables that
// Initialise resets, and the self-check bookkeeping that outlives a replicate.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace qdl {

// Sizes of the fixed tables.
constexpr int kMaxClonesLimit = 20;     // largest max_clones the MOI tables hold
constexpr int kMoiSlots = 21;           // MOI slots 0..20 of observed and prob
constexpr int kLnFactorialMax = 5000;   // last entry of Ln_factorial before the data are read
constexpr int kCloneFreqEntries = 200;  // clone_freq entries 0..199
constexpr int kGenotypeCodes = 3;       // 0 wildtype, 1 mixed, 2 mutant

static_assert(kMaxClonesLimit + 1 == kMoiSlots, "observed must hold MOI slots 0..max_clones");
static_assert(kMaxClonesLimit < kCloneFreqEntries, "clone_freq must hold classes 0..max_clones");

// Haplotype codes of the hold arguments: a haplotype [i][j][k] is 100i + 10j + k.
constexpr int kHoldNBMean = 222;
constexpr int kHoldNBDisp = 333;
constexpr int kHoldNothing = 999;

template <typename T>
using HaplotypeArray = std::array<std::array<std::array<T, 2>, 2>, 2>;
using HaplotypeTable = HaplotypeArray<double>;

// A (lower limit, best estimate, upper limit) triple.
using LimitTriple = std::array<double, 3>;
constexpr int kLower = 0;
constexpr int kBest = 1;
constexpr int kUpper = 2;

// Blocks of the direct-count report, and the codons a tally covers.
constexpr int kMoi1Block = 0;         // samples with MOI 1
constexpr int kLowMoiBlock = 1;       // samples with MOI 1 or 2
constexpr int kUnambiguousBlock = 2;  // samples unambiguous at the codon or haplotype
constexpr int kDirectCountBlocks = 3;
constexpr int kCodons = 3;

template <typename T>
using GenotypeArray =
    std::array<std::array<std::array<T, kGenotypeCodes>, kGenotypeCodes>, kGenotypeCodes>;
using ObservationTable = GenotypeArray<std::array<int, kMoiSlots>>;

// The thirteen lines of QDLparameters.txt, in file order. Zero (NUL for
// letters) until the file is read.
struct AnalysisParameters {
  int data_type;
  int ML_precision;
  int CI_precision;
  int max_clones;
  char lose_minority_clones;
  double detection_limit;
  char clonality_known;
  int distribution_type;
  char check_hillclimb;
  char check_programme_accuracy;
  char simulation_transmission_intensity;
  int required_dataset_size;
  int required_reps;
  // Optional line 14, read only when clonality_known is 'p': the share of
  // simulated samples whose MOI is measured in the accuracy check.
  bool measured_moi_share_given;
  double measured_moi_share;
};

// clonality_known 'p': the MOI was measured in some samples only. Samples
// without it sit in observed slot kUnknownMoiSlot, the others in the slot
// of their MOI.
constexpr char kMoiPartlyKnown = 'p';
constexpr int kUnknownMoiSlot = 0;

// Whether the distribution of clones per infection is estimated: the MOI is
// not known ('n') or known for some samples only ('p').
constexpr bool clone_distribution_fitted(const AnalysisParameters& p) {
  return p.clonality_known == 'n' || p.clonality_known == kMoiPartlyKnown;
}

// Everything Initialise brings back to zero at the start of a replicate.
struct ReplicateTables {
  HaplotypeTable freq;
  HaplotypeTable freq_backup;
  HaplotypeTable true_freq;
  HaplotypeArray<char> haplotype_allowed;

  double NB_mean;
  double NB_disp;
  std::array<double, kCloneFreqEntries> clone_freq;
  std::array<LimitTriple, kCloneFreqEntries> clone_freq_CI;
  double NB_disp_at_lower_mean;
  double NB_disp_at_upper_mean;
  std::array<double, kMoiSlots> fitted_clone_freq;  // clone_freq at the estimate, 1..max_clones
  LimitTriple conditional_mean_CI;                  // mean number of clones per infected host

  ObservationTable observed;
  int n_field_records;
  int total_clones;
  // ln(n!) for n = 0..kLnFactorialMax, and further once the data read need
  // it: every count of observed indexes it.
  std::vector<double> Ln_factorial;
  double ln_multinomial_coeff;  // of observed, as the estimate report gives it

  double best_LnL;
  int precision_levels;
  HaplotypeArray<LimitTriple> haplotype_CI;
  LimitTriple NB_mean_CI;
  LimitTriple NB_disp_CI;
  // The profile of NB_mean still lay above the threshold at 100, the
  // largest mean searched: its upper entry in NB_mean_CI is no limit.
  bool NB_mean_upper_beyond_search;
};

// Bookkeeping of the convergence and accuracy checks, kept over the run.
struct SelfCheckRecords {
  std::array<double, 2> LnL_range;                       // largest, smallest best_LnL
  HaplotypeArray<std::array<double, 2>> estimate_range;  // lowest, highest estimate
  HaplotypeTable CI_coverage;  // replicates whose interval held the true frequency
};

// Counts kept over the whole run for the closing figures and benchmarks.
struct RunCounters {
  long long LnL_evaluations;  // calls of calc_LnL
  // Within one hill-climb (a search) the lines of an impossible blood
  // genotype are written for its first evaluation that meets one only; the
  // others are counted here and the climb says how many at its end.
  bool search_under_way;
  long long impossible_in_search;
  // Likewise, within one climb to a maximum or one limit search, the pair
  // of lines saying max_clones may need increasing, and the warning of a
  // suspicious log-likelihood.
  bool max_clones_search_under_way;
  long long max_clones_warnings_in_search;
  long long suspicious_in_search;
};

// The drop of the log-likelihood from its maximum that bounds a 95% profile
// likelihood region.
inline constexpr double kLimitLogLikelihoodDrop = 2.0;

struct AnalysisState {
  AnalysisParameters params;
  double CI_LnL_drop;
  ReplicateTables tables;
  SelfCheckRecords checks;
  RunCounters counters;
};

// A haplotype by its states (0 wildtype, 1 mutant) at codons 1, 2 and 3.
struct Haplotype {
  int i;
  int j;
  int k;
};

constexpr bool operator==(const Haplotype& a, const Haplotype& b) {
  return a.i == b.i && a.j == b.j && a.k == b.k;
}

// The eight haplotypes in the report's order, codon 1 outermost.
constexpr std::array<Haplotype, 8> kHaplotypes = {
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}}};

// The code 100i + 10j + k that names haplotype [i][j][k] in calls.
constexpr int haplotype_code(int i, int j, int k) {
  return 100 * i + 10 * j + k;
}

// A count or number used as the index of a fixed table.
constexpr std::size_t index_of(int n) {
  return static_cast<std::size_t>(n);
}

// The entry of haplotype `h` in a haplotype table.
template <typename T>
constexpr const T& entry(const HaplotypeArray<T>& table, const Haplotype& h) {
  return table[index_of(h.i)][index_of(h.j)][index_of(h.k)];
}
template <typename T>
constexpr T& entry(HaplotypeArray<T>& table, const Haplotype& h) {
  return table[index_of(h.i)][index_of(h.j)][index_of(h.k)];
}

// The share of `replicates` whose interval held each haplotype's true
// frequency: what the report, the results files and a joined run give as
// the coverage. The parameter validation refuses a check mode with fewer
// than one replicate, so the count is never divided by zero.
inline HaplotypeTable coverage_proportions(const SelfCheckRecords& checks, int replicates) {
  HaplotypeTable shares{};
  for (const Haplotype& h : kHaplotypes)
    entry(shares, h) = entry(checks.CI_coverage, h) / static_cast<double>(replicates);
  return shares;
}

}  // namespace qdl
