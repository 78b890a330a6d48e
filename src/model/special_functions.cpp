// Special functions: log factorial by summation.
#include "model/special_functions.h"

#include <cmath>

namespace qdl {

double ln_factorial_sum(int n) {
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) sum += std::log(static_cast<double>(i));
  return sum;
}

}  // namespace qdl
