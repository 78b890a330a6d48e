// Limits of the clone distribution's parameters: NB_mean between 0 and 5,
// NB_disp between 0 and 20, each by bisection on its profile log-likelihood
// with the parameter held (hold codes 222 and 333).
#include "estimate/clone_distribution_limits.h"

#include "estimate/hillclimb.h"
#include "run/base/fatal_stop.h"

namespace qdl {
namespace {

constexpr double kMeanCeiling = 5.0;
constexpr double kDispCeiling = 20.0;
constexpr double kUpperMeanWidth = 0.001;
constexpr double kLowerMeanWidth = 1e-05;
constexpr double kDispWidth = 0.01;

enum class Side { lower, upper };

// Bisects on the held parameter until the bracket is narrower than `width`;
// returns the last trial value. With `log_steps` each step writes its line.
double bisect(LikelihoodObjective& objective, AnalysisState& state, bool is_mean, Side side,
              double low, double high, double width, bool log_steps, OutputSink& out) {
  double& parameter = is_mean ? state.tables.NB_mean : state.tables.NB_disp;
  const int hold = is_mean ? 2 : 3;
  do {
    parameter = (low + high) * 0.5;
    const double threshold = state.tables.best_LnL - state.CI_LnL_drop;
    const double LL = hillclimb(objective, state, hold, hold, hold, threshold, out);
    const bool outside = LL <= threshold;
    if (outside == (side == Side::upper)) {
      high = parameter;
    } else {
      low = parameter;
    }
    if (log_steps) out.write("LL for NB_mean %f is %f\n", parameter, LL);
  } while (!(high - low < width));
  return parameter;
}

void find_mean_limits(LikelihoodObjective& objective, AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  t.NB_mean = kMeanCeiling;
  if (hillclimb(objective, state, 2, 2, 2, t.best_LnL - state.CI_LnL_drop, out) >
      t.best_LnL - state.CI_LnL_drop) {
    WarningLines warning(out, WarningKind::search);
    out.write("probable error, CI for NB mean can exceed %f\n", kMeanCeiling);
    fatal_stop(out);
  }
  out.write("about to look for upper CI for NB_mean, ML is %f\n", t.best_LnL);
  t.NB_mean_CI[kUpper] = bisect(objective, state, true, Side::upper, t.NB_mean_CI[kBest],
                                kMeanCeiling, kUpperMeanWidth, true, out);
  out.write("upper 95 percent CI for NB_mean is %f\n", t.NB_mean);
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
  if (hillclimb(objective, state, 3, 3, 3, t.best_LnL - state.CI_LnL_drop, out) >
      t.best_LnL - state.CI_LnL_drop) {
    out.write("upper CI for neg. binomial dispersal parameter exceeds 20\n");
    out.write("so the upper limit is essentially a poisson distribution\n");
    t.NB_disp_CI[kUpper] = kDispCeiling;
  } else {
    t.NB_disp_CI[kUpper] = bisect(objective, state, false, Side::upper, t.NB_disp_CI[kBest],
                                  kDispCeiling, kDispWidth, false, out);
    out.write("upper 95 percent CI for NB_disp is %f\n", t.NB_disp);
  }
  t.NB_disp_CI[kLower] = bisect(objective, state, false, Side::lower, 0.0, t.NB_disp_CI[kBest],
                                kDispWidth, false, out);
  out.write("lower 95 percent CI for NB_disp is %f\n", t.NB_disp);
}

}  // namespace

void find_clone_distribution_limits(LikelihoodObjective& objective, AnalysisState& state,
                                    OutputSink& out) {
  find_mean_limits(objective, state, out);
  if (state.params.distribution_type == 1 || state.params.distribution_type == 2) return;
  find_disp_limits(objective, state, out);
}

}  // namespace qdl
