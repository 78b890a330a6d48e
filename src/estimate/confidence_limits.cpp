// find_CI: profile-likelihood limits of each haplotype frequency, then, for
// unknown MOI, of NB_mean and NB_disp. A trial value lies inside the 95%
// region when its profile log-likelihood exceeds best_LnL - CI_LnL_drop.
#include "estimate/confidence_limits.h"

#include "core/confidence_limit_drop.h"
#include "core/fatal_stop.h"
#include "estimate/clone_distribution_limits.h"
#include "estimate/hillclimb.h"
#include "estimate/max_clones_warning_search.h"
#include "estimate/polish.h"
#include "estimate/rise_watch.h"
#include "model/frequency_table.h"

namespace qdl {
namespace {

constexpr double kLowerTest = 1e-8;    // tried to decide whether the lower limit is 0
constexpr double kUpperTest = 0.9999;  // tried to decide whether the upper limit is 1
constexpr double kBisectionWidth = 0.001;
constexpr double kSumLow = 0.999999;
constexpr double kSumHigh = 1.0000001;
constexpr double kLimitCeiling = 1.000000001;
// An estimate within this of 1 leaves the others rescaled by their own total.
constexpr double kNearOne = 1e-6;
// Each restart of the watched search raises best_LnL by more than 1e-6; past
// this many the searches finish unwatched.
constexpr int kRestartLimit = 50;

bool outside_sum_window(const HaplotypeTable& freq) {
  const double total = freq_total(freq);
  return total < kSumLow || total > kSumHigh;
}

void restore_estimates(ReplicateTables& t) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) t.freq[i][j][k] = t.haplotype_CI[i][j][k][kBest];
}

// NB_mean and NB_disp back at their estimates, when they are estimated.
void restore_clone_distribution(AnalysisState& state) {
  if (!clone_distribution_fitted(state.params)) return;
  state.tables.NB_mean = state.tables.NB_mean_CI[kBest];
  state.tables.NB_disp = state.tables.NB_disp_CI[kBest];
}

// Which sum-window message a failed trial writes.
enum class TrialStage { lower_test, search };

// Sets haplotype h to the trial value and rescales the others by
// (1 - trial)/(1 - f) from their current values. When h stands at exactly 1,
// or the others hold nothing,
// there is nothing to rescale, so 1 - trial is shared equally among the
// other haplotypes of the model.
void set_trial_value(ReplicateTables& t, Haplotype h, double trial, TrialStage stage,
                     OutputSink& out) {
  const double f = t.freq[h.i][h.j][h.k];
  double rest = 0.0;  // what the other haplotypes hold, summed entry by entry
  for (const Haplotype& other : kHaplotypes)
    if (!(other == h)) rest += t.freq[other.i][other.j][other.k];
  if (f == 1.0 || rest == 0.0) {
    int others = 0;
    for (const Haplotype& other : kHaplotypes)
      if (t.haplotype_allowed[other.i][other.j][other.k] == 'y' && !(other == h)) ++others;
    const double share = others > 0 ? (1.0 - trial) / others : 0.0;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
          if (t.haplotype_allowed[i][j][k] == 'y') t.freq[i][j][k] = share;
  } else if (1.0 - f < kNearOne) {
    // Beside an estimate this close to 1, 1 - f keeps few of the digits of
    // what the others hold, and rescaling by it would leave the table far
    // from summing to 1: the others are scaled by their own total instead.
    const double factor = (1.0 - trial) / rest;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) t.freq[i][j][k] *= factor;
  } else {
    // Written so, not as (1 - trial) / (1 - f): the difference f - trial is
    // exact for trials near f, and the printed digits of the limits rest on
    // this order of operations.
    const double factor = ((f - trial) + (1.0 - f)) / (1.0 - f);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) t.freq[i][j][k] *= factor;
  }
  t.freq[h.i][h.j][h.k] = trial;

  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const double value = t.freq[i][j][k];
        if (!(value >= 0.0 && value <= 1.0)) {
          out.write("something gone badly wrong in find_CI\n");
          out.write("normalised value of freq[%d][%d][%d]=%f\n", i, j, k, value);
          fatal_stop(out);
        }
      }
  if (outside_sum_window(t.freq)) {
    const double total = freq_total(t.freq);
    if (stage == TrialStage::lower_test) {
      out.write(
          "error testing whether lower CI includes 0 in  find_CI total freq is %f so does not sum "
          "to unity\n",
          total);
    } else {
      out.write("error in find_CI total freq is %f so does not sum to unity\n", total);
    }
    fatal_stop(out);
  }
}

// The profile log-likelihood with haplotype h held where it stands: with
// two haplotypes nothing is left to climb in the frequencies.
//
// Each profile climb starts the clone distribution from its estimates. Left
// where the previous climb took it, near a trial frequency of 1e-8 or
// 0.9999 that is often an extreme NB_mean and NB_disp, from which the
// coordinate climb settles on a far lower local maximum: trial values well
// inside the region then look outside and the limits close in on the
// estimate.
double profile_LnL(LikelihoodObjective& objective, AnalysisState& state, Haplotype h,
                   double threshold, OutputSink& out) {
  restore_clone_distribution(state);
  if (state.params.data_type == 1) return objective.evaluate(state, out);
  return climb_to_maximum(objective, state, Hold::frequency(h), threshold, out);
}

double threshold_of(const AnalysisState& state) {
  return state.tables.best_LnL - CI_LnL_drop;
}

// Bisects between low and high until the bracket is narrower than 0.001.
// For the lower limit a trial outside the region raises low; for the upper
// limit it lowers high. Returns the end of the bracket on the outer side.
double bisect_frequency(LikelihoodObjective& objective, AnalysisState& state, Haplotype h,
                        double low, double high, bool lower_limit, OutputSink& out) {
  do {
    const double trial = (low + high) * 0.5;
    set_trial_value(state.tables, h, trial, TrialStage::search, out);
    const double LL = profile_LnL(objective, state, h, threshold_of(state), out);
    const bool outside = LL <= threshold_of(state);
    if (outside == lower_limit) {
      low = trial;
    } else {
      high = trial;
    }
  } while (!(high - low < kBisectionWidth));
  return lower_limit ? low : high;
}

void search_lower_limit(LikelihoodObjective& objective, AnalysisState& state, Haplotype h,
                        double estimate, OutputSink& out) {
  ReplicateTables& t = state.tables;
  LimitTriple& limits = t.haplotype_CI[h.i][h.j][h.k];
  set_trial_value(t, h, kLowerTest, TrialStage::lower_test, out);
  if (profile_LnL(objective, state, h, threshold_of(state), out) > threshold_of(state)) {
    limits[kLower] = 0.0;
    out.write("lower CI for allele[%d][%d][%d] includes zero\n", h.i, h.j, h.k);
    return;
  }
  out.write("lower CI for allele[%d][%d][%d] does not include zero\n", h.i, h.j, h.k);
  restore_estimates(t);
  limits[kLower] = bisect_frequency(objective, state, h, 0.0, estimate, true, out);
  out.write("find_CI has found lower CI for allele[%d][%d][%d]=%f\n", h.i, h.j, h.k,
            limits[kLower]);
}

void search_upper_limit(LikelihoodObjective& objective, AnalysisState& state, Haplotype h,
                        double estimate, OutputSink& out) {
  ReplicateTables& t = state.tables;
  LimitTriple& limits = t.haplotype_CI[h.i][h.j][h.k];
  // An estimate of 1 is its own upper limit.
  if (estimate != 1.0) {
    set_trial_value(t, h, kUpperTest, TrialStage::search, out);
    if (profile_LnL(objective, state, h, threshold_of(state), out) <= threshold_of(state)) {
      restore_estimates(t);
      limits[kUpper] = bisect_frequency(objective, state, h, estimate, 1.0, false, out);
      out.write("find_CI has found upper CI for allele[%d][%d][%d]=%f\n", h.i, h.j, h.k,
                limits[kUpper]);
      return;
    }
  }
  limits[kUpper] = 1.0;
  out.write("upper CI for allele[%d][%d][%d] includes 1.0\n", h.i, h.j, h.k);
}

void search_haplotype(LikelihoodObjective& objective, AnalysisState& state, Haplotype h,
                      OutputSink& out) {
  ReplicateTables& t = state.tables;
  const double estimate = t.haplotype_CI[h.i][h.j][h.k][kBest];
  out.write("\nsearching for CI for allele[%d][%d][%d]\n", h.i, h.j, h.k);
  out.write("current best estimate for freq is %f\n", estimate);
  restore_estimates(t);
  if (outside_sum_window(t.freq)) {
    out.write("error initiating find_CI total freq is %f so does not sum to unity\n",
              freq_total(t.freq));
    fatal_stop(out);
  }
  const MaxClonesWarningSearch search(state.counters);
  search_lower_limit(objective, state, h, estimate, out);
  restore_estimates(t);
  search_upper_limit(objective, state, h, estimate, out);
  restore_estimates(t);
  search.write_count(out);
}

}  // namespace

void find_CI(AnalysisState& state, OutputSink& out) {
  CalcLnLObjective objective;
  find_CI(objective, state, out);
}

void find_CI(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  for (const Haplotype& h : kHaplotypes) {
    if (t.haplotype_allowed[h.i][h.j][h.k] == 'n') {
      out.write("\nNOT searching for CI for invariant allele[%d][%d][%d]\n", h.i, h.j, h.k);
      continue;
    }
    search_haplotype(objective, state, h, out);
  }

  restore_clone_distribution(state);

  for (const auto& plane : t.haplotype_CI)
    for (const auto& row : plane)
      for (const LimitTriple& limits : row) {
        if (limits[kLower] < 0.0 || limits[kUpper] > kLimitCeiling) {
          out.write("error in function find_CI, CI limits are outwith bounds 0.0 to 1.0\n");
          fatal_stop(out);
        }
      }

  if (clone_distribution_fitted(state.params))
    find_clone_distribution_limits(objective, state, out);
}

void record_estimates(AnalysisState& state) {
  ReplicateTables& t = state.tables;
  for (const Haplotype& h : kHaplotypes)
    t.haplotype_CI[h.i][h.j][h.k][kBest] = t.freq[h.i][h.j][h.k];
  if (clone_distribution_fitted(state.params)) {
    t.NB_mean_CI[kBest] = t.NB_mean;
    t.NB_disp_CI[kBest] = t.NB_disp;
  }
}

void find_CI_from_maximum(AnalysisState& state, OutputSink& out,
                          const std::function<void()>& estimate_moved) {
  CalcLnLObjective objective;
  find_CI_from_maximum(objective, state, out, estimate_moved);
}

void find_CI_from_maximum(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out,
                          const std::function<void()>& estimate_moved) {
  RiseWatch watch(objective);
  ReplicateTables& t = state.tables;
  for (int restart = 0; restart < kRestartLimit; ++restart) {
    try {
      find_CI(watch, state, out);
      return;
    } catch (const EstimateRose& rose) {
      const double before = t.best_LnL;
      t.freq = rose.freq;
      t.NB_mean = rose.NB_mean;
      t.NB_disp = rose.NB_disp;
      t.best_LnL = polish(objective, state, Hold::nothing(), rose.LnL, 0.0, out);
      record_estimates(state);
      out.write(
          "the maximum log likelihood rose by %.9f during the search for confidence limits, so "
          "the estimates are reported again and their limits searched again\n",
          t.best_LnL - before);
      estimate_moved();
    }
  }
  find_CI(objective, state, out);
}

}  // namespace qdl
