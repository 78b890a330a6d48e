// The decision that no clone is lost, and the guard on the cost of
// following lost clones over L loci with what would fit beyond it.
#include "model/loci_lost_clones.h"

#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::near;

TEST(NoCloneLost, DecidedByTheRulesOwnComparisons) {
  struct Case {
    char lose;
    double limit;
    int max_clones;
    bool nothing_lost;
  };
  // One clone of n is lost when 1/n < limit: first at n = 21 for 0.05, at
  // n = 11 for 0.1, at n = 5 for 0.25. 1/20 = 0.05 and 19/20 = 0.95 sit on
  // the bounds, where a form is still seen.
  const Case cases[] = {{'y', 0.05, 20, true}, {'y', 0.1, 10, true},  {'y', 0.1, 11, false},
                        {'y', 0.25, 4, true},  {'y', 0.25, 5, false}, {'y', 0.5, 2, true},
                        {'y', 0.5, 3, false},  {'n', 0.5, 20, true},  {'y', 0.01, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.lose) + " " + std::to_string(c.limit) + " max_clones " +
                 std::to_string(c.max_clones));
    EXPECT_EQ(no_clone_lost({c.lose == 'y', c.limit}, c.max_clones), c.nothing_lost);
  }
}

TEST(TrackPassGuard, AdmitsWhatFitsAndSaysWhatWould) {
  struct Case {
    double limit;
    int loci;
    int positions;  // worked by hand
    bool fits;
    TrackPassAlternatives alternatives;
  };
  // At 20 clones and 0.1, one clone of either form goes unseen (1/20 < 0.1,
  // 2/20 is not): 1 + 1 + 3 positions. 5^6 x 64 x 20 = 2.0e7 fits,
  // 5^7 x 128 x 20 = 2.0e8 does not; 3^7 x 128 x 20 = 5.6e6 does, so 0.05
  // (one clone in 20 on the bound, seen) is the highest limit for 7 loci.
  // At 0.25, four go unseen (4/20 < 0.25): 11 positions; 11^4 x 16 x 20 =
  // 4.7e6, 11^5 x 32 x 20 = 1.03e8; 9^5 x 32 x 20 = 3.8e7 fits, at 0.2
  // (three unseen, 4/20 on the bound). Over 4 loci even 0.5 fits (nine
  // unseen, 21 positions: 21^4 x 16 x 20 = 6.2e7). Nothing is lost up to 10
  // clones at 0.1, 4 at 0.25.
  const Case cases[] = {{0.1, 6, 5, true, {6, 0.1, 10}},
                        {0.1, 7, 5, false, {6, 0.05, 10}},
                        {0.25, 4, 11, true, {4, 0.5, 4}},
                        {0.25, 5, 11, false, {4, 0.2, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " over " + std::to_string(c.loci) + " loci");
    const DetectionRule rule{true, c.limit};
    EXPECT_EQ(track_positions(rule, 20), c.positions);
    EXPECT_EQ(track_pass_fits(rule, c.loci, 20), c.fits);
    const TrackPassAlternatives a = track_pass_alternatives(rule, c.loci, 20);
    EXPECT_EQ(a.most_loci, c.alternatives.most_loci);
    EXPECT_TRUE(near(c.alternatives.highest_limit, a.highest_limit, 1e-15, 0.0));
    EXPECT_EQ(a.nothing_lost_max_clones, c.alternatives.nothing_lost_max_clones);
  }
}

}  // namespace
}  // namespace qdl
