// Profile limits of a prevalence over L loci.
#include "estimate/prevalence_limits.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimate/loci_em.h"
#include "model/loci_prevalence.h"

namespace qdl {

namespace {

// The search over the clone distribution's parameters stops when the
// bracket (Brent) or the step (BOBYQA) in their logarithms is below this:
// the profile is flat at its maximum, so the log-likelihood left behind is
// of the order of the information times its square, far below the 1e-6 in
// the prevalence the limits are found to.
constexpr double kPrevalenceThetaTolerance = 1e-4;
// The first step in the logarithm of a parameter away from the warm start.
constexpr double kPrevalenceThetaStep = 0.02;
// The slope search over the mean stops at a slope of the profile in the
// logarithm of the mean below this: with the profile's curvature there
// (hundreds a unit for hundreds of hosts) the log-likelihood left behind,
// slope^2 / (2 curvature), is near 1e-9.
constexpr double kPrevalenceSlopeClose = 1e-3;
// Most held-sum EMs one profile point runs in its search.
constexpr int kPrevalenceThetaEvaluations = 120;

// One profile point's search: the held-sum EM at each trial clone
// distribution, and the best fit so far.
struct PrevalenceSearch {
  LociLikelihood* core = nullptr;
  CloneDistributionKind kind = CloneDistributionKind::kPoisson;
  const std::vector<char>* inside = nullptr;
  double prevalence = 0.0;
  const LociEmOptions* options = nullptr;
  LociFit best;
  bool have_best = false;
  long e_steps = 0;
  int evaluations = 0;
  // The last trial: its fit, the clone distribution with its derivatives,
  // and the set's frequency held.
  LociFit last;
  CloneDistributionValues values;
  double held = 0.0;

  double at(const CloneParameters& theta) {
    values = truncated_clone_distribution(kind, theta, core->max_clones());
    LociCloneDistribution fixed(values.q);
    LociPoint warm = best.point;
    warm.theta = theta;
    held = set_frequency_for_prevalence(values.q, prevalence);
    const LociHold hold{*inside, held, CloneHold::kNone};
    last = loci_profile_fit(*core, fixed, warm, hold, *options);
    last.point.theta = theta;
    e_steps += last.e_steps;
    ++evaluations;
    if (!have_best || last.log_likelihood > best.log_likelihood) {
      best = last;
      have_best = true;
    }
    return last.log_likelihood;
  }

  // The slope of the profile over the logarithm of the mean at the last
  // trial. At the held-sum maximum the shares within each side of the set
  // are at their best, so only two paths count: the clone distribution's
  // own, sum of dLL/dq_n dq_n/dmean; and the set's frequency v, which the
  // held prevalence ties to the mean by dv/dmean = (dG/dmean)(1 - v) /
  // G'(1 - v), each side of the set rescaled, dLL/dv = E_inside / v -
  // E_outside / (1 - v). NaN where v is 0 or 1 or the trial impossible.
  double last_log_mean_slope() {
    if (!(held > 0.0 && held < 1.0) || !std::isfinite(last.log_likelihood))
      return std::numeric_limits<double>::quiet_NaN();
    const LociEvaluation& e = core->evaluate(last.point.p, values.q, true);
    ++e_steps;
    if (!e.possible) return std::numeric_limits<double>::quiet_NaN();
    double direct = 0.0;
    for (std::size_t n = 1; n < values.q.size(); ++n) direct += e.d_clone[n] * values.d_mean[n];
    double expected_inside = 0.0;
    double expected_outside = 0.0;
    for (std::size_t h = 0; h < last.point.p.size(); ++h)
      ((*inside)[h] ? expected_inside : expected_outside) += last.point.p[h] * e.d_frequency[h];
    const double through_held = expected_inside / held - expected_outside / (1.0 - held);
    const double rest = 1.0 - held;
    double generating_slope = 0.0;
    double power = 1.0;
    for (std::size_t n = 1; n < values.q.size(); ++n) {
      power *= rest;
      generating_slope += values.d_mean[n] * power;
    }
    const double held_slope = generating_slope / set_prevalence_slope(values.q, held);
    return last.point.theta.mean * (direct + through_held * held_slope);
  }
};

double prevalence_at_log_mean(PrevalenceSearch& search, double dispersal, double log_mean) {
  return search.at({std::exp(log_mean), dispersal});
}

// The mean's search for a Poisson: the root of the profile's slope in the
// logarithm of the mean, stepped out to a change of sign and closed in by
// Illinois regula falsi. False when a slope cannot be had (a set's
// frequency of 0 or 1), for the search by values to take over.
bool prevalence_slope_search(PrevalenceSearch& search, double dispersal, double x0, double low,
                             double high) {
  auto slope_at = [&](double x) {
    prevalence_at_log_mean(search, dispersal, x);
    return search.last_log_mean_slope();
  };
  double a = std::clamp(x0, low, high);
  double fa = slope_at(a);
  if (!std::isfinite(fa)) return false;
  if (std::fabs(fa) < kPrevalenceSlopeClose) return true;
  const double direction = fa > 0.0 ? 1.0 : -1.0;
  double step = kPrevalenceThetaStep;
  double b = a;
  double fb = fa;
  for (int i = 0; i < 40 && (fb > 0.0) == (fa > 0.0); ++i) {
    a = b;
    fa = fb;
    b = std::clamp(a + direction * step, low, high);
    if (b == a) return true;  // the best at a bound
    fb = slope_at(b);
    if (!std::isfinite(fb)) return false;
    if (std::fabs(fb) < kPrevalenceSlopeClose) return true;
    step *= 2;
  }
  if ((fb > 0.0) == (fa > 0.0)) return false;
  for (int i = 0; i < kPrevalenceThetaEvaluations && std::fabs(b - a) > kPrevalenceThetaTolerance;
       ++i) {
    const double c = b - fb * (b - a) / (fb - fa);
    const double fc = slope_at(c);
    if (!std::isfinite(fc)) return false;
    if (std::fabs(fc) < kPrevalenceSlopeClose) return true;
    if ((fc > 0.0) != (fb > 0.0)) {
      a = b;
      fa = fb;
    } else {
      fa /= 2;
    }
    b = c;
    fb = fc;
  }
  return true;
}

// Brent's method (parabolic steps guarded by golden sections) for the
// largest f on [a, b], which holds x with value fx, f lower at both ends.
template <typename F>
void prevalence_brent(F f, double a, double b, double x, double fx, double tolerance) {
  constexpr double kGolden = 0.3819660112501051;
  double w = x, v = x, fw = fx, fv = fx;
  double d = 0.0, e = 0.0;
  for (int i = 0; i < kPrevalenceThetaEvaluations; ++i) {
    const double middle = 0.5 * (a + b);
    const double tol2 = 2 * tolerance;
    if (std::fabs(x - middle) <= tol2 - 0.5 * (b - a)) return;
    bool golden = true;
    if (std::fabs(e) > tolerance) {
      // Values negated: a parabola through the three best points, minimised.
      const double r = (x - w) * (fv - fx);
      double q = (x - v) * (fw - fx);
      double p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const double last = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * last) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = middle > x ? tolerance : -tolerance;
        golden = false;
      }
    }
    if (golden) {
      e = x >= middle ? a - x : b - x;
      d = kGolden * e;
    }
    const double u = std::fabs(d) >= tolerance ? x + d : x + (d > 0 ? tolerance : -tolerance);
    const double fu = f(u);
    if (fu >= fx) {
      (u >= x ? a : b) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      (u < x ? a : b) = u;
      if (fu >= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu >= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
}

// The largest f over [low, high] from x0: steps out by a first step,
// doubling, to a point lower on each side (or a bound), then Brent's
// method. A held value no clone distribution can meet (minus infinity at
// x0: whether a class is possible does not depend on the distribution's
// parameters) ends the search at once.
template <typename F>
void prevalence_line_search(F f, double x0, double low, double high) {
  double x = std::clamp(x0, low, high);
  double fx = f(x);
  if (!std::isfinite(fx)) return;
  double step = kPrevalenceThetaStep;
  const double right = std::min(x + step, high);
  const double f_right = right > x ? f(right) : -std::numeric_limits<double>::infinity();
  double direction = 1.0;
  double behind = x;
  if (f_right > fx) {
    x = right;
    fx = f_right;
  } else {
    const double left = std::max(x - step, low);
    const double f_left = left < x ? f(left) : -std::numeric_limits<double>::infinity();
    if (!(f_left > fx)) return prevalence_brent(f, left, right, x, fx, kPrevalenceThetaTolerance);
    direction = -1.0;
    x = left;
    fx = f_left;
  }
  // Uphill from `behind` to x: on until a point lower than x.
  for (int i = 0; i < 40; ++i) {
    step *= 2;
    const double ahead = std::clamp(x + direction * step, low, high);
    if (ahead == x) return;
    const double f_ahead = f(ahead);
    if (!(f_ahead > fx))
      return prevalence_brent(f, std::min(behind, ahead), std::max(behind, ahead), x, fx,
                              kPrevalenceThetaTolerance);
    behind = x;
    x = ahead;
    fx = f_ahead;
  }
}

double prevalence_bobyqa_value(unsigned n, const double* x, double* gradient, void* data) {
  (void)n;
  (void)gradient;
  PrevalenceSearch& search = *static_cast<PrevalenceSearch*>(data);
  const double value = search.at({std::exp(x[0]), std::exp(x[1])});
  // BOBYQA needs a finite value; a held point a sample cannot meet is far
  // below any other.
  return std::isfinite(value) ? value : -1e300;
}

void prevalence_negative_binomial_search(PrevalenceSearch& search, const CloneParameters& start) {
  const double low[2] = {std::log(kCloneMeanLow), std::log(kDispersalLow)};
  const double high[2] = {std::log(kCloneMeanHigh), std::log(kDispersalCap)};
  double x[2] = {std::clamp(std::log(start.mean), low[0], high[0]),
                 std::clamp(std::log(start.dispersal), low[1], high[1])};
  nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, 2);
  nlopt_set_lower_bounds(opt, low);
  nlopt_set_upper_bounds(opt, high);
  nlopt_set_max_objective(opt, &prevalence_bobyqa_value, &search);
  nlopt_set_xtol_abs1(opt, kPrevalenceThetaTolerance);
  nlopt_set_maxeval(opt, kPrevalenceThetaEvaluations);
  nlopt_set_initial_step1(opt, kPrevalenceThetaStep);
  double value = 0.0;
  if (std::isfinite(search.at({std::exp(x[0]), std::exp(x[1])}))) nlopt_optimize(opt, x, &value);
  nlopt_destroy(opt);
}

}  // namespace

std::vector<double> fixed_prevalence_distribution(const LociLikelihood& core,
                                                  LociCloneDistribution& clones) {
  if (core.moi() == MoiKnowledge::kKnown)
    return measured_moi_distribution(core.classes(), core.max_clones());
  // Handed in, or one clone a host at most (max_clones 1).
  if (!fits_clone_distribution(core, clones)) return clones.at({}).q;
  return {};
}

double point_prevalence(const LociLikelihood& core, LociCloneDistribution& clones,
                        const LociPoint& point, const std::vector<char>& inside) {
  std::vector<double> q = fixed_prevalence_distribution(core, clones);
  if (q.empty()) q = clones.at(point.theta).q;
  return set_prevalence(q, set_frequency(point.p, inside));
}

LociFit prevalence_profile_fit(LociLikelihood& core, CloneDistributionKind kind,
                               const LociPoint& warm, const std::vector<char>& inside,
                               double prevalence, const LociEmOptions& options) {
  PrevalenceSearch search;
  search.core = &core;
  search.kind = kind;
  search.inside = &inside;
  search.prevalence = prevalence;
  search.options = &options;
  search.best.point = warm;
  if (kind == CloneDistributionKind::kPoisson) {
    const double dispersal = warm.theta.dispersal;
    const double low = std::log(kCloneMeanLow);
    const double high = std::log(kCloneMeanHigh);
    if (!prevalence_slope_search(search, dispersal, std::log(warm.theta.mean), low, high))
      prevalence_line_search(
          [&](double log_mean) { return prevalence_at_log_mean(search, dispersal, log_mean); },
          std::log(search.best.point.theta.mean), low, high);
  } else {
    prevalence_negative_binomial_search(search, warm.theta);
  }
  LociFit fit = search.best;
  fit.e_steps = static_cast<int>(std::min<long>(search.e_steps, std::numeric_limits<int>::max()));
  return fit;
}

LociInterval prevalence_limits(LociLikelihood& core, LociCloneDistribution& clones,
                               const LociFit& maximum, const std::vector<char>& inside,
                               const LociLimitOptions& options) {
  const std::vector<double> fixed_q = fixed_prevalence_distribution(core, clones);
  if (!fixed_q.empty()) {
    LociInterval interval = set_limits(core, clones, maximum, inside, options);
    if (!interval.searched) return interval;
    interval.estimate = set_prevalence(fixed_q, interval.estimate);
    for (LociLimit* limit : {&interval.lower, &interval.upper})
      if (limit->found) limit->value = set_prevalence(fixed_q, limit->value);
    return interval;
  }
  const std::vector<char> supported = supported_haplotypes(core.loci(), core.classes());
  const SetKind set = set_kind(inside, supported);
  if (set == SetKind::unsupported) return {};
  if (set == SetKind::whole) return whole_set_interval();
  const CloneDistributionKind kind = clones.kind();
  auto fit_at = [&](double prevalence, const LociPoint& warm) {
    return prevalence_profile_fit(core, kind, warm, inside, prevalence, options.em);
  };
  return profile_limits(core, maximum, fit_at,
                        point_prevalence(core, clones, maximum.point, inside), 0.0, 1.0, true,
                        options);
}

}  // namespace qdl
