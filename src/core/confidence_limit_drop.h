// The 95% limits of every estimate lie where the log-likelihood has fallen
// this far below its maximum (half the 95% point, 3.84, of chi-squared with
// one degree of freedom, rounded to 2).
#pragma once

namespace qdl {

constexpr double CI_LnL_drop = 2.0;

}  // namespace qdl
