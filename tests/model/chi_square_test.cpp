// The chi-square upper tail against published quantiles and closed forms.
#include "model/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::near;

// The 95% and 99% quantiles of the chi-square distribution as printed to
// 15 or 16 digits in standard tables: the tail there is 0.05 or 0.01, to
// 1e-12 relative (the quantiles' last digit moves the tail by less).
TEST(ChiSquare, UpperTailAtTabulatedQuantiles) {
  struct Case {
    int df;
    double quantile;
    double tail;
  };
  const Case cases[] = {
      {1, 3.841458820694124, 0.05}, {2, 5.991464547107979, 0.05},  {3, 7.814727903251178, 0.05},
      {4, 9.487729036781154, 0.05}, {5, 11.070497693516351, 0.05}, {10, 18.307038053275146, 0.05},
      {1, 6.634896601021214, 0.01}, {2, 9.210340371976184, 0.01},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(near(c.tail, chi_square_upper_tail(c.quantile, c.df), 1e-12, 0.0)) << c.df;
}

// Closed forms: two degrees of freedom e^(-x/2); one erfc(sqrt(x/2)). Far
// in the tail with many degrees of freedom the terms are formed in
// logarithms: at 3000 on 2000 degrees of freedom e^-1500 underflows but the
// tail does not (the normal approximation of the Wilson-Hilferty cube root
// puts it near 3e-43; only its order of magnitude is checked).
TEST(ChiSquare, ClosedFormsAndTheFarTail) {
  for (double x : {0.1, 1.0, 7.5, 40.0, 700.0}) {
    EXPECT_TRUE(near(std::exp(-x / 2), chi_square_upper_tail(x, 2), 1e-13, 0.0)) << x;
    EXPECT_TRUE(near(std::erfc(std::sqrt(x / 2)), chi_square_upper_tail(x, 1), 1e-13, 0.0)) << x;
  }
  EXPECT_EQ(1.0, chi_square_upper_tail(0.0, 3));
  EXPECT_EQ(1.0, chi_square_upper_tail(-1.0, 3));
  EXPECT_EQ(1.0, chi_square_upper_tail(5.0, 0));
  const double far = chi_square_upper_tail(3000.0, 2000);
  EXPECT_GT(far, 1e-44);
  EXPECT_LT(far, 1e-42);
}

}  // namespace
}  // namespace qdl
