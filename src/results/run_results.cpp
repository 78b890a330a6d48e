// RunResults: copies of the analysis state's results, taken at the points of
// the run where the report has just written them.
#include "results/run_results.h"

#include <cassert>
#include <utility>

namespace qdl {

RunResults::RunResults(std::uint32_t seed, std::string started)
    : seed_(seed), started_(std::move(started)) {}

void RunResults::record_parameters_read(const AnalysisParameters& params) {
  parameters_read_ = params;
}

// The note is added as a warning group for replicate 0.
void RunResults::record_parameters_in_force(const AnalysisParameters& params) {
  parameters_in_force_ = params;
  // The note is the results files' and the console's only: the report keeps
  // its texts.
  if (const char* note = unidentified_clone_distribution_note(params))
    watch_.add_warning(warning_group(note, WarningKind::clone_distribution, 0));
}

void RunResults::record_slice(int first, int last) {
  slice_ = std::array<int, 2>{first, last};
}

// Must come before record_replicate for the same replicate, which measures seconds and likelihood
// evaluations from the clock and counter stored here.
void RunResults::begin_replicate(const AnalysisState& state, int replicate) {
  watch_.set_replicate(replicate);
  replicate_started_ = std::chrono::steady_clock::now();
  evaluations_at_start_ = state.counters.LnL_evaluations;
}

void RunResults::record_replicate(const AnalysisState& state, const FieldDataSummary& field_data,
                                  int replicate) {
  const AnalysisParameters& p = state.params;
  const ReplicateTables& t = state.tables;
  ReplicateResult r{};
  r.number = replicate;
  r.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - replicate_started_).count();
  r.likelihood_evaluations = state.counters.LnL_evaluations - evaluations_at_start_;
  r.simulated = p.check_programme_accuracy == 'y';
  // A simulated replicate counts the requested dataset size as its records; a field replicate
  // counts the field records read.
  r.records = r.simulated ? p.required_dataset_size : t.n_field_records;
  r.best_LnL = t.best_LnL;
  r.ln_multinomial_coeff = t.ln_multinomial_coeff;
  r.haplotype_allowed = t.haplotype_allowed;
  r.haplotype_CI = t.haplotype_CI;
  r.has_limits = p.check_hillclimb != 'y';
  if (r.simulated) r.true_freq = t.true_freq;
  r.clone_model = clone_distribution_fitted(p);
  if (r.clone_model) {
    r.NB_mean_CI = t.NB_mean_CI;
    // The upper limit of NB_mean counts as not found only when limits were computed and the search
    // went beyond its range.
    r.NB_mean_upper_found = !(r.has_limits && t.NB_mean_upper_beyond_search);
    r.NB_disp_CI = t.NB_disp_CI;
    r.conditional_mean_CI = t.conditional_mean_CI;
    r.fitted_clone_freq = t.fitted_clone_freq;
    r.has_clone_freq_CI = r.has_limits && p.distribution_type == 0;
    if (r.has_clone_freq_CI) {
      // Slots 1 to max_clones are copied; slot 0 is left unfilled.
      assert(p.max_clones < kMoiSlots);
      for (int j = 1; j <= p.max_clones; ++j)
        r.clone_freq_CI[index_of(j)] = t.clone_freq_CI[index_of(j)];
    }
  }
  replicates_.push_back(r);
  // Field data are kept only for field-data replicates, and each replicate's copy replaces the
  // previous one.
  if (!r.simulated) keep_field_data(state, field_data);
}

std::string haplotype_markers(const RecordLabels& labels, int data_type, const Haplotype& h) {
  // Data type 4 is labelled as data type 3, since both use three codons.
  return marker_label(labels, data_type >= 3 ? 3 : data_type, h.i, h.j, h.k);
}

// Overwrites any earlier copy. The summary is stored together with the observation table and the
// counts taken from the replicate tables.
void RunResults::keep_field_data(const AnalysisState& state, const FieldDataSummary& field_data) {
  const ReplicateTables& t = state.tables;
  field_data_ = FieldDataResult{field_data, t.observed, t.n_field_records, t.total_clones};
}

// A convergence check and an accuracy check each keep a copy of the checks. The accuracy copy also
// gets coverage proportions over required_reps.
void RunResults::record_self_checks(const AnalysisState& state) {
  if (state.params.check_hillclimb == 'y') convergence_ = state.checks;
  if (state.params.check_programme_accuracy == 'y') {
    accuracy_ = state.checks;
    accuracy_->CI_coverage = coverage_proportions(state.checks, state.params.required_reps);
  }
}

// end and the evaluation total are recorded for every end. Stop texts are set only when the run
// did not complete.
void RunResults::record_end(const AnalysisState* state, const FieldDataSummary* field_data,
                            RunEnd end, const std::string& note) {
  end_ = end;
  if (state != nullptr) likelihood_evaluations_ = state->counters.LnL_evaluations;
  // A stop during or right after reading the data file: that read tells
  // why, unless it stopped half-way and an earlier replicate read it all.
  if (state != nullptr && field_data != nullptr && state->params.check_programme_accuracy != 'y') {
    const FieldDataSummary& latest = *field_data;
    const bool earlier_read_whole = field_data_.has_value() && field_data_->summary.read_to_end;
    // Example: replicate 1 read the whole file, then a later read stopped half-way.
    // earlier_read_whole is then true and the half read is skipped, keeping the complete data.
    if (latest.opened && (latest.read_to_end || !earlier_read_whole))
      keep_field_data(*state, latest);
  }
  if (end == RunEnd::completed) return;
  // A note given by the caller replaces the last paragraph and line the warning watch holds.
  if (!note.empty()) {
    stop_paragraph_ = {note};
    stop_line_ = note;
  } else {
    stop_paragraph_ = watch_.last_paragraph();
    stop_line_ = watch_.last_line();
  }
}

// The accuracy check takes precedence: with both options 'y', the mode is accuracy_check.
const char* run_mode(const AnalysisParameters& params) {
  if (params.check_programme_accuracy == 'y') return "accuracy_check";
  if (params.check_hillclimb == 'y') return "convergence_check";
  return "field";
}

// One codon shows a sample as wildtype only, mutant only or mixed: two free
// class probabilities for three parameters (the mutant's frequency, NB_mean
// and NB_disp), so the likelihood is flat along a ridge of the latter two.
const char* unidentified_clone_distribution_note(const AnalysisParameters& params) {
  // The note applies only to one codon with MOI unknown and the free-dispersal negative binomial
  // (distribution_type 0); otherwise nullptr.
  if (params.data_type != 1 || params.clonality_known != 'n' || params.distribution_type != 0)
    return nullptr;
  return "one codon (data_type 1) with the MOI unknown cannot give both the mean and the "
         "dispersal of the negative binomial: the likelihood is flat along a ridge of NB_mean "
         "and NB_disp, so their estimates and limits are not determined by the data; "
         "distribution_type 1 or 2 fixes the dispersal";
}

// Each digit is '0' plus the allele index. Example: i = 0, j = 1, k = 1 gives "011".
std::string haplotype_digits(const Haplotype& h) {
  return {static_cast<char>('0' + h.i), static_cast<char>('0' + h.j), static_cast<char>('0' + h.k)};
}

// The same indices in brackets: "[0][1][1]" for the haplotype "011".
std::string haplotype_label(const Haplotype& h) {
  return "[" + std::to_string(h.i) + "][" + std::to_string(h.j) + "][" + std::to_string(h.k) + "]";
}

// For one codon, only haplotypes with j = k = 0 have an estimate. The mutant takes the codon's
// estimate; the wildtype takes its complement with the limits swapped. Example: 3 mutants of 10
// gives a wildtype of 0.7, from 1 - upper to 1 - lower. Other data types read the unambiguous
// block's haplotype table.
std::optional<EstimateWithLimits> direct_haplotype_estimate(const FieldDataResult& data,
                                                            int data_type, const Haplotype& h) {
  const FieldDataSummary& s = data.summary;
  if (data_type == 1) {
    if (h.j != 0 || h.k != 0) return std::nullopt;
    const DirectEstimate& mutant = s.codon_estimates[kUnambiguousBlock][0];
    if (!mutant.reported || mutant.total == 0) return std::nullopt;
    if (h.i == 1) return EstimateWithLimits{mutant.frequency, mutant.lower, mutant.upper};
    const double wildtype = static_cast<double>(mutant.total - mutant.count) / mutant.total;
    return EstimateWithLimits{wildtype, 1.0 - mutant.upper, 1.0 - mutant.lower};
  }
  const DirectEstimate& d = entry(s.haplotype_estimates[kUnambiguousBlock], h);
  if (!d.reported || d.total == 0) return std::nullopt;
  return EstimateWithLimits{d.frequency, d.lower, d.upper};
}

// Prevalence is the share of samples holding the haplotype. Example: one codon with 4 mutant
// samples of 20 gives 0.2 for haplotype 100. Two codons use joint2 and only k = 0; data types 3
// and 4 use joint3. A zero total gives no value rather than a division by zero.
std::optional<double> haplotype_prevalence(const FieldDataResult& data, int data_type,
                                           const Haplotype& h) {
  const FieldDataSummary& s = data.summary;
  if (data_type == 1) {
    if (h.j != 0 || h.k != 0 || s.prev_total[0] == 0) return std::nullopt;
    const int holding = h.i == 0 ? s.prev_wildtype[0] : s.prev_mutant[0];
    return static_cast<double>(holding) / s.prev_total[0];
  }
  if (s.joint_total == 0) return std::nullopt;
  if (data_type == 2) {
    if (h.k != 0) return std::nullopt;
    return static_cast<double>(s.joint2[index_of(h.i)][index_of(h.j)]) / s.joint_total;
  }
  return static_cast<double>(entry(s.joint3, h)) / s.joint_total;
}

}  // namespace qdl
