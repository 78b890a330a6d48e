// EM over L loci. One E-step is one pass of the likelihood core with its
// gradient: p_h dLL/dp_h is the expected number of clones of h in all
// hosts, q_n dLL/dq_n the expected number of hosts with n clones.
#include "estimate/loci_em.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace qdl {

namespace {

// A haplotype whose share of the expected clones falls short of its
// frequency by more than this is absent at the maximum.
constexpr double kAbsentDelta = -1e-6;
// Starts reaching within this of the best agree.
constexpr double kStartsAgree = 1e-6;
// SQUAREM halves its extrapolation towards a plain double EM step at most
// this often while a frequency would go negative.
constexpr int kExtrapolationHalvings = 50;

bool fitted_nb(const LociLikelihood& core, const LociCloneDistribution& clones) {
  return fits_clone_distribution(core, clones) &&
         clones.kind() == CloneDistributionKind::kNegativeBinomial;
}

// q at theta; none when every MOI is known.
std::vector<double> clone_q(const LociLikelihood& core, LociCloneDistribution& clones,
                            const CloneParameters& theta) {
  if (core.moi() == MoiKnowledge::kKnown) return {};
  return clones.at(theta).q;
}

struct EmImage {
  LociPoint next;
  double log_likelihood;
  bool possible;
};

// One EM step from x, and the log-likelihood at x.
EmImage em_map(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& x,
               const LociHold& hold) {
  const std::vector<double> q = clone_q(core, clones, x.theta);
  const LociEvaluation& e = core.evaluate(x.p, q, true);
  EmImage image{x, e.log_likelihood, e.possible};
  if (!e.possible) return image;
  if (hold.inside.empty()) {
    double total = 0.0;
    for (std::size_t h = 0; h < x.p.size(); ++h)
      total += image.next.p[h] = x.p[h] * e.d_frequency[h];
    for (double& v : image.next.p) v /= total;
  } else {
    // The held-sum M-step: each side shares out its own total.
    for (std::size_t h = 0; h < x.p.size(); ++h) image.next.p[h] = x.p[h] * e.d_frequency[h];
    meet_hold(image.next.p, hold);
  }
  if (fits_clone_distribution(core, clones)) {
    std::vector<double> weight(q.size(), 0.0);
    for (std::size_t n = 1; n < q.size(); ++n) weight[n] = q[n] * e.d_clone[n];
    image.next.theta =
        clone_distribution_m_step(clones.kind(), weight, core.max_clones(), x.theta, hold.clone);
  }
  return image;
}

// The point as one vector for SQUAREM: the frequencies, then the logs of
// the fitted parameters.
std::vector<double> flatten(const LociPoint& x, int parameters) {
  std::vector<double> v = x.p;
  if (parameters >= 1) v.push_back(std::log(x.theta.mean));
  if (parameters >= 2) v.push_back(std::log(x.theta.dispersal));
  return v;
}

LociPoint unflatten(const std::vector<double>& v, const LociPoint& like, int parameters) {
  LociPoint x = like;
  const std::size_t haplotypes = like.p.size();
  std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(haplotypes), x.p.begin());
  if (parameters >= 1)
    x.theta.mean = std::clamp(std::exp(v[haplotypes]), kCloneMeanLow, kCloneMeanHigh);
  if (parameters >= 2)
    x.theta.dispersal = std::clamp(std::exp(v[haplotypes + 1]), kDispersalLow, kDispersalCap);
  return x;
}

int fitted_parameters(const LociLikelihood& core, const LociCloneDistribution& clones) {
  if (!fits_clone_distribution(core, clones)) return 0;
  return clones.kind() == CloneDistributionKind::kNegativeBinomial ? 2 : 1;
}

double log_likelihood_at(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& x) {
  return core.evaluate(x.p, clone_q(core, clones, x.theta), false).log_likelihood;
}

// The gradient in the frequencies and in the logs of the fitted parameters.
struct Slopes {
  double log_likelihood;
  bool possible;
  std::vector<double> p;
  double log_mean;
  double log_dispersal;
};

Slopes slopes_at(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& x) {
  const std::vector<double> q = clone_q(core, clones, x.theta);
  const LociEvaluation& e = core.evaluate(x.p, q, true);
  Slopes s{e.log_likelihood, e.possible, e.d_frequency, 0.0, 0.0};
  if (!e.possible || !fits_clone_distribution(core, clones)) return s;
  const CloneDistributionValues& v = clones.at(x.theta);
  for (std::size_t n = 1; n < v.q.size(); ++n) {
    s.log_mean += e.d_clone[n] * v.d_mean[n];
    s.log_dispersal += e.d_clone[n] * v.d_dispersal[n];
  }
  s.log_mean *= x.theta.mean;
  s.log_dispersal *= x.theta.dispersal;
  return s;
}

// Solves a x = b in place by Gaussian elimination with partial pivoting;
// false when a is singular.
bool solve(std::vector<std::vector<double>>& a, std::vector<double>& b) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (!(std::fabs(a[pivot][col]) > 0.0)) return false;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r][col] / a[col][col];
      if (f == 0.0) continue;
      for (std::size_t c = col; c < n; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  for (std::size_t col = n; col-- > 0;) {
    double v = b[col];
    for (std::size_t c = col + 1; c < n; ++c) v -= a[col][c] * b[c];
    b[col] = v / a[col][col];
  }
  return true;
}

}  // namespace

std::vector<char> supported_haplotypes(int loci, const std::vector<LociClass>& classes) {
  const unsigned all = (1u << loci) - 1u;
  std::vector<char> supported(static_cast<std::size_t>(1) << loci, 0);
  for (const LociClass& c : classes) {
    const unsigned pure = all & ~(c.mixed_mask | c.missing_mask);
    for (unsigned h = 0; h <= all; ++h)
      if ((h & pure) == c.mutant_mask) supported[h] = 1;
  }
  return supported;
}

std::vector<double> support_start(int loci, const std::vector<LociClass>& classes) {
  const std::vector<char> supported = supported_haplotypes(loci, classes);
  double count = 0.0;
  for (char s : supported) count += s;
  std::vector<double> p(supported.size(), 0.0);
  for (std::size_t h = 0; h < p.size(); ++h)
    if (supported[h]) p[h] = 1.0 / count;
  return p;
}

void meet_hold(std::vector<double>& weights, const LociHold& hold) {
  double total[2] = {0.0, 0.0};  // outside, inside
  double members[2] = {0.0, 0.0};
  for (std::size_t h = 0; h < weights.size(); ++h) {
    total[hold.inside[h] ? 1 : 0] += weights[h];
    members[hold.inside[h] ? 1 : 0] += 1.0;
  }
  const double share[2] = {1.0 - hold.value, hold.value};
  for (std::size_t h = 0; h < weights.size(); ++h) {
    const int side = hold.inside[h] ? 1 : 0;
    weights[h] =
        total[side] > 0.0 ? weights[h] * (share[side] / total[side]) : share[side] / members[side];
  }
}

bool fits_clone_distribution(const LociLikelihood& core, const LociCloneDistribution& clones) {
  return !clones.fixed() && core.moi() != MoiKnowledge::kKnown && core.max_clones() > 1;
}

LociFit loci_em(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& start,
                const LociEmOptions& options) {
  return loci_em(core, clones, start, LociHold{}, options);
}

LociFit loci_em(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& start,
                const LociHold& hold, const LociEmOptions& options) {
  const int parameters = fitted_parameters(core, clones);
  LociFit fit;
  fit.point = start;
  EmImage first = em_map(core, clones, start, hold);
  fit.e_steps = 1;
  fit.log_likelihood = first.log_likelihood;
  if (!first.possible) return fit;
  while (fit.e_steps < options.max_e_steps) {
    // SQUAREM (the S3 step length): two EM steps, an extrapolation along
    // their secant, then a stabilising EM step.
    const LociPoint& x0 = fit.point;
    const LociPoint& x1 = first.next;
    const EmImage second = em_map(core, clones, x1, hold);
    const LociPoint& x2 = second.next;
    const std::vector<double> u0 = flatten(x0, parameters);
    const std::vector<double> u1 = flatten(x1, parameters);
    const std::vector<double> u2 = flatten(x2, parameters);
    std::vector<double> r(u0.size());
    std::vector<double> v(u0.size());
    double rr = 0.0;
    double vv = 0.0;
    for (std::size_t i = 0; i < u0.size(); ++i) {
      r[i] = u1[i] - u0[i];
      v[i] = u2[i] - u1[i] - r[i];
      rr += r[i] * r[i];
      vv += v[i] * v[i];
    }
    double alpha = vv > 0.0 ? -std::sqrt(rr / vv) : -1.0;
    alpha = std::min(alpha, -1.0);
    std::vector<double> u(u0.size());
    bool inside = false;
    for (int halving = 0; halving < kExtrapolationHalvings && !inside; ++halving) {
      inside = true;
      for (std::size_t i = 0; i < u.size(); ++i) {
        u[i] = u0[i] - 2 * alpha * r[i] + alpha * alpha * v[i];
        if (i < x0.p.size() && u[i] < 0.0) inside = false;
      }
      if (!inside) alpha = (alpha - 1.0) / 2.0;
    }
    LociPoint candidate = inside ? unflatten(u, x0, parameters) : x2;
    // A held parameter stays exactly where it is, not where exp(log) rounds it.
    if (hold.clone == CloneHold::kMean) candidate.theta.mean = x0.theta.mean;
    if (hold.clone == CloneHold::kDispersal) candidate.theta.dispersal = x0.theta.dispersal;
    double total = 0.0;
    for (double p : candidate.p) total += p;
    for (double& p : candidate.p) p /= total;
    EmImage stabilised = em_map(core, clones, candidate, hold);
    fit.e_steps += 2;
    LociPoint next;
    EmImage next_image;
    if (stabilised.possible && stabilised.log_likelihood >= second.log_likelihood) {
      next = stabilised.next;
    } else {
      next = x2;
    }
    next_image = em_map(core, clones, next, hold);
    ++fit.e_steps;
    const double rise = next_image.log_likelihood - fit.log_likelihood;
    fit.point = next;
    fit.log_likelihood = next_image.log_likelihood;
    first = std::move(next_image);
    if (!(rise > options.log_likelihood_change)) {
      fit.converged = true;
      break;
    }
  }
  return fit;
}

void newton_finish(LociLikelihood& core, LociCloneDistribution& clones, LociFit& fit) {
  const int parameters = fitted_parameters(core, clones);
  for (int iteration = 0; iteration < 50; ++iteration) {
    LociPoint& x = fit.point;
    // Frequencies below 1e-12 stay as they are: a difference step of 1e-5
    // of them would leave only the gradient's rounding.
    std::vector<int> present;
    for (std::size_t h = 0; h < x.p.size(); ++h)
      if (x.p[h] > 1e-12) present.push_back(static_cast<int>(h));
    // The free parameters of the clone distribution: the mean, and a
    // dispersal away from its bounds.
    const bool free_mean = parameters >= 1;
    const bool free_dispersal = parameters >= 2 &&
                                x.theta.dispersal < kDispersalCap * (1 - 1e-12) &&
                                x.theta.dispersal > kDispersalLow * (1 + 1e-12);
    const std::size_t m = present.size();
    const std::size_t size = m + (free_mean ? 1 : 0) + (free_dispersal ? 1 : 0);
    auto gradient_vector = [&](const Slopes& s) {
      std::vector<double> g;
      for (int h : present) g.push_back(s.p[h]);
      if (free_mean) g.push_back(s.log_mean);
      if (free_dispersal) g.push_back(s.log_dispersal);
      return g;
    };
    auto moved = [&](std::size_t j, double step) {
      LociPoint y = x;
      if (j < m)
        y.p[present[j]] += step;
      else if (free_mean && j == m)
        y.theta.mean *= std::exp(step);
      else
        y.theta.dispersal *= std::exp(step);
      return y;
    };
    const Slopes at = slopes_at(core, clones, x);
    if (!at.possible) return;
    const std::vector<double> g = gradient_vector(at);
    // The Hessian by central differences of the exact gradient, steps of
    // 1e-5 of each frequency and of each log parameter.
    std::vector<std::vector<double>> hessian(size, std::vector<double>(size, 0.0));
    for (std::size_t j = 0; j < size; ++j) {
      const double step = j < m ? 1e-5 * x.p[present[j]] : 1e-5;
      const Slopes up = slopes_at(core, clones, moved(j, step));
      const Slopes down = slopes_at(core, clones, moved(j, -step));
      if (!up.possible || !down.possible) return;
      const std::vector<double> gu = gradient_vector(up);
      const std::vector<double> gd = gradient_vector(down);
      for (std::size_t i = 0; i < size; ++i) hessian[i][j] = (gu[i] - gd[i]) / (2 * step);
    }
    // Newton on the simplex: H d + lambda 1 = -g over the frequencies, with
    // the changes of the frequencies summing to 0.
    std::vector<std::vector<double>> a(size + 1, std::vector<double>(size + 1, 0.0));
    std::vector<double> b(size + 1, 0.0);
    for (std::size_t i = 0; i < size; ++i) {
      for (std::size_t j = 0; j < size; ++j) a[i][j] = 0.5 * (hessian[i][j] + hessian[j][i]);
      if (i < m) a[i][size] = a[size][i] = 1.0;
      b[i] = -g[i];
    }
    if (!solve(a, b)) return;
    // A frequency the step takes below 0 stops at 0 (a projected step):
    // where the maximum puts a haplotype at 0, that is where it goes.
    bool improved = false;
    for (double t = 1.0; t > 1e-10; t *= 0.5) {
      LociPoint y = x;
      for (std::size_t j = 0; j < m; ++j)
        y.p[present[j]] = std::max(0.0, y.p[present[j]] + t * b[j]);
      if (free_mean)
        y.theta.mean = std::clamp(x.theta.mean * std::exp(t * b[m]), kCloneMeanLow, kCloneMeanHigh);
      if (free_dispersal)
        y.theta.dispersal =
            std::clamp(x.theta.dispersal * std::exp(t * b[size - 1]), kDispersalLow, kDispersalCap);
      double total = 0.0;
      for (double p : y.p) total += p;
      for (double& p : y.p) p /= total;
      const double value = log_likelihood_at(core, clones, y);
      if (value > fit.log_likelihood) {
        const double rise = value - fit.log_likelihood;
        fit.point = y;
        fit.log_likelihood = value;
        improved = rise > 1e-12;
        break;
      }
    }
    if (!improved) return;
  }
}

LociCertificate certify_maximum(LociLikelihood& core, LociCloneDistribution& clones, LociFit& fit) {
  LociCertificate certificate;
  Slopes s = slopes_at(core, clones, fit.point);
  if (!s.possible) {
    certificate.gap = std::numeric_limits<double>::infinity();
    certificate.em_log_likelihood = s.log_likelihood;
    return certificate;
  }
  auto clone_total = [&](const Slopes& at) {
    double total = 0.0;
    for (std::size_t h = 0; h < fit.point.p.size(); ++h) total += fit.point.p[h] * at.p[h];
    return total;
  };
  double total = clone_total(s);
  LociPoint cleaned = fit.point;
  std::vector<int> zeroed;
  for (std::size_t h = 0; h < cleaned.p.size(); ++h)
    if (cleaned.p[h] > 0.0 && (s.p[h] - total) / total < kAbsentDelta) {
      cleaned.p[h] = 0.0;
      zeroed.push_back(static_cast<int>(h));
    }
  if (!zeroed.empty()) {
    double sum = 0.0;
    for (double p : cleaned.p) sum += p;
    for (double& p : cleaned.p) p /= sum;
    // Kept only when the log-likelihood stays within 1e-9: a haplotype of
    // real weight that a stopped EM left with a negative delta is not absent.
    const Slopes after = slopes_at(core, clones, cleaned);
    if (after.possible && after.log_likelihood >= fit.log_likelihood - 1e-9) {
      fit.point = cleaned;
      fit.log_likelihood = after.log_likelihood;
      certificate.zeroed = zeroed;
      s = after;
      total = clone_total(s);
    }
  }
  certificate.gap = -std::numeric_limits<double>::infinity();
  for (std::size_t h = 0; h < fit.point.p.size(); ++h)
    certificate.gap = std::max(certificate.gap, (s.p[h] - total) / total);
  certificate.em_log_likelihood = fit.log_likelihood;
  const int parameters = fitted_parameters(core, clones);
  const CloneParameters& t = fit.point.theta;
  if (parameters >= 1 && t.mean > kCloneMeanLow && t.mean < kCloneMeanHigh)
    certificate.clone_slope = std::fabs(s.log_mean) / total;
  if (parameters >= 2 && t.dispersal > kDispersalLow && t.dispersal < kDispersalCap)
    certificate.clone_slope = std::max(certificate.clone_slope, std::fabs(s.log_dispersal) / total);
  return certificate;
}

LociEstimate estimate_loci_maximum(LociLikelihood& core, LociCloneDistribution& clones,
                                   const CloneParameters& theta_start, int random_starts,
                                   RandomSource& random, const LociEmOptions& options) {
  const std::vector<char> supported = supported_haplotypes(core.loci(), core.classes());
  LociEstimate estimate;
  bool have = false;
  for (int start = 0; start <= random_starts; ++start) {
    LociPoint x{support_start(core.loci(), core.classes()), theta_start};
    if (start > 0) {
      // Uniform on the simplex of the supported haplotypes: exponential draws,
      // normalised; (k + 0.5) / 32768 keeps every draw positive.
      double total = 0.0;
      for (std::size_t h = 0; h < x.p.size(); ++h) {
        if (!supported[h]) continue;
        const double u = (random.next_int15() + 0.5) / 32768.0;
        total += x.p[h] = -std::log(u);
      }
      for (double& p : x.p) p /= total;
    }
    LociFit fit = loci_em(core, clones, x, options);
    if (fitted_nb(core, clones) && fit.point.theta.dispersal >= kDispersalCap * (1 - 1e-9)) {
      // EM crawls along the cap; Newton finishes each start, so that starts
      // are compared at their maxima.
      fit.point.theta.dispersal = kDispersalCap;
      fit.log_likelihood = log_likelihood_at(core, clones, fit.point);
      newton_finish(core, clones, fit);
    }
    estimate.start_log_likelihoods.push_back(fit.log_likelihood);
    if (!have || fit.log_likelihood > estimate.fit.log_likelihood) {
      estimate.fit = std::move(fit);
      have = true;
    }
  }
  estimate.certificate = certify_maximum(core, clones, estimate.fit);
  for (double value : estimate.start_log_likelihoods)
    if (!(value >= estimate.fit.log_likelihood - kStartsAgree)) estimate.starts_agree = false;
  return estimate;
}

}  // namespace qdl
