// Limits of the clone distribution's parameters: NB_mean between 0 and 5
// (or, at high transmission, up to 100), NB_disp between 1e-6 and 20, each by
// bisection on its profile log-likelihood with the parameter held.
#include "estimate/clone_distribution_limits.h"

#include <algorithm>

#include "core/confidence_limit_drop.h"
#include "estimate/conditional_mean_limits.h"
#include "estimate/max_clones_warning_search.h"
#include "estimate/polish.h"

namespace qdl {
namespace {

constexpr double kMeanCeiling = 5.0;
constexpr double kDispCeiling = 20.0;
constexpr double kUpperMeanWidth = 0.001;
constexpr double kLowerMeanWidth = 1e-05;
constexpr double kDispWidth = 0.01;

enum class Side { lower, upper };

// Bisects on the held parameter until the bracket is narrower than `width`;
// returns the last trial value. A lower search whose trials all fell inside
// the region (a profile flat down to the bracket's end, which is never
// tried itself) returns that end instead: the limit was never reached. An
// upper search starts below a ceiling already found outside, so its limit
// lies in the bracket. With `log_steps` each step writes its line.
double bisect(LikelihoodObjective& objective, AnalysisState& state, bool is_mean, Side side,
              double low, double high, double width, bool log_steps, OutputSink& out) {
  double& parameter = is_mean ? state.tables.NB_mean : state.tables.NB_disp;
  const Hold hold = is_mean ? Hold::NB_mean() : Hold::NB_disp();
  const double far_end = low;
  bool reached = side == Side::upper;
  do {
    parameter = (low + high) * 0.5;
    const double threshold = state.tables.best_LnL - CI_LnL_drop;
    const double LL = climb_to_maximum(objective, state, hold, threshold, out);
    const bool outside = LL <= threshold;
    reached = reached || outside;
    if (outside == (side == Side::upper)) {
      high = parameter;
    } else {
      low = parameter;
    }
    if (log_steps) out.write("LL for NB_mean %f is %f\n", parameter, LL);
  } while (!(high - low < width));
  if (!reached) parameter = far_end;
  return parameter;
}

void find_mean_limits(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  const auto inside = [&](double mean) {
    t.NB_mean = mean;
    const double threshold = t.best_LnL - CI_LnL_drop;
    return climb_to_maximum(objective, state, Hold::NB_mean(), threshold, out) > threshold;
  };
  // The bracket runs from the estimate to 5, or to the first doubling of 5
  // above an estimate beyond it; while its upper end still lies inside the
  // region, it moves up there and the ceiling doubles, to 100. An estimate at
  // or beyond 100 leaves no ceiling to search below.
  double low = t.NB_mean_CI[kBest];
  double ceiling = kMeanCeiling;
  while (ceiling <= low && ceiling < kMeanCeilingLimit)
    ceiling = std::min(2.0 * ceiling, kMeanCeilingLimit);
  bool ceiling_inside = ceiling <= low || inside(ceiling);
  if (ceiling_inside || low >= kMeanCeiling) {
    WarningLines warning(out, WarningKind::search);
    out.write("probable error, CI for NB mean can exceed %f\n", kMeanCeiling);
  }
  while (ceiling_inside && ceiling < kMeanCeilingLimit) {
    low = ceiling;
    ceiling = std::min(2.0 * ceiling, kMeanCeilingLimit);
    ceiling_inside = inside(ceiling);
  }
  t.NB_mean_upper_beyond_search = ceiling_inside;
  if (ceiling_inside) {
    WarningLines warning(out, WarningKind::search);
    out.write("upper 95 percent CI for NB_mean exceeds %f, so no upper limit was found\n",
              kMeanCeilingLimit);
    t.NB_mean_CI[kUpper] = kMeanCeilingLimit;
  } else {
    out.write("about to look for upper CI for NB_mean, ML is %f\n", t.best_LnL);
    t.NB_mean_CI[kUpper] =
        bisect(objective, state, true, Side::upper, low, ceiling, kUpperMeanWidth, true, out);
    out.write("upper 95 percent CI for NB_mean is %f\n", t.NB_mean);
  }
  t.NB_disp_at_upper_mean = t.NB_disp;

  out.write("about to look for lower CI for NB_mean\n");
  t.NB_mean_CI[kLower] = bisect(objective, state, true, Side::lower, 0.0, t.NB_mean_CI[kBest],
                                kLowerMeanWidth, true, out);
  out.write("lower 95 percent CI for NB_mean is %f\n", t.NB_mean);
  t.NB_disp_at_lower_mean = t.NB_disp;
}

void find_disp_limits(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  t.NB_disp = kDispCeiling;
  if (climb_to_maximum(objective, state, Hold::NB_disp(), t.best_LnL - CI_LnL_drop, out) >
      t.best_LnL - CI_LnL_drop) {
    out.write("upper CI for neg. binomial dispersal parameter exceeds 20\n");
    out.write("so the upper limit is essentially a poisson distribution\n");
    t.NB_disp_CI[kUpper] = kDispCeiling;
  } else {
    t.NB_disp_CI[kUpper] = bisect(objective, state, false, Side::upper, t.NB_disp_CI[kBest],
                                  kDispCeiling, kDispWidth, false, out);
    out.write("upper 95 percent CI for NB_disp is %f\n", t.NB_disp);
  }
  // An estimate at or below the bracket's floor is its own lower limit.
  const double best = t.NB_disp_CI[kBest];
  if (best <= kDispFloor) {
    t.NB_disp = best;
    t.NB_disp_CI[kLower] = best;
  } else {
    t.NB_disp_CI[kLower] =
        bisect(objective, state, false, Side::lower, kDispFloor, best, kDispWidth, false, out);
  }
  out.write("lower 95 percent CI for NB_disp is %f\n", t.NB_disp);
}

}  // namespace

void find_clone_distribution_limits(LikelihoodObjective& objective, AnalysisState& state,
                                    OutputSink& out) {
  {
    const MaxClonesWarningSearch search(state.counters);
    find_mean_limits(objective, state, out);
    search.write_count(out);
  }
  if (state.params.distribution_type == 1 || state.params.distribution_type == 2) return;
  {
    const MaxClonesWarningSearch search(state.counters);
    find_disp_limits(objective, state, out);
    search.write_count(out);
  }
  const MaxClonesWarningSearch search(state.counters);
  find_conditional_mean_limits(objective, state, out);
  search.write_count(out);
}

}  // namespace qdl
