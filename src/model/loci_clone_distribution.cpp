// The exact truncated clone distribution, its derivatives, and the M-step
// that fits it to expected counts of hosts by number of clones.
#include "model/loci_clone_distribution.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace qdl {

namespace {

// Beyond this many terms the direct sum of the tail stops: it is only used
// when the tail holds at most half the mass, so its terms fall at least
// geometrically long before.
constexpr int kTailTermLimit = 100000;

// The M-step stops once a Newton step would move the log of each parameter
// by less than this.
constexpr double kSmallestStep = 1e-13;
// Below this, a whole Newton step on a concave stretch is the last one.
constexpr double kLastNewtonStep = 1e-6;

// The log of one untruncated probability's derivatives, per parameter.
struct LogSlopes {
  double mean;
  double dispersal;
};

class CloneTerms {
 public:
  CloneTerms(CloneDistributionKind kind, const CloneParameters& theta)
      : kind_(kind), mean_(theta.mean), r_(theta.dispersal) {
    if (kind_ == CloneDistributionKind::kPoisson) {
      log_f0_ = -mean_;
      ratio_ = mean_;
    } else {
      log_f0_ = -r_ * std::log1p(mean_ / r_);
      ratio_ = mean_ / (r_ + mean_);
      log_share_ = std::log(r_ / (r_ + mean_));
    }
    f0_ = std::exp(log_f0_);
    scaled_ = 1.0;
  }
  double log_f0() const { return log_f0_; }
  // f_n, then the next call gives f_(n+1).
  double value() const {
    return f0_ > 1e-300 ? scaled_ * f0_ : std::exp(std::log(scaled_) + log_f0_);
  }
  LogSlopes slopes() const {
    if (kind_ == CloneDistributionKind::kPoisson) return {n_ / mean_ - 1.0, 0.0};
    return {n_ / mean_ - (r_ + n_) / (r_ + mean_),
            harmonic_ + log_share_ + (mean_ - n_) / (r_ + mean_)};
  }
  void next() {
    if (kind_ == CloneDistributionKind::kPoisson) {
      scaled_ *= ratio_ / (n_ + 1.0);
    } else {
      scaled_ *= (r_ + n_) / (n_ + 1.0) * ratio_;
      harmonic_ += 1.0 / (r_ + n_);
    }
    n_ += 1.0;
  }
  // Adds f_n and f_n times each log slope, from the current n on, to the
  // sums until a term falls to 1e-18 of the sum (or kTailTermLimit terms),
  // leaving the terms where they stopped. The same arithmetic as value(),
  // slopes() and next() term by term; the divisions, which do not depend on
  // the running product, are worked out a block of terms at a time so that
  // they can go side by side.
  void sum_tail(double& sum, double& sum_mean, double& sum_dispersal) {
    constexpr int kBlock = 8;
    const bool poisson = kind_ == CloneDistributionKind::kPoisson;
    double slope_mean[kBlock];
    double dispersal_part[kBlock];  // (mean - n) / (r + mean)
    double factor[kBlock];          // f_(n+1) / f_n
    double step[kBlock];            // 1 / (r + n)
    for (int done = 0; done < kTailTermLimit; done += kBlock) {
      if (poisson) {
        for (int k = 0; k < kBlock; ++k) {
          const double n = n_ + k;
          slope_mean[k] = n / mean_ - 1.0;
          factor[k] = ratio_ / (n + 1.0);
        }
      } else {
        for (int k = 0; k < kBlock; ++k) {
          const double n = n_ + k;
          slope_mean[k] = n / mean_ - (r_ + n) / (r_ + mean_);
          dispersal_part[k] = (mean_ - n) / (r_ + mean_);
          factor[k] = (r_ + n) / (n + 1.0) * ratio_;
          step[k] = 1.0 / (r_ + n);
        }
      }
      for (int k = 0; k < kBlock && done + k < kTailTermLimit; ++k) {
        const double fn = value();
        const double slope_dispersal = poisson ? 0.0 : harmonic_ + log_share_ + dispersal_part[k];
        sum += fn;
        sum_mean += fn * slope_mean[k];
        sum_dispersal += fn * slope_dispersal;
        if (fn <= sum * 1e-18) return;
        scaled_ *= factor[k];
        if (!poisson) harmonic_ += step[k];
        n_ += 1.0;
      }
    }
  }
  // The same sum of f_n alone, stopping at the same term.
  double sum_tail_mass() {
    constexpr int kBlock = 8;
    const bool poisson = kind_ == CloneDistributionKind::kPoisson;
    double factor[kBlock];
    double sum = 0.0;
    for (int done = 0; done < kTailTermLimit; done += kBlock) {
      for (int k = 0; k < kBlock; ++k) {
        const double n = n_ + k;
        factor[k] = poisson ? ratio_ / (n + 1.0) : (r_ + n) / (n + 1.0) * ratio_;
      }
      for (int k = 0; k < kBlock && done + k < kTailTermLimit; ++k) {
        const double fn = value();
        sum += fn;
        if (fn <= sum * 1e-18) return sum;
        scaled_ *= factor[k];
        n_ += 1.0;
      }
    }
    return sum;
  }

 private:
  CloneDistributionKind kind_;
  double mean_;
  double r_;
  double log_f0_ = 0.0;
  double f0_ = 0.0;
  double ratio_ = 0.0;
  double log_share_ = 0.0;  // log(r / (r + mean)), the same for every n
  double scaled_ = 1.0;     // f_n / f_0
  double harmonic_ = 0.0;   // sum over j < n of 1 / (r + j)
  double n_ = 0.0;
};

}  // namespace

CloneDistributionValues truncated_clone_distribution(CloneDistributionKind kind,
                                                     const CloneParameters& theta, int max_clones) {
  assert(max_clones >= 1 && theta.mean > 0.0);
  assert(kind == CloneDistributionKind::kPoisson || theta.dispersal > 0.0);
  const std::size_t size = static_cast<std::size_t>(max_clones) + 1;
  CloneDistributionValues v;
  v.q.assign(size, 0.0);
  v.d_mean.assign(size, 0.0);
  v.d_dispersal.assign(size, 0.0);

  CloneTerms terms(kind, theta);
  const double f0 = terms.value();
  const LogSlopes s0 = terms.slopes();
  const double none = -std::expm1(terms.log_f0());  // 1 - f_0 without cancelling
  double below = f0;                                // the mass of n < max_clones
  double below_mean = f0 * s0.mean;
  double below_dispersal = f0 * s0.dispersal;
  std::vector<double> f(size, 0.0);
  std::vector<LogSlopes> slope(size, LogSlopes{0.0, 0.0});
  for (int n = 1; n < max_clones; ++n) {
    terms.next();
    f[n] = terms.value();
    slope[n] = terms.slopes();
    below += f[n];
    below_mean += f[n] * slope[n].mean;
    below_dispersal += f[n] * slope[n].dispersal;
  }
  double tail = 0.0;
  double tail_mean = 0.0;
  double tail_dispersal = 0.0;
  if (below <= 0.5) {
    // From 1 - f_0 as the conditioning takes it, so that the classes sum to
    // 1 within a rounding or two.
    tail = none;
    for (int n = 1; n < max_clones; ++n) tail -= f[n];
    // The slopes of all f_n sum to 0 over every n.
    tail_mean = -below_mean;
    tail_dispersal = -below_dispersal;
  } else {
    terms.next();
    terms.sum_tail(tail, tail_mean, tail_dispersal);
  }
  // Conditioning on at least one clone divides by the mass of n >= 1, as
  // summed here (equal to 1 - f_0 up to rounding, so the classes sum to 1
  // within a rounding or two); its derivative is -f_0 times the slope of
  // log f_0.
  double mass = tail;
  for (int n = max_clones - 1; n >= 1; --n) mass += f[n];
  const double none_summed = mass;
  const double cond_mean = f0 * s0.mean / none;
  const double cond_dispersal = f0 * s0.dispersal / none;
  for (int n = 1; n < max_clones; ++n) {
    v.q[n] = f[n] / none_summed;
    v.d_mean[n] = v.q[n] * (slope[n].mean + cond_mean);
    v.d_dispersal[n] = v.q[n] * (slope[n].dispersal + cond_dispersal);
  }
  v.q[max_clones] = tail / none_summed;
  v.d_mean[max_clones] = tail_mean / none_summed + v.q[max_clones] * cond_mean;
  v.d_dispersal[max_clones] = tail_dispersal / none_summed + v.q[max_clones] * cond_dispersal;
  if (kind == CloneDistributionKind::kPoisson)
    std::fill(v.d_dispersal.begin(), v.d_dispersal.end(), 0.0);
  return v;
}

std::vector<double> truncated_clone_probabilities(CloneDistributionKind kind,
                                                  const CloneParameters& theta, int max_clones) {
  assert(max_clones >= 1 && theta.mean > 0.0);
  assert(kind == CloneDistributionKind::kPoisson || theta.dispersal > 0.0);
  const std::size_t size = static_cast<std::size_t>(max_clones) + 1;
  std::vector<double> q(size, 0.0);
  CloneTerms terms(kind, theta);
  const double none = -std::expm1(terms.log_f0());
  double below = terms.value();
  for (int n = 1; n < max_clones; ++n) {
    terms.next();
    q[n] = terms.value();
    below += q[n];
  }
  double tail = 0.0;
  if (below <= 0.5) {
    tail = none;
    for (int n = 1; n < max_clones; ++n) tail -= q[n];
  } else {
    terms.next();
    tail = terms.sum_tail_mass();
  }
  double mass = tail;
  for (int n = max_clones - 1; n >= 1; --n) mass += q[n];
  for (int n = 1; n < max_clones; ++n) q[n] /= mass;
  q[max_clones] = tail / mass;
  return q;
}

LociCloneDistribution::LociCloneDistribution(CloneDistributionKind kind, int max_clones)
    : kind_(kind), max_clones_(max_clones), fixed_(false) {}

LociCloneDistribution::LociCloneDistribution(std::vector<double> fixed_q)
    : kind_(CloneDistributionKind::kPoisson),
      max_clones_(static_cast<int>(fixed_q.size()) - 1),
      fixed_(true),
      ready_(true) {
  values_.q = std::move(fixed_q);
  values_.d_mean.assign(values_.q.size(), 0.0);
  values_.d_dispersal.assign(values_.q.size(), 0.0);
}

const CloneDistributionValues& LociCloneDistribution::at(const CloneParameters& theta) {
  if (fixed_ || (ready_ && theta == last_)) return values_;
  values_ = truncated_clone_distribution(kind_, theta, max_clones_);
  last_ = theta;
  ready_ = true;
  ++computations_;
  return values_;
}

namespace {

struct ObjectiveAndSlope {
  double value;
  double d_log_mean;
  double d_log_dispersal;
};

ObjectiveAndSlope objective_with_slope(CloneDistributionKind kind, const CloneParameters& theta,
                                       int max_clones, const std::vector<double>& weight) {
  const CloneDistributionValues v = truncated_clone_distribution(kind, theta, max_clones);
  ObjectiveAndSlope o{0.0, 0.0, 0.0};
  for (int n = 1; n <= max_clones; ++n) {
    if (weight[n] == 0.0) continue;
    if (!(v.q[n] > 0.0)) return {-std::numeric_limits<double>::infinity(), 0.0, 0.0};
    o.value += weight[n] * std::log(v.q[n]);
    o.d_log_mean += weight[n] * v.d_mean[n] / v.q[n];
    o.d_log_dispersal += weight[n] * v.d_dispersal[n] / v.q[n];
  }
  o.d_log_mean *= theta.mean;
  o.d_log_dispersal *= theta.dispersal;
  return o;
}

CloneParameters from_logs(const double x[2]) {
  return {std::exp(x[0]), std::exp(x[1])};
}

}  // namespace

double clone_objective(CloneDistributionKind kind, const CloneParameters& theta, int max_clones,
                       const std::vector<double>& weight) {
  return objective_with_slope(kind, theta, max_clones, weight).value;
}

CloneParameters clone_distribution_m_step(CloneDistributionKind kind,
                                          const std::vector<double>& weight, int max_clones,
                                          const CloneParameters& start, CloneHold hold) {
  assert(static_cast<int>(weight.size()) == max_clones + 1);
  if (max_clones == 1) return start;  // every host has one clone whatever the parameters
  const int dims = kind == CloneDistributionKind::kPoisson ? 1 : 2;
  const double low[2] = {std::log(kCloneMeanLow), std::log(kDispersalLow)};
  const double high[2] = {std::log(kCloneMeanHigh), std::log(kDispersalCap)};
  double x[2] = {std::log(std::clamp(start.mean, kCloneMeanLow, kCloneMeanHigh)),
                 std::log(std::clamp(start.dispersal, kDispersalLow, kDispersalCap))};
  if (dims == 1) x[1] = std::log(start.dispersal > 0.0 ? start.dispersal : 1.0);
  auto slope_of = [&](const double at[2], double g[2]) {
    const ObjectiveAndSlope o = objective_with_slope(kind, from_logs(at), max_clones, weight);
    g[0] = o.d_log_mean;
    g[1] = dims == 2 ? o.d_log_dispersal : 0.0;
    return o.value;
  };
  double g[2];
  double value = slope_of(x, g);
  for (int iteration = 0; iteration < 200; ++iteration) {
    // The Hessian by central differences of the exact gradient.
    double h[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    const double step = 1e-5;
    for (int j = 0; j < dims; ++j) {
      double up[2] = {x[0], x[1]};
      double down[2] = {x[0], x[1]};
      up[j] += step;
      down[j] -= step;
      double gu[2];
      double gd[2];
      slope_of(up, gu);
      slope_of(down, gd);
      for (int i = 0; i < dims; ++i) h[i][j] = (gu[i] - gd[i]) / (2 * step);
    }
    // A coordinate at its bound with the slope pushing outwards stays there.
    bool free[2] = {hold != CloneHold::kMean, dims == 2 && hold != CloneHold::kDispersal};
    for (int i = 0; i < dims; ++i)
      if ((x[i] <= low[i] && g[i] < 0.0) || (x[i] >= high[i] && g[i] > 0.0)) free[i] = false;
    double d[2] = {0.0, 0.0};
    // Whether d is a Newton step on a concave stretch (not a scaled slope).
    bool newton = true;
    if (free[0] && free[1]) {
      const double det = h[0][0] * h[1][1] - h[0][1] * h[1][0];
      newton = h[0][0] < 0.0 && det > 0.0;
      if (newton) {
        d[0] = -(h[1][1] * g[0] - h[0][1] * g[1]) / det;
        d[1] = -(h[0][0] * g[1] - h[1][0] * g[0]) / det;
      } else {
        d[0] = g[0] / (std::fabs(h[0][0]) + 1.0);
        d[1] = g[1] / (std::fabs(h[1][1]) + 1.0);
      }
    } else {
      for (int i = 0; i < dims; ++i) {
        if (!free[i]) continue;
        newton = newton && h[i][i] < 0.0;
        d[i] = h[i][i] < 0.0 ? -g[i] / h[i][i] : g[i] / (std::fabs(h[i][i]) + 1.0);
      }
    }
    const double length = std::max(std::fabs(d[0]), std::fabs(d[1]));
    if (length > 2.0) {
      d[0] *= 2.0 / length;
      d[1] *= 2.0 / length;
    }
    // A step shorter than the stopping change leaves nothing to find: the
    // halvings below would only compare roundings.
    if (std::max(std::fabs(d[0]), std::fabs(d[1])) < kSmallestStep) break;
    double t = 1.0;
    bool moved = false;
    double trial[2];
    double trial_g[2];
    double trial_value = value;
    for (int halving = 0; halving < 60 && t * length >= kSmallestStep; ++halving, t *= 0.5) {
      for (int i = 0; i < 2; ++i)
        trial[i] = free[i] ? std::clamp(x[i] + t * d[i], low[i], high[i]) : x[i];
      trial_value = slope_of(trial, trial_g);
      if (trial_value >= value) {
        moved = true;
        break;
      }
    }
    if (!moved) break;
    const double change = std::max(std::fabs(trial[0] - x[0]), std::fabs(trial[1] - x[1]));
    x[0] = trial[0];
    x[1] = trial[1];
    g[0] = trial_g[0];
    g[1] = trial_g[1];
    value = trial_value;
    if (change < kSmallestStep) break;
    // After a whole Newton step this short the next would move the logs by
    // about its square, 1e-12, which changes the objective by far less than
    // a rounding: the maximum is reached.
    if (newton && t == 1.0 && length <= 2.0 && change < kLastNewtonStep) break;
  }
  CloneParameters fitted = from_logs(x);
  if (hold == CloneHold::kMean) fitted.mean = start.mean;
  if (dims == 1 || hold == CloneHold::kDispersal) fitted.dispersal = start.dispersal;
  return fitted;
}

}  // namespace qdl
