// Special functions of the clone distribution and the direct counts.
#pragma once

namespace qdl {

// ln(n!) as the sum of ln(i) for i = 1..n, added in that order; 0 for n <= 1.
double ln_factorial_sum(int n);

}  // namespace qdl
