// The frequency table operations: the bounds of check_freq, rescaling
// around held entries and its stops, saving and restoring, and the dump.
#include "model/frequency_table.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/fatal_stop.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::freq_at;
using test::near;
using test::set_freq;

TEST(FreqTotal, AddsTheEightEntriesInHaplotypeOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto state = test::make_state();
  // Dyadic fractions: their sum is exact in any order, 1.625 by hand.
  set_freq(*state, {0.5, 0.125, 0.0, 0.0, 0.25, 0.0, 0.5, 0.25});
  EXPECT_EQ(freq_total(state->tables.freq), 1.625);
  // In haplotype order 1e-17 is lost against the 1 after it, which the last
  // entry takes away again: 0, where adding from the last entry first would
  // leave 1e-17.
  set_freq(*state, {1e-17, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0});
  EXPECT_EQ(freq_total(state->tables.freq), 0.0);
  // One NaN entry makes the whole total NaN, because NaN carries through every addition, so
  // freq_total reports it instead of hiding it.
  set_freq(*state, {0.5, 0.5, 0.0, 0.0, 0.0, nan, 0.0, 0.0});
  EXPECT_TRUE(std::isnan(freq_total(state->tables.freq)));
}

// The four accepted cases show both bounds are inclusive: entries of exactly 0 and 1 pass, and
// totals 5e-7 either side of 1 pass. Totals 1.1e-6 off are rejected, so the accepted band lies
// between those two distances.
TEST(CheckFreq, ClosedBoundsOnEntriesAndTotal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::array<double, 8> freq;
    int result;
    const char* text;
  };
  // The printed index of haplotype h is [h/4][(h/2)%2][h%2], so h=1 prints freq[0][0][1] and h=5
  // prints freq[1][0][1]. Each bad entry gets its own message, in haplotype order, even when the
  // total is fine. A bad total adds its line after all the entry lines.
  const Case cases[] = {
      {"sums to 1", {0.2, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.2}, 1, ""},
      {"entries of exactly 0 and 1", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0}, 1, ""},
      {"sums to 1.0000005", {0.1250005, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}, 1, ""},
      {"sums to 0.9999995", {0.1249995, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}, 1, ""},
      {"sums to 1.0000011",
       {0.1250011, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125},
       0,
       "error reported by function check_freq total frequency=1.00000110000\n"},
      {"sums to 0.9999989",
       {0.1249989, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125},
       0,
       "error reported by function check_freq total frequency=0.99999890000\n"},
      {"one negative entry, total within bounds",
       {0.51, -0.01, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0},
       0,
       "error:value of freq[0][0][1]=-0.010000\nfrequency must lie between 0 and 1\n"},
      {"two bad entries, total within bounds",
       {1.25, 0.0, 0.0, 0.0, 0.0, -0.25, 0.0, 0.0},
       0,
       "error:value of freq[0][0][0]=1.250000\nfrequency must lie between 0 and 1\n"
       "error:value of freq[1][0][1]=-0.250000\nfrequency must lie between 0 and 1\n"},
      {"a bad entry and a bad total",
       {1.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
       0,
       "error:value of freq[0][0][0]=1.500000\nfrequency must lie between 0 and 1\n"
       "error reported by function check_freq total frequency=1.50000000000\n"},
      {"a NaN entry",
       {nan, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0},
       0,
       "error:value of freq[0][0][0]=nan\nfrequency must lie between 0 and 1\n"
       "error reported by function check_freq total frequency=         nan\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh state and sink, so no text or entry is carried over from the case
    // before.
    auto state = test::make_state();
    set_freq(*state, c.freq);
    CapturedOutput out;
    EXPECT_EQ(check_freq(*state, out.sink()), c.result);
    // Both texts go through the same test::unsigned_nan call before they are compared.
    EXPECT_EQ(test::unsigned_nan(out.text()), test::unsigned_nan(c.text));
    // check_freq only reads the table: every entry must come back unchanged. NaN entries are
    // skipped here because NaN never compares equal to itself.
    for (int h = 0; h < 8; ++h)
      EXPECT_TRUE(std::isnan(c.freq[h]) || freq_at(*state, h) == c.freq[h]);
  }
}

TEST(NormaliseFreqs, RescalesTheEntriesNotHeld) {
  auto state = test::make_state();
  // freq[0][0][0] raised from 0.2 to 0.3; the other seven sum to 0.8.
  const std::array<double, 8> before = {0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.2};
  set_freq(*state, before);
  CapturedOutput out;
  // With nothing held, only the moved entry {0,0,0} keeps its value. A successful rescale returns
  // true and writes nothing.
  EXPECT_TRUE(normalise_freqs(*state, Hold::nothing(), {0, 0, 0}, out.sink()));
  EXPECT_EQ(out.text(), "");
  // Exact equality holds because the moved entry is never multiplied.
  EXPECT_EQ(freq_at(*state, 0), 0.3);
  double total = 0.0;
  for (int h = 0; h < 8; ++h) {
    SCOPED_TRACE(h);
    // 0.7 / 0.8 = 0.875, up to the rounding of the two sums and the product.
    if (h > 0) {
      EXPECT_TRUE(near(before[h] * 0.875, freq_at(*state, h), 4e-16, 0.0));
    }
    total += freq_at(*state, h);
  }
  EXPECT_TRUE(near(1.0, total, 1e-15, 0.0));
}

TEST(NormaliseFreqs, KeepsTheHeldAndTheMovedEntries) {
  auto state = test::make_state();
  set_freq(*state, {0.3, 0.2, 0.25, 0.25, 0.0, 0.0, 0.0, 0.0});
  CapturedOutput out;
  EXPECT_TRUE(normalise_freqs(*state, Hold::frequency({0, 0, 1}), {0, 0, 0}, out.sink()));
  EXPECT_EQ(freq_at(*state, 0), 0.3);
  EXPECT_EQ(freq_at(*state, 1), 0.2);
  // The remaining 0.5 is shared by the two entries of 0.25 in proportion.
  EXPECT_TRUE(near(0.25, freq_at(*state, 2), 1e-15, 0.0));
  EXPECT_TRUE(near(0.25, freq_at(*state, 3), 1e-15, 0.0));
  // A zero entry stays zero under any factor.
  EXPECT_EQ(freq_at(*state, 4), 0.0);
}

// Each stop throws FatalStop after writing one line. The held total counts the moved entry plus
// any held one: 0.7 + 0.6 = 1.3 in the first case, and -0.5 alone in the second. Under
// Hold::NB_mean() the variable total is 0.5 + 0.5 + 0.1 = 1.1.
TEST(NormaliseFreqs, StopsOnAHeldOrVariableTotalOutsideZeroToOne) {
  struct Case {
    const char* name;
    std::array<double, 8> freq;
    Hold hold;
    Haplotype moved;
    const char* text;
  };
  const Case cases[] = {
      {"held total above 1 (checked first)",
       {0.7, 0.6, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0},
       Hold::frequency({0, 0, 1}),
       {0, 0, 0},
       "normalisation will fail because total_invariate_freq =1.300000 and lies otwith "
       "boundaries 0 to 1\n"},
      {"held total below 0",
       {-0.5, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0},
       Hold::nothing(),
       {0, 0, 0},
       "normalisation will fail because total_invariate_freq =-0.500000 and lies otwith "
       "boundaries 0 to 1\n"},
      {"variable total above 1",
       {0.2, 0.5, 0.5, 0.1, 0.0, 0.0, 0.0, 0.0},
       Hold::NB_mean(),
       {0, 0, 0},
       "normalisation will fail because total_variable_freq =1.100000 and lies outwith "
       "boundaries 0 to 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state();
    set_freq(*state, c.freq);
    CapturedOutput out;
    EXPECT_THROW((void)normalise_freqs(*state, c.hold, c.moved, out.sink()), FatalStop);
    EXPECT_EQ(out.text(), c.text);
    // The stop comes before any entry is rescaled, so the table is left exactly as it was set.
    for (int h = 0; h < 8; ++h) EXPECT_EQ(freq_at(*state, h), c.freq[h]);
  }
}

// Tables that sum to 1 only to within their rounding, as the climb leaves
// them. Seven entries of 0.05, 0.05, 0.05, 0.05, 0.4, 0.3 and 0.1 add up to
// 1.0000000000000002 in table order; the eighth moves up from 0 by 0.1.
TEST(NormaliseFreqs, TotalsOverOneByRoundingAreRescaled) {
  auto state = test::make_state(3);
  HaplotypeTable& f = state->tables.freq;
  set_freq(*state, {0.05, 0.05, 0.05, 0.0, 0.05, 0.4, 0.3, 0.1});
  // Haplotype 3 moves up from 0 to 0.1, which leaves the table at about 1.1 before normalising.
  f[0][1][1] += 0.1;
  CapturedOutput out;
  EXPECT_TRUE(normalise_freqs(*state, Hold::nothing(), {0, 1, 1}, out.sink()));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(f[0][1][1], 0.1);
  // Each of the seven scaled by 0.9 / 1.0000000000000002, within rounding.
  const double seven[] = {0.05, 0.05, 0.05, 0.05, 0.4, 0.3, 0.1};
  // The seven entries other than the moved [0][1][1], in haplotype order, line up with `seven`.
  const double others[] = {f[0][0][0], f[0][0][1], f[0][1][0], f[1][0][0],
                           f[1][0][1], f[1][1][0], f[1][1][1]};
  for (int n = 0; n < 7; ++n) EXPECT_TRUE(near(0.9 * seven[n], others[n], 1e-15, 0.0)) << n;
  EXPECT_EQ(check_freq(*state, out.sink()), 1);

  // Held entries summing to 1 plus rounding leave nothing for the others,
  // which go to 0 rather than below it.
  const double over_half = std::nextafter(0.5, 1.0);
  set_freq(*state, {over_half, over_half, 0.0, 0.0, 0.0, 0.0, 0.0, 0.001});
  ASSERT_GT(f[0][0][0] + f[0][0][1], 1.0);
  // The held and moved entries together exceed 1, so the share left for the others is slightly
  // negative. Haplotype 7 must end at exactly 0, not below it.
  EXPECT_TRUE(normalise_freqs(*state, Hold::frequency({0, 0, 1}), {0, 0, 0}, out.sink()));
  EXPECT_EQ(f[1][1][1], 0.0);
  EXPECT_EQ(out.text(), "");
}

// The moved entry is haplotype 7, and every other entry is 0. The sum available to rescale is
// therefore 0, and the table is never changed. The result depends only on whether the moved entry
// already equals 1: it is false for 0.75 and true for exactly 1. Neither case writes any text.
TEST(NormaliseFreqs, NothingToRescale) {
  struct Case {
    const char* name;
    std::array<double, 8> freq;
    bool result;
  };
  const Case cases[] = {
      // An entry lowered from 1 and held, every other entry 0: no factor
      // can restore the total, so the move is refused.
      {"held below 1", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.75}, false},
      {"held at exactly 1", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state();
    set_freq(*state, c.freq);
    CapturedOutput out;
    EXPECT_EQ(normalise_freqs(*state, Hold::nothing(), {1, 1, 1}, out.sink()), c.result);
    EXPECT_EQ(out.text(), "");
    for (int h = 0; h < 8; ++h) EXPECT_EQ(freq_at(*state, h), c.freq[h]);
  }
}

// Direction 0 copies freq into the backup, and direction 1 copies it back. The saved values
// include 0.1 / 3.0, 0.1 + 0.2 and 1e-300. These have no short decimal form, so exact equality
// after the overwrite shows the stored doubles themselves are restored.
TEST(BackupFreqs, RoundTripRestoresEveryEntryBitForBit) {
  auto state = test::make_state();
  const std::array<double, 8> saved = {0.1 / 3.0, 0.2, 1e-300, 0.0, 0.3, 0.1, 0.2, 0.1 + 0.2};
  set_freq(*state, saved);
  CapturedOutput out;
  backup_freqs(*state, 0, out.sink());
  set_freq(*state, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  backup_freqs(*state, 1, out.sink());
  for (int h = 0; h < 8; ++h) EXPECT_EQ(freq_at(*state, h), saved[h]) << h;
  EXPECT_EQ(out.text(), "");
}

TEST(BackupFreqs, StopsOnAnyOtherDirectionBeforeCopying) {
  // Only 0 and 1 are accepted, and values on both sides of that range stop.
  for (int direction : {2, -1}) {
    SCOPED_TRACE(direction);
    auto state = test::make_state();
    set_freq(*state, {0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    CapturedOutput out;
    EXPECT_THROW(backup_freqs(*state, direction, out.sink()), FatalStop);
    // The message includes the rejected direction as an integer.
    EXPECT_EQ(out.text(), "something gone badly wrong in function backup_freqs using direction " +
                              std::to_string(direction) + "\n");
    // This relies on a fresh state's backup starting at 0. It also checks that neither table was
    // touched before the stop.
    EXPECT_EQ(state->tables.freq_backup[0][0][0], 0.0);
    EXPECT_EQ(freq_at(*state, 0), 0.5);
  }
}

// The dump prints each entry in haplotype order to six decimals, then the total: 0.5 + 0.125 +
// 0.25 + 0.25 = 1.125. The table does not sum to 1, and the dump prints it without checking.
TEST(DumpDiagnoses, WritesTheTableAndItsTotal) {
  auto state = test::make_state();
  set_freq(*state, {0.5, 0.125, 0.0, 0.0, 0.25, 0.0, 0.0, 0.25});
  CapturedOutput out;
  dump_diagnoses(*state, out.sink());
  EXPECT_EQ(out.text(),
            "function dump_diagnoses is dumping some values of key variables to output.txt\n"
            "******************************************\n"
            "freq[0][0][0]=0.500000\n"
            "freq[0][0][1]=0.125000\n"
            "freq[0][1][0]=0.000000\n"
            "freq[0][1][1]=0.000000\n"
            "freq[1][0][0]=0.250000\n"
            "freq[1][0][1]=0.000000\n"
            "freq[1][1][0]=0.000000\n"
            "freq[1][1][1]=0.250000\n"
            "total freq is 1.125000 \n"
            "******************************************\n");
}

}  // namespace
}  // namespace qdl
