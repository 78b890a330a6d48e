// The special functions: log factorial by summation, the coefficients of the
// series of 1/Gamma against an independent computation, and both gamma
// routines against the library's gamma function in their own regimes.
#include "model/special_functions.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "analysis/initialise.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::near;

constexpr double kEpsilon = 2.220446049250313e-16;

// Euler's constant by Euler-Maclaurin: H_N - ln N - 1/(2N) + 1/(12N^2) -
// 1/(120N^4) + 1/(252N^6); the next term is below 1e-26 at N = 1000.
long double euler_gamma() {
  const long double N = 1000.0L;
  long double harmonic = 0.0L;
  for (int j = 1000; j >= 1; --j) harmonic += 1.0L / j;
  return harmonic - std::log(N) - 1.0L / (2.0L * N) + 1.0L / (12.0L * N * N) -
         1.0L / (120.0L * std::pow(N, 4.0L)) + 1.0L / (252.0L * std::pow(N, 6.0L));
}

// zeta(k), k >= 2: the terms 1..N-1 summed smallest first, then the tail
// from N by Euler-Maclaurin to the term in B6 (below 1e-25 at N = 1000).
long double zeta(int k) {
  const int N = 1000;
  long double sum = 0.0L;
  for (int j = N - 1; j >= 1; --j) sum += std::pow(static_cast<long double>(j), -k);
  const long double n = N;
  const long double kk = k;
  const long double tail =
      std::pow(n, 1 - k) / (kk - 1.0L) + std::pow(n, -k) / 2.0L + kk * std::pow(n, -k - 1) / 12.0L -
      kk * (kk + 1) * (kk + 2) * std::pow(n, -k - 3) / 720.0L +
      kk * (kk + 1) * (kk + 2) * (kk + 3) * (kk + 4) * std::pow(n, -k - 5) / 30240.0L;
  return sum + tail;
}

// The Taylor coefficients c_1..c_count of 1/Gamma(x), from
// 1/Gamma(x) = x exp(gamma x - sum_{k>=2} (-1)^k zeta(k) x^k / k):
// the exponential of a power series by the recurrence
// b_m = (1/m) sum_{k=1..m} k a_k b_{m-k}, and c_{m+1} = b_m.
std::vector<long double> inverse_gamma_coefficients(int count) {
  std::vector<long double> a(static_cast<std::size_t>(count), 0.0L);
  a[1] = euler_gamma();
  for (int k = 2; k < count; ++k) a[k] = -(k % 2 == 0 ? 1.0L : -1.0L) * zeta(k) / k;
  std::vector<long double> b(static_cast<std::size_t>(count), 0.0L);
  b[0] = 1.0L;
  for (int m = 1; m < count; ++m) {
    long double sum = 0.0L;
    for (int k = 1; k <= m; ++k) sum += k * a[k] * b[m - k];
    b[m] = sum / m;
  }
  return b;  // b[m] is c_{m+1}
}

TEST(SpecialFunctions, LnFactorialSumAgreesWithTheTableAndWithLgamma) {
  EXPECT_EQ(ln_factorial_sum(0), 0.0);
  EXPECT_EQ(ln_factorial_sum(1), 0.0);
  EXPECT_EQ(ln_factorial_sum(-3), 0.0);
  ReplicateTables tables{};
  fill_Ln_factorial(tables);
  for (int n : {2, 5, 10, 50, 171, 1000, 5000}) {
    SCOPED_TRACE(n);
    // The same logarithms added in the same order as the table.
    EXPECT_EQ(ln_factorial_sum(n), tables.Ln_factorial[n]);
    // n rounded additions: at most about n * 1.1e-16 relative.
    EXPECT_TRUE(near(std::lgamma(n + 1.0), ln_factorial_sum(n), n * kEpsilon, 1e-15));
  }
}

// How far typed coefficient c_k (k = 1..26) may lie from the true value.
// The published table is rounded to sixteen decimals, so one unit of the
// sixteenth decimal, except for c16, c17, c25 and c26, whose published last
// digits are themselves off by 1.05, 1.45, 1.73 and 2.18 units; there 2.5
// units. Plus half the spacing of doubles near the value, which the typed
// decimal lost on conversion.
double coefficient_allowance(int k) {
  const double typed = std::fabs(kInverseGammaSeries[static_cast<std::size_t>(k - 1)]);
  const double half_ulp = (std::nextafter(typed, 1.0) - typed) / 2.0;
  const bool published_off = k == 16 || k == 17 || k == 25 || k == 26;
  return (published_off ? 2.5e-16 : 1e-16) + half_ulp;
}

TEST(SpecialFunctions, SeriesCoefficientsMatchAnIndependentComputation) {
  const std::vector<long double> c = inverse_gamma_coefficients(26);
  ASSERT_EQ(kInverseGammaSeries.size(), c.size());
  for (int k = 1; k <= 26; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(near(static_cast<double>(c[k - 1]), kInverseGammaSeries[k - 1], 0.0,
                     coefficient_allowance(k)));
  }
}

TEST(SpecialFunctions, GammaValueAtTheWorkedPoints) {
  // The series reproduces Gamma(1) and Gamma(1/2) to about fifteen digits.
  EXPECT_TRUE(near(1.0, gamma_value(1.0), 1e-15, 0.0));
  EXPECT_TRUE(near(std::sqrt(M_PI), gamma_value(0.5), 1e-15, 0.0));
  // At 2 the series is used, and its sixteen-decimal coefficients grown by
  // 2^26 leave 0.99999998 (to the eight decimals given).
  EXPECT_TRUE(near(0.99999998, gamma_value(2.0), 0.0, 5e-9));
  // At 5 Stirling's series is used: 23.9999999921 to its ten decimals.
  EXPECT_EQ(gamma_value(5.0), gamma_stirling(5.0));
  EXPECT_TRUE(near(23.9999999921, gamma_value(5.0), 0.0, 5e-11));
}

TEST(SpecialFunctions, GammaValueOnZeroToTwoWithinTheSeriesOwnError) {
  const std::vector<long double> c = inverse_gamma_coefficients(40);
  for (int step = 1; step <= 200; ++step) {
    const double x = 0.01 * step;
    SCOPED_TRACE(x);
    // The sum differs from 1/Gamma(x) by the error of each coefficient
    // (its allowance times x^k), by the terms cut after x^26 (taken from the
    // independent coefficients), and by the rounding of 26 additions.
    double bound = 0.0;
    double magnitude = 0.0;
    for (int k = 1; k <= 40; ++k) {
      const double power = std::pow(x, k);
      if (k <= 26) {
        bound += coefficient_allowance(k) * power;
        magnitude += std::fabs(kInverseGammaSeries[k - 1]) * power;
      } else {
        bound += std::fabs(static_cast<double>(c[k - 1])) * power;
      }
    }
    bound += 30.0 * kEpsilon * magnitude;
    EXPECT_TRUE(near(1.0 / std::tgamma(x), 1.0 / gamma_value(x), 0.0, bound));
  }
}

TEST(SpecialFunctions, GammaStirlingAboveTwoWithinItsTruncation) {
  for (double x = 2.05; x <= 30.0; x += 0.35) {
    SCOPED_TRACE(x);
    // The first term left out is 1/(1188 x^9); 2 pi taken as 6.283185308
    // moves ln Gamma by 6.5e-11; rounding in the terms of about x ln x.
    const double rel_tol =
        1.0 / (1188.0 * std::pow(x, 9.0)) + 7e-11 + 16.0 * kEpsilon * (1.0 + x * std::log(x));
    EXPECT_TRUE(near(std::tgamma(x), gamma_stirling(x), rel_tol, 0.0));
    EXPECT_EQ(gamma_value(x), gamma_stirling(x));
  }
}

}  // namespace
}  // namespace qdl
