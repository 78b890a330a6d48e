// RunResults: what a run found, gathered from the analysis state at full
// precision as the run goes, for the results files written at its end.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "data/field_data_summary.h"
#include "estimate/estimates.h"
#include "io/record_labels.h"
#include "results/report_watch.h"

namespace qdl {

// How a run ended.
enum class RunEnd {
  completed,            // every replicate and summary was written
  fatal_stop,           // a fatal condition stopped the run
  report_not_created,   // QDLoutput.txt could not be created
  report_write_failed,  // writing QDLoutput.txt failed
  interrupted,          // SIGINT, SIGTERM or SIGHUP stopped the run
  running,              // not ended yet: what a run leaves in place of older results
};

// The results of one replicate, taken after its report lines.
struct ReplicateResult {
  int number;
  int records;  // as the report's line of records gives it
  double best_LnL;
  double ln_multinomial_coeff;
  HaplotypeArray<char> haplotype_allowed;
  HaplotypeArray<LimitTriple> haplotype_CI;
  bool has_limits;  // the confidence limits were searched
  bool simulated;
  HaplotypeTable true_freq;
  bool clone_model;  // the MOI was not known: the clone distribution was fitted
  LimitTriple NB_mean_CI;
  // False when the profile of NB_mean still lay above the threshold at 100,
  // the largest mean searched: no upper limit of NB_mean, nor anything
  // worked out at it, was found.
  bool NB_mean_upper_found;
  LimitTriple NB_disp_CI;
  LimitTriple conditional_mean_CI;
  std::array<double, kMoiSlots> fitted_clone_freq;   // entries 1..max_clones
  std::array<LimitTriple, kMoiSlots> clone_freq_CI;  // at the NB_mean limits
  bool has_clone_freq_CI;                            // the report gave them
  double seconds;                                    // wall-clock time of the replicate
  long long likelihood_evaluations;                  // calls of calc_LnL in the replicate
};

// The field data as read: the fate of the records, the observation table
// and the direct-count and prevalence results.
struct FieldDataResult {
  FieldDataSummary summary;
  ObservationTable observed;
  int n_field_records;
  int total_clones;
};

class RunResults {
 public:
  RunResults(std::uint32_t seed, std::string started);

  // Attach to the report's sink to gather warnings and the last paragraph.
  OutputObserver& report_observer() { return watch_; }
  // The warnings of a slice being joined (see ReportWatch::add_warning).
  ReportWatch& joined_watch() { return watch_; }

  // The thirteen parameters as the parameter file gave them.
  void record_parameters_read(const AnalysisParameters& params);
  // The parameters in force after validation.
  void record_parameters_in_force(const AnalysisParameters& params);
  // A slice of the run: only replicates first..last run, without summaries.
  void record_slice(int first, int last);
  // The replicate about to start; its time and evaluations count from here.
  void begin_replicate(const AnalysisState& state, int replicate);
  // The replicate just reported; reads the tables it left in `state` and,
  // for field data, the read of the data file in `field_data`.
  void record_replicate(const AnalysisState& state, const FieldDataSummary& field_data,
                        int replicate);
  // A replicate recorded by an earlier run (a slice being joined).
  void add_replicate(const ReplicateResult& replicate) { replicates_.push_back(replicate); }
  // The field data as an earlier run read them.
  void set_field_data(const FieldDataResult& data) { field_data_ = data; }
  // The comparison of distributions was asked for: QDLmodels.tsv is
  // written, with a header only when the run ends before the comparison.
  void expect_distribution_comparison() { comparison_expected_ = true; }
  // The comparison of distributions, after its report section.
  void record_distribution_comparison(const DistributionComparison& comparison) {
    comparison_ = comparison;
  }
  // The summaries of the self-check in force, after they were written; the
  // accuracy check's coverage as the share of its replicates.
  void record_self_checks(const AnalysisState& state);
  // How the run ended. `state` and `field_data` are the analysis state and
  // the latest read of the data file when there were any; that read is kept
  // when no earlier read was.
  void record_end(const AnalysisState* state, const FieldDataSummary* field_data, RunEnd end,
                  const std::string& note);

  // The marker names and sample IDs of the run's folder (QDLlabels.json),
  // when it has them.
  void set_labels(std::optional<RecordLabels> labels) { labels_ = std::move(labels); }
  const std::optional<RecordLabels>& labels() const { return labels_; }

  std::uint32_t seed() const { return seed_; }
  const std::string& started() const { return started_; }
  const std::optional<AnalysisParameters>& parameters_read() const { return parameters_read_; }
  const std::optional<AnalysisParameters>& parameters_in_force() const {
    return parameters_in_force_;
  }
  const std::vector<ReplicateResult>& replicates() const { return replicates_; }
  // The first and last replicate of a slice; none for a whole run.
  const std::optional<std::array<int, 2>>& slice() const { return slice_; }
  const std::optional<FieldDataResult>& field_data() const { return field_data_; }
  const std::optional<SelfCheckRecords>& convergence() const { return convergence_; }
  const std::optional<SelfCheckRecords>& accuracy() const { return accuracy_; }
  bool comparison_expected() const { return comparison_expected_; }
  const std::optional<DistributionComparison>& distribution_comparison() const {
    return comparison_;
  }
  RunEnd end() const { return end_; }
  // Evaluations of the log-likelihood over the whole run.
  long long likelihood_evaluations() const { return likelihood_evaluations_; }
  // For a run that did not complete: the last paragraph of the report, or
  // the reason the report could not be written.
  const std::vector<std::string>& stop_paragraph() const { return stop_paragraph_; }
  const std::string& stop_line() const { return stop_line_; }
  const ReportWatch& watch() const { return watch_; }

 private:
  void keep_field_data(const AnalysisState& state, const FieldDataSummary& field_data);

  std::uint32_t seed_;
  std::string started_;
  std::optional<AnalysisParameters> parameters_read_;
  std::optional<AnalysisParameters> parameters_in_force_;
  std::optional<std::array<int, 2>> slice_;
  std::vector<ReplicateResult> replicates_;
  std::chrono::steady_clock::time_point replicate_started_;
  long long evaluations_at_start_ = 0;
  std::optional<FieldDataResult> field_data_;
  std::optional<SelfCheckRecords> convergence_;
  std::optional<SelfCheckRecords> accuracy_;
  bool comparison_expected_ = false;
  std::optional<DistributionComparison> comparison_;
  RunEnd end_ = RunEnd::completed;
  long long likelihood_evaluations_ = 0;
  std::vector<std::string> stop_paragraph_;
  std::string stop_line_;
  ReportWatch watch_;
  std::optional<RecordLabels> labels_;
};

// The kind of run the parameters in force make: "field", "convergence_check"
// or "accuracy_check".
const char* run_mode(const AnalysisParameters& params);

// The note that one codon with the MOI unknown cannot identify both
// parameters of the negative binomial (data_type 1, clonality_known 'n',
// distribution_type 0), or nullptr for other parameters.
const char* unidentified_clone_distribution_note(const AnalysisParameters& params);

// A haplotype as three digits ("011") and as the report writes it
// ("[0][1][1]").
std::string haplotype_digits(const Haplotype& h);
std::string haplotype_label(const Haplotype& h);

// The haplotype named by the markers of `labels` ("C59R S108N"), for the
// codons that `data_type` analyses.
std::string haplotype_markers(const RecordLabels& labels, int data_type, const Haplotype& h);

// A frequency with its 95% limits.
struct EstimateWithLimits {
  double estimate;
  double lower;
  double upper;
};

// The direct-count estimate shown beside the likelihood estimate of
// haplotype `h`: the haplotype counted in unambiguous samples; with
// one codon analysed, the codon-1 form counted in unambiguous samples (the
// wildtype as the complement of the mutant). None when nothing was counted.
std::optional<EstimateWithLimits> direct_haplotype_estimate(const FieldDataResult& data,
                                                            int data_type, const Haplotype& h);

// The proportion of samples holding the combination of forms of haplotype
// `h` (with one codon analysed, the form at codon 1). None without samples
// known at every codon analysed.
std::optional<double> haplotype_prevalence(const FieldDataResult& data, int data_type,
                                           const Haplotype& h);

}  // namespace qdl
