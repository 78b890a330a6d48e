// The upper tail of the chi-square distribution with a whole number of
// degrees of freedom, the reference of likelihood-ratio tests.
#pragma once

namespace qdl {

// P(chi-square with `degrees_of_freedom` >= `statistic`): 1 for a
// statistic of 0 or below, or for no degrees of freedom.
double chi_square_upper_tail(double statistic, int degrees_of_freedom);

}  // namespace qdl
