// The chi-square upper tail by its finite sums. With k degrees of freedom
// and y = x / 2, it is e^-y times the sum of y^j / j! for j < k / 2 when k
// is even, and erfc(sqrt(y)) plus e^-y times the sum of y^(j + 1/2) /
// Gamma(j + 3/2) for j <= (k - 3) / 2 when k is odd. Every term is
// positive, so nothing cancels; each is formed in logarithms, so that
// e^-y underflowing does not take terms that matter with it.
#include "model/chi_square.h"

#include <cmath>

namespace qdl {

double chi_square_upper_tail(double statistic, int degrees_of_freedom) {
  if (!(statistic > 0.0) || degrees_of_freedom <= 0) return 1.0;
  const double y = 0.5 * statistic;
  const double log_y = std::log(y);
  const bool odd = degrees_of_freedom % 2 == 1;
  const int terms = odd ? (degrees_of_freedom - 1) / 2 : degrees_of_freedom / 2;
  double total = odd ? std::erfc(std::sqrt(y)) : 0.0;
  for (int j = 0; j < terms; ++j) {
    const double a = odd ? j + 0.5 : j;
    total += std::exp(a * log_y - y - std::lgamma(a + 1.0));
  }
  return total < 1.0 ? total : 1.0;
}

}  // namespace qdl
