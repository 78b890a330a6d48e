// The rule that a reported estimate lies inside its own limits, on limit
// triples set by hand.
#include "estimate/limits_hold_estimates.h"

#include <string>

#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

// Each case gives every haplotype the triple `fine`, then overrides [1][0][0] and the NB_mean and
// NB_disp triples. A triple reads lower, estimate, upper: the message for {9.065137, 49.656023,
// 27.328011} names 9.065137 to 27.328011 around the estimate 49.656023.
TEST(LimitsHoldEstimates, LimitsThatLeaveTheirEstimateOutStopTheRun) {
  struct Case {
    const char* name;
    int data_type;
    char clonality;
    int distribution;
    LimitTriple haplotype_100;  // [1][0][0]
    LimitTriple mean;
    LimitTriple disp;
    const char* message;  // "" when the limits hold
  };
  // Estimate 0.3 sits between 0.1 and 0.5, so any haplotype left at `fine` can never cause a stop.
  const LimitTriple fine{0.1, 0.3, 0.5};
  // "estimate on its limits" shows that equality counts as inside: {0.3, 0.3, 0.3}, and a
  // dispersal of 20 with an upper limit of 20.
  const Case cases[] = {
      {"all inside", 3, 'n', 0, fine, {1.0, 2.0, 3.0}, {0.5, 1.0, 4.0}, ""},
      {"estimate on its limits", 3, 'n', 0, {0.3, 0.3, 0.3}, {0.0, 0.0, 5.0}, {1, 20, 20}, ""},
      {"the mean above its interval",
       1,
       'n',
       2,
       fine,
       {9.065137, 49.656023, 27.328011},
       {0, 0, 0},
       "ERROR the 95 percent limits found for NB_mean, 9.065137 to 27.328011, do not hold its "
       "best estimate 49.656023, so the limit search failed and no limits are reported\n"},
      {"a frequency below its interval",
       2,
       'y',
       0,
       {0.31, 0.3, 0.5},
       {0, 0, 0},
       {0, 0, 0},
       "ERROR the 95 percent limits found for allele[1][0][0], 0.310000 to 0.500000, do not hold "
       "its best estimate 0.300000, so the limit search failed and no limits are reported\n"},
      {"the dispersal above its interval",
       3,
       'n',
       0,
       fine,
       {1.0, 2.0, 3.0},
       {0.5, 21.0, 20.0},
       "ERROR the 95 percent limits found for NB_disp, 0.500000 to 20.000000, do not hold its "
       "best estimate 21.000000, so the limit search failed and no limits are reported\n"},
      // Poisson: no dispersal limits are searched or reported.
      {"Poisson leaves the dispersal alone", 3, 'n', 1, fine, {1.0, 2.0, 3.0}, {0, 3.2, 0}, ""},
      // Known MOI: the clone distribution is not estimated.
      {"known MOI leaves the mean alone", 3, 'y', 0, fine, {0, 0.3, 0}, {0, 3.2, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(c.data_type, 5, c.clonality);
    state->params.distribution_type = c.distribution;
    ReplicateTables& t = state->tables;
    // Filling all eight first means only the override on the next line can fail a frequency check.
    for (const Haplotype& h : kHaplotypes) t.haplotype_CI[h.i][h.j][h.k] = fine;
    t.haplotype_CI[1][0][0] = c.haplotype_100;
    t.NB_mean_CI = c.mean;
    t.NB_disp_CI = c.disp;
    test::CapturedOutput out;
    // An empty message means the check must return and write nothing. Any other message must be
    // written exactly before FatalStop is thrown.
    if (std::string(c.message).empty()) {
      check_limits_hold_estimates(*state, out.sink());
      EXPECT_EQ(out.text(), "");
    } else {
      EXPECT_THROW(check_limits_hold_estimates(*state, out.sink()), FatalStop);
      EXPECT_EQ(out.text(), c.message);
    }
  }
}

TEST(LimitsHoldEstimates, HaplotypesOutsideTheModelAreNotAsked) {
  auto state = test::make_state(1, 5, 'y');  // two haplotypes: [0][0][0] and [1][0][0]
  ReplicateTables& t = state->tables;
  t.haplotype_CI[0][0][0] = {0.2, 0.4, 0.6};
  t.haplotype_CI[1][0][0] = {0.4, 0.6, 0.8};
  // Estimate 0.0 lies below its lower limit of 0.5, so silence here shows the check skips
  // haplotypes outside a data type 1 model.
  t.haplotype_CI[1][1][1] = {0.5, 0.0, 0.1};  // never reported with limits of its own
  test::CapturedOutput out;
  check_limits_hold_estimates(*state, out.sink());
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace qdl
