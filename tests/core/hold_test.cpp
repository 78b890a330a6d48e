// What a search holds: only a haplotype hold holds a frequency, and then only
// its own haplotype's.
#include "core/hold.h"

#include <gtest/gtest.h>

#include <vector>

namespace qdl {
namespace {

TEST(Hold, HoldsOnlyItsOwnHaplotypesFrequency) {
  struct Case {
    const char* name;
    Hold hold;
    Haplotype asked;
    bool held;
  };
  const std::vector<Case> cases{
      {"the held haplotype", Hold::frequency({1, 0, 1}), {1, 0, 1}, true},
      {"the held wildtype", Hold::frequency({0, 0, 0}), {0, 0, 0}, true},
      {"another haplotype", Hold::frequency({1, 0, 1}), {1, 0, 0}, false},
      {"another at codon 1 only", Hold::frequency({1, 1, 1}), {0, 1, 1}, false},
      // The other holds carry the haplotype {0, 0, 0} unread: it is not held.
      {"nothing held", Hold::nothing(), {0, 0, 0}, false},
      {"NB_mean held", Hold::NB_mean(), {0, 0, 0}, false},
      {"NB_disp held", Hold::NB_disp(), {0, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hold.holds(c.asked), c.held) << c.name;
}

TEST(Hold, MakersNameTheirKind) {
  EXPECT_EQ(Hold::nothing().kind, Hold::Kind::nothing);
  EXPECT_EQ(Hold{}.kind, Hold::Kind::nothing);
  EXPECT_EQ(Hold::frequency({0, 1, 0}).kind, Hold::Kind::haplotype);
  EXPECT_EQ(Hold::NB_mean().kind, Hold::Kind::NB_mean);
  EXPECT_EQ(Hold::NB_disp().kind, Hold::Kind::NB_disp);
}

}  // namespace
}  // namespace qdl
