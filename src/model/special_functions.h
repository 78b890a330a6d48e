// Special functions of the clone distribution and the direct counts: log
// factorial by summation and the gamma function by series.
#pragma once

#include <array>
#include <vector>

namespace qdl {

// The coefficients c1..c26 of 1/Gamma(x) = sum of c_k x^k, as published to
// sixteen decimals. Rounding them to sixteen decimals, and cutting the series
// after x^26, limits the accuracy of gamma_value as x approaches 2 (about
// 2e-8 relative at x = 2).
constexpr std::array<double, 26> kInverseGammaSeries = {
    1.0000000000000000,  0.5772156649015329,  -0.6558780715202538, -0.0420026350340952,
    0.1665386113822915,  -0.0421977345555443, -0.0096219715278770, 0.0072189432466630,
    -0.0011651675918591, -0.0002152416741149, 0.0001280502823882,  -0.0000201348547807,
    -0.0000012504934821, 0.0000011330272320,  -0.0000002056338417, 0.0000000061160950,
    0.0000000050020075,  -0.0000000011812746, 0.0000000001043427,  0.0000000000077823,
    -0.0000000000036968, 0.0000000000005100,  -0.0000000000000206, -0.0000000000000054,
    0.0000000000000014,  0.0000000000000001};

// ln(n!) as the sum of ln(i) for i = 1..n, added in that order; 0 for n <= 1.
double ln_factorial_sum(int n);

// Lengthens `table` of ln(n!) so that it holds n = 0..last, each new entry
// the one before plus ln(n), as ln_factorial_sum adds them. Entries already
// there are kept; a table as long or longer is left as it is.
void extend_ln_factorials(std::vector<double>& table, int last);

// Gamma(x): by Stirling's series above 2, otherwise as 1 over the power
// series of 1/Gamma(x) (x = 2 takes the series).
double gamma_value(double x);

// Gamma(x) by Stirling's series to the term in 1/x^7, with 2 pi taken as
// 6.283185308. Meant for x > 2.
double gamma_stirling(double x);

}  // namespace qdl
