// Rules on parameter values shared by the parameter file's checks and the
// options of the commands that write parameter files.
#pragma once

namespace qdl {

// The largest detection limit: a minority clone is one carried by fewer
// than half of a sample's clones, so above one half the rule would lose both
// forms of some samples.
constexpr double kLargestDetectionLimit = 0.5;

// A detection limit the analysis can use when minority clones are lost:
// above 0 and at most kLargestDetectionLimit (a NaN is not).
inline bool detection_limit_allowed(double limit) {
  return limit > 0.0 && limit <= kLargestDetectionLimit;
}

// The most clones a simulated host carries at each transmission intensity
// ('H' high, 'L' low): the simulation draws clone numbers from a column that
// ends there. An accuracy check draws them while counting up to
// max_clones, so it needs max_clones at least this large.
constexpr int most_simulated_clones(char intensity) {
  return intensity == 'L' ? 3 : 8;
}

// Whether an accuracy check at `intensity` finds every simulated host's
// number of clones within `max_clones`.
constexpr bool max_clones_hold_simulated_hosts(int max_clones, char intensity) {
  return max_clones >= most_simulated_clones(intensity);
}

// The share of infected hosts a distribution of clones may put above
// max_clones before the report warns that max_clones may need increasing;
// the screen's summary judges a fit near its cap by the same share.
constexpr double kMaxClonesTailShare = 0.05;

}  // namespace qdl
