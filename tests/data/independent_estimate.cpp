// The binomial profile interval worked out independently of the program.
#include "independent_estimate.h"

#include <cmath>
#include <cstdio>

namespace qdl::test {

std::string independent_estimate(int count, int total) {
  if (total == 0) return "no counts were obtained so frequencies and CI cannot be estimated\n";
  const int a = count;
  const int b = total;
  const double f = static_cast<double>(a) / b;
  // Clamps p away from 0 and 1 so both logs in L stay finite. A count of 0 gives p = 1e-10 instead
  // of log(0).
  const double p = f > 0.999999 ? 0.999999999999 : (f < 1e-9 ? 1e-10 : f);
  const double lnC = std::lgamma(b + 1.0) - std::lgamma(a + 1.0) - std::lgamma(b - a + 1.0);
  const auto L = [&](double x) { return lnC + a * std::log(x) + (b - a) * std::log(1.0 - x); };
  // A bound is the first 0.001 grid step, walked outward from p, where the log-likelihood falls
  // more than 2 below its value at p.
  const double target = L(p) - 2.0;
  double lower = p;
  while (lower > 0.0 && !(L(lower) < target)) lower -= 0.001;
  if (lower <= 0.0) lower = 0.0;
  double upper = p;
  while (upper < 1.0 && !(L(upper) < target)) upper += 0.001;
  if (upper >= 1.0) upper = 1.0;
  char line[120];
  std::snprintf(line, sizeof line, " estimated frequency is %f with 95%% CI %f -> %f\n", f, lower,
                upper);
  return line;
}

}  // namespace qdl::test
