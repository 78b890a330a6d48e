// How far rounding alone can carry a total of non-negative terms past its
// bound, for the range checks of the model.
#pragma once

#include <cfloat>

namespace qdl {

// Each term and each addition of a total of `terms` non-negative values that
// belong in [0, 1] can be off by a unit in the last place of 1, so the total
// can lie up to about terms * DBL_EPSILON above its true value. Four units a
// term leaves room for terms that are themselves products or quotients. A
// check that a total is at most 1 compares with 1 plus this allowance:
// rounding cannot cross it, a real fault (a term counted twice, a table not
// rescaled) lies many orders of magnitude beyond it.
constexpr double rounding_allowance(double terms) {
  return 4.0 * terms * DBL_EPSILON;
}

// The bound a total of `terms` values that should sum to at most 1 may reach.
constexpr double rounded_one(double terms) {
  return 1.0 + rounding_allowance(terms);
}

}  // namespace qdl
