// The rules on parameter values that the parameter file's checks, the
// import and the simulation share.
#include "core/parameter_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qdl {
namespace {

TEST(ParameterRules, MaxClonesMustHoldTheSimulatedHostsOfTheIntensity) {
  // The high-transmission column is 3, 33, 9, 9, 15, 4, 5 and 4 parts in 82
  // for 1 to 8 clones: through 7 clones it reaches 78/82, only at 8 the
  // whole. The low column is 0.60, 0.35, 0.05: the whole only at 3.
  struct Case {
    int max_clones;
    char intensity;
    bool holds;
  };
  const std::vector<Case> cases{{8, 'H', true},  {7, 'H', false}, {6, 'H', false},
                                {20, 'H', true}, {3, 'L', true},  {2, 'L', false},
                                {1, 'L', false}, {20, 'L', true}, {1, 'H', false}};
  for (const Case& c : cases)
    EXPECT_EQ(max_clones_hold_simulated_hosts(c.max_clones, c.intensity), c.holds)
        << c.max_clones << " " << c.intensity;
}

TEST(ParameterRules, TheDetectionLimitLiesAboveZeroAndAtMostOneHalf) {
  struct Case {
    double limit;
    bool allowed;
  };
  const std::vector<Case> cases{{0.0, false},  {1e-9, true},         {0.1, true},
                                {0.5, true},   {0.5000001, false},   {0.7, false},
                                {-0.1, false}, {std::nan(""), false}};
  for (const Case& c : cases) EXPECT_EQ(detection_limit_allowed(c.limit), c.allowed) << c.limit;
}

}  // namespace
}  // namespace qdl
