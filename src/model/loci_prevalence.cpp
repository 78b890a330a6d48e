// The prevalence of a set of haplotypes, its inverse and its slope.
#include "model/loci_prevalence.h"

#include <cassert>
#include <cmath>

namespace qdl {

double set_frequency(const std::vector<double>& p, const std::vector<char>& inside) {
  assert(p.size() == inside.size());
  double total = 0.0;
  for (std::size_t h = 0; h < p.size(); ++h)
    if (inside[h]) total += p[h];
  return total;
}

double set_prevalence(const std::vector<double>& q, double p_set) {
  // 1 - (1 - p)^n as -expm1(n log1p(-p)): 1 - G(1 - p) computed directly
  // would lose every digit of a prevalence near 1e-16 and many above it.
  const double log_rest = std::log1p(-p_set);
  double total = 0.0;
  for (std::size_t n = 1; n < q.size(); ++n)
    if (q[n] > 0.0) total += q[n] * -std::expm1(static_cast<double>(n) * log_rest);
  return total;
}

double set_prevalence_slope(const std::vector<double>& q, double p_set) {
  const double s = 1.0 - p_set;
  double slope = 0.0;
  for (std::size_t n = q.size() - 1; n >= 1; --n) slope = slope * s + static_cast<double>(n) * q[n];
  return slope;
}

double set_frequency_for_prevalence(const std::vector<double>& q, double prevalence) {
  if (!(prevalence > 0.0)) return 0.0;
  double low = 0.0;
  double high = 1.0;
  if (!(set_prevalence(q, high) > 0.0)) return 0.0;
  if (prevalence >= set_prevalence(q, high)) return 1.0;
  // The prevalence is concave in the frequency, so Newton from below never
  // passes the root; the bracket still guards against rounding.
  double x = 0.0;
  for (int i = 0; i < 200; ++i) {
    const double f = set_prevalence(q, x) - prevalence;
    if (f == 0.0) return x;
    (f < 0.0 ? low : high) = x;
    const double slope = set_prevalence_slope(q, x);
    double next = slope > 0.0 ? x - f / slope : 0.5 * (low + high);
    if (!(next > low && next < high)) next = 0.5 * (low + high);
    if (next == x) break;
    x = next;
  }
  // The last iterate or an end of the bracket: whichever comes closest.
  double best = x;
  for (double candidate : {low, high})
    if (std::fabs(set_prevalence(q, candidate) - prevalence) <
        std::fabs(set_prevalence(q, best) - prevalence))
      best = candidate;
  return best;
}

std::vector<double> measured_moi_distribution(const std::vector<LociClass>& classes,
                                              int max_clones) {
  std::vector<double> q(static_cast<std::size_t>(max_clones) + 1, 0.0);
  double total = 0.0;
  for (const LociClass& c : classes)
    if (c.moi >= 1 && c.moi <= max_clones) {
      q[static_cast<std::size_t>(c.moi)] += c.count;
      total += c.count;
    }
  if (total > 0.0)
    for (double& x : q) x /= total;
  return q;
}

}  // namespace qdl
