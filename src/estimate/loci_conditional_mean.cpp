// The conditional mean number of clones and its profile limits.
#include "estimate/loci_conditional_mean.h"

#include <cmath>

namespace qdl {
namespace {

// Bisection steps of the mean parameter in its logarithm: the bracket of
// 1e-6 to 1e4 closes to a relative 1e-15.
constexpr int kMeanBisections = 60;
// Golden-section steps over the dispersal's logarithm: the bracket of 1e-6
// to 20 closes to about 1e-5 of a unit in the logarithm.
constexpr int kDispersalSections = 30;
// The inverse golden ratio: each section keeps this fraction of the bracket, so one inner point
// and its value carry over and each step costs one new fit.
constexpr double kGolden = 0.6180339887498949;

// The frequencies fitted with the clone distribution held at `theta`.
LociFit fit_with_clones_held(LociLikelihood& core, CloneDistributionKind kind,
                             const CloneParameters& theta, const std::vector<double>& warm_p,
                             const LociEmOptions& options) {
  // The clone distribution is built from the truncated probabilities at theta, so EM refits only
  // the frequencies, warm-started from warm_p.
  LociCloneDistribution held(truncated_clone_probabilities(kind, theta, core.max_clones()));
  LociFit fit = loci_em(core, held, LociPoint{warm_p, theta}, options);
  // The returned point carries theta exactly, whatever EM left in its own copy.
  fit.point.theta = theta;
  return fit;
}

}  // namespace

double clone_conditional_mean(CloneDistributionKind kind, const CloneParameters& theta,
                              int max_clones) {
  const std::vector<double> q = truncated_clone_probabilities(kind, theta, max_clones);
  double mean = 0.0;
  // Starts at n = 1, so q[0] adds nothing; with q[1] = q[2] = 0.5 and max_clones 2 the mean is
  // 1.5.
  for (int n = 1; n <= max_clones; ++n) mean += n * q[static_cast<std::size_t>(n)];
  return mean;
}

double mean_for_conditional_mean(CloneDistributionKind kind, double dispersal, double target,
                                 int max_clones) {
  double low = std::log(kCloneMeanLow);
  double high = std::log(kCloneMeanHigh);
  const auto at = [&](double log_mean) {
    return clone_conditional_mean(kind, {std::exp(log_mean), dispersal}, max_clones);
  };
  // A target outside what the bracket reaches returns the nearer bound instead of bisecting.
  if (at(low) >= target) return kCloneMeanLow;
  if (at(high) <= target) return kCloneMeanHigh;
  // Each step halves the log bracket, which starts about 23 wide.
  for (int step = 0; step < kMeanBisections; ++step) {
    const double middle = 0.5 * (low + high);
    (at(middle) < target ? low : high) = middle;
  }
  return std::exp(0.5 * (low + high));
}

LociFit conditional_mean_profile_fit(LociLikelihood& core, CloneDistributionKind kind,
                                     double target, const LociPoint& warm,
                                     const LociEmOptions& options) {
  const int max_clones = core.max_clones();
  const auto fit_at = [&](double dispersal, const std::vector<double>& p) {
    const double mean = mean_for_conditional_mean(kind, dispersal, target, max_clones);
    return fit_with_clones_held(core, kind, {mean, dispersal}, p, options);
  };
  // A Poisson has no dispersal to profile over, so one fit at the warm point's dispersal is the
  // profile value.
  if (kind == CloneDistributionKind::kPoisson) return fit_at(warm.theta.dispersal, warm.p);

  long e_steps = 0;
  bool converged = true;
  LociFit best;
  bool have = false;
  const auto consider = [&](double log_dispersal) {
    // Each later dispersal is warm-started from the best frequencies found so far, not from the
    // caller's.
    LociFit fit = fit_at(std::exp(log_dispersal), have ? best.point.p : warm.p);
    e_steps += fit.e_steps;
    converged = converged && fit.converged;
    const double value = fit.log_likelihood;
    // Ties keep the earlier fit, so only a strict rise replaces the best.
    if (!have || value > best.log_likelihood) {
      best = std::move(fit);
      have = true;
    }
    return value;
  };
  double a = std::log(kDispersalLow);
  double b = std::log(kDispersalCap);
  double c = b - kGolden * (b - a);
  double d = a + kGolden * (b - a);
  double fc = consider(c);
  double fd = consider(d);
  for (int step = 0; step < kDispersalSections; ++step) {
    // The higher inner value marks the side that keeps the maximum, so the bracket drops the other
    // end.
    if (fc >= fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - kGolden * (b - a);
      fc = consider(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + kGolden * (b - a);
      fd = consider(d);
    }
  }
  // The cap itself, where a near-Poisson distribution has its maximum.
  consider(std::log(kDispersalCap));
  // The summed E-steps are clamped to 2^30 so they fit the int field.
  best.e_steps = static_cast<int>(std::min<long>(e_steps, 1L << 30));
  best.converged = converged;
  return best;
}

LociInterval conditional_mean_limits(LociLikelihood& core, const LociCloneDistribution& clones,
                                     const LociFit& maximum, const LociLimitOptions& options) {
  // An empty interval comes back when the clone distribution is fixed or every MOI is known.
  if (clones.fixed() || core.moi() == MoiKnowledge::kKnown) return {};
  const CloneDistributionKind kind = clones.kind();
  const int max_clones = core.max_clones();
  const double estimate = clone_conditional_mean(kind, maximum.point.theta, max_clones);
  const LociProfileFit fit_at = [&](double value, const LociPoint& warm) {
    return conditional_mean_profile_fit(core, kind, value, warm, options.em);
  };
  // The search for limits of the conditional mean runs between 1 and max_clones.
  LociInterval interval = profile_limits(core, maximum, fit_at, estimate, 1.0,
                                         static_cast<double>(max_clones), false, options);
  interval.estimate = estimate;
  return interval;
}

}  // namespace qdl
