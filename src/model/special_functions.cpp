// Special functions: log factorial by summation, the gamma function by the
// power series of its reciprocal and by Stirling's series.
#include "model/special_functions.h"

#include <cmath>
#include <cstddef>

namespace qdl {

double ln_factorial_sum(int n) {
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) sum += std::log(static_cast<double>(i));
  return sum;
}

void extend_ln_factorials(std::vector<double>& table, int last) {
  if (last < 0 || static_cast<int>(table.size()) > last) return;
  table.reserve(static_cast<std::size_t>(last) + 1);
  const double ln_one = std::log(1.0);
  while (static_cast<int>(table.size()) <= last) {
    const int n = static_cast<int>(table.size());
    table.push_back(n <= 1 ? ln_one : table.back() + std::log(static_cast<double>(n)));
  }
}

double gamma_value(double x) {
  if (x > 2.0) return gamma_stirling(x);
  // Terms added from x^1 upwards, each power from the library.
  double series = 0.0;
  for (std::size_t k = 0; k < kInverseGammaSeries.size(); ++k)
    series += kInverseGammaSeries[k] * std::pow(x, static_cast<double>(k + 1));
  return 1.0 / series;
}

double gamma_stirling(double x) {
  const double ln_gamma = (x - 0.5) * std::log(x) - x + 0.5 * std::log(6.283185308) +
                          1.0 / (12.0 * x) - 1.0 / (360.0 * std::pow(x, 3.0)) +
                          1.0 / (1260.0 * std::pow(x, 5.0)) - 1.0 / (1680.0 * std::pow(x, 7.0));
  return std::exp(ln_gamma);
}

}  // namespace qdl
