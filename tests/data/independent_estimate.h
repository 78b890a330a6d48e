// The line of a frequency estimate with its interval, worked out in the
// tests independently of the program's routines.
#pragma once

#include <string>

namespace qdl::test {

// " estimated frequency is ... with 95% CI ... -> ...\n" for `count` of
// `total` (or the no-counts line for a total of 0), with the binomial
// coefficient from std::lgamma and the 0.001 grid walked outwards.
std::string independent_estimate(int count, int total);

}  // namespace qdl::test
