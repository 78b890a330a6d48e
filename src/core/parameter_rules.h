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

}  // namespace qdl
