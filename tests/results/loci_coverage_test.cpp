// Whether a replicate's limits hold a true frequency, and the coverage
// pooled over the haplotypes of true frequency at least 0.02, against
// counts worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "results/loci_result_values.h"
#include "support/test_support.h"

namespace qdl {
namespace {

// Each limit is a pair of value and found flag; searched marks whether limits were sought at all.
LociInterval interval(bool searched, bool lower_found, double lower, bool upper_found,
                      double upper) {
  LociInterval i;
  i.searched = searched;
  i.lower = {lower, lower_found};
  i.upper = {upper, upper_found};
  return i;
}

struct HoldCase {
  const char* name;
  LociInterval limits;
  double truth;
  bool held;
};

TEST(LociCoverage, LimitsHoldTheTruthBothEndsIncluded) {
  // Both ends are inclusive, and a missing limit at either end means the truth is not held.
  // Unsearched limits hold only a truth of exactly 0.
  const HoldCase cases[] = {
      {"inside", interval(true, true, 0.1, true, 0.3), 0.2, true},
      {"at the lower limit", interval(true, true, 0.1, true, 0.3), 0.1, true},
      {"at the upper limit", interval(true, true, 0.1, true, 0.3), 0.3, true},
      {"above", interval(true, true, 0.1, true, 0.3), 0.30000001, false},
      {"below", interval(true, true, 0.1, true, 0.3), 0.09999999, false},
      {"lower limit not found", interval(true, false, 0.0, true, 0.3), 0.2, false},
      {"upper limit not found", interval(true, true, 0.1, false, 0.0), 0.2, false},
      {"unsupported, truth 0", interval(false, false, 0.0, false, 0.0), 0.0, true},
      {"unsupported, truth above 0", interval(false, false, 0.0, false, 0.0), 0.01, false}};
  for (const HoldCase& c : cases) {
    LociReplicateResult r;
    // The case's limits sit at index 1 behind a default interval, so limits_hold must read the
    // haplotype it is asked for.
    r.limits.haplotypes = {LociInterval{}, c.limits};
    EXPECT_EQ(limits_hold(r, 1, c.truth), c.held) << c.name;
  }
  // A default result has no haplotype intervals, so even a truth of 0 is not held.
  LociReplicateResult without_limits;
  EXPECT_FALSE(limits_hold(without_limits, 0, 0.0)) << "a replicate that searched no limits";
}

TEST(LociCoverage, PooledOverTheHaplotypesOfTrueFrequencyAtLeastTwoPercent) {
  LociAccuracyCheck check;
  // The cutoff is inclusive: 0.02 counts but 0.019999 does not. The 0.0 haplotype is left out even
  // though it is held in all 4 replicates.
  check.true_frequencies = {0.5, 0.02, 0.019999, 0.0, 0.460001};
  check.held = {4, 3, 1, 4, 2};
  check.replicates = 4;
  const PooledCoverage pooled = pooled_coverage(check);
  // 0.5, 0.02 and 0.460001 count: (4 + 3 + 2) held of 3 x 4 intervals.
  EXPECT_EQ(pooled.haplotypes, 3);
  EXPECT_EQ(pooled.held, 9);
  EXPECT_EQ(pooled.intervals, 12);
  EXPECT_TRUE(test::near(0.75, pooled.share, 0, 1e-15));

  LociAccuracyCheck rare;
  rare.true_frequencies = {0.99, 0.01};
  rare.held = {0, 5};
  rare.replicates = 5;
  // Only 0.99 reaches the cutoff, so its 0 held of 5 gives a share of 0, and the 5 held at 0.01
  // are ignored.
  const PooledCoverage one = pooled_coverage(rare);
  EXPECT_EQ(one.haplotypes, 1);
  EXPECT_EQ(one.intervals, 5);
  EXPECT_TRUE(test::near(0.0, one.share, 0, 1e-15));
}

}  // namespace
}  // namespace qdl
