// A frequency from a count and a total, with its 95% interval from the
// binomial profile log-likelihood.
#include <cassert>
#include <cmath>

#include "core/confidence_limit_drop.h"
#include "data/direct_count_report.h"
#include "model/special_functions.h"

namespace qdl {
namespace {

constexpr double kGridStep = 0.001;  // the interval is read off a grid of this step

// Binomial log-likelihood of frequency x for `count` of `total`.
double binomial_LnL(double lnC, int count, int total, double x) {
  return lnC + count * std::log(x) + (total - count) * std::log(1.0 - x);
}

}  // namespace

DirectEstimate estimate_freq_CI(int count, int total, OutputSink& out) {
  if (total == 0) {
    out.write("no counts were obtained so frequencies and CI cannot be estimated\n");
    return {true, count, total, 0.0, 0.0, 0.0};
  }
  assert(count >= 0 && count <= total);
  const double f = static_cast<double>(count) / total;
  // Keep the working value off 0 and 1 so that both logarithms stay finite.
  double p = f;
  if (f > 0.999999) p = 0.999999999999;
  if (f < 1e-9) p = 1e-10;

  const double lnC =
      ln_factorial_sum(total) - ln_factorial_sum(count) - ln_factorial_sum(total - count);
  const double target = binomial_LnL(lnC, count, total, p) - CI_LnL_drop;

  // Walk outwards from the estimate by repeated subtraction and addition of
  // the step, so the limits are the points of that walk.
  double lower = p;
  for (;;) {
    if (lower <= 0.0) {
      lower = 0.0;
      break;
    }
    if (binomial_LnL(lnC, count, total, lower) < target) break;
    lower -= kGridStep;
  }
  double upper = p;
  for (;;) {
    if (upper >= 1.0) {
      upper = 1.0;
      break;
    }
    if (binomial_LnL(lnC, count, total, upper) < target) break;
    upper += kGridStep;
  }
  out.write(" estimated frequency is %f with 95%% CI %f -> %f\n", f, lower, upper);
  return {true, count, total, f, lower, upper};
}

}  // namespace qdl
