// The fate of each record as the results files count it: kept, or ignored
// once, under the first of its faults in the order the checks run.
#include <string>

#include "core/fatal_stop.h"
#include "data/read_datafile.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::TempDir;

// A sentinel for a kept record. at() maps each fate v to index v - 1 of records_ignored, so every
// fate is at least 1 and -1 cannot clash with one.
constexpr int kKept = -1;

// Converts a fate to its slot in records_ignored; for example, a fate whose value is 1 maps to
// slot 0.
std::size_t at(RecordFate fate) {
  return static_cast<std::size_t>(static_cast<int>(fate) - 1);
}

TEST(RecordFate, EachRecordCountsOnceUnderItsFirstFault) {
  struct Case {
    const char* name;
    int data_type;
    const char* line;
    int fate;  // kKept or a RecordFate
  };
  // The rows fix the order of the checks. Too long comes before an invalid code, which comes
  // before a missing MOI. A missing code comes before the MOI range. MOI 0 comes before the
  // one-clone mixed check, which comes before the dhfr rule.
  const Case cases[] = {
      {"a good record", 3, "0 0 0 1\n", kKept},
      {"missing code at a codon not analysed", 1, "0 99 99 1\n", kKept},
      {"words", 3, "zero 0 0 1\n", static_cast<int>(RecordFate::malformed)},
      {"a blank line", 3, "\n", static_cast<int>(RecordFate::too_short)},
      {"three numbers, too short", 3, "0 0 0\n", static_cast<int>(RecordFate::too_short)},
      {"three numbers", 3, "0 0 10\n", static_cast<int>(RecordFate::malformed)},
      {"too long", 3, "0 0 0 1      \n", static_cast<int>(RecordFate::too_long)},
      {"too long with an invalid code and a missing MOI", 3, "3 0 0 99       \n",
       static_cast<int>(RecordFate::too_long)},
      {"invalid code at codon 3", 3, "0 0 7 1\n", static_cast<int>(RecordFate::invalid_code)},
      {"invalid code and missing MOI", 3, "3 0 0 99\n", static_cast<int>(RecordFate::invalid_code)},
      {"missing code at codon 3 analysed", 3, "0 0 99 1\n",
       static_cast<int>(RecordFate::missing_code)},
      {"missing code and MOI out of range", 2, "0 99 0 0\n",
       static_cast<int>(RecordFate::missing_code)},
      {"MOI above max_clones", 3, "0 0 0 6\n", static_cast<int>(RecordFate::moi_out_of_range)},
      {"MOI 0 with a mixed codon", 3, "1 0 0 0\n", static_cast<int>(RecordFate::moi_out_of_range)},
      {"missing MOI", 3, "0 0 0 99\n", static_cast<int>(RecordFate::missing_moi)},
      {"mixed codon in one clone", 3, "0 1 0 1\n",
       static_cast<int>(RecordFate::mixed_with_one_clone)},
      {"mixed codon in one clone outside the dhfr rule", 4, "1 0 0 1\n",
       static_cast<int>(RecordFate::mixed_with_one_clone)},
      {"outside the dhfr rule", 4, "2 0 0 1\n", static_cast<int>(RecordFate::dhfr_rule)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(c.data_type, 5, 'y');
    TempDir dir;
    test::write_file(dir.file("QDLdatafile.txt"), c.line);
    CapturedOutput out;
    FieldDataSummary s{};
    // Not wrapped in a try block, because no row should stop the run.
    read_datafile(*state, dir.path(), s, out.sink());
    EXPECT_TRUE(s.opened);
    EXPECT_TRUE(s.read_to_end);
    EXPECT_EQ(s.records_read, 1);
    EXPECT_EQ(s.records_kept, c.fate == kKept ? 1 : 0);
    // All zero except the first fault's slot, so a record counted under two fates fails the
    // comparison.
    std::array<int, kIgnoreReasons> expected{};
    if (c.fate != kKept) expected[at(static_cast<RecordFate>(c.fate))] = 1;
    EXPECT_EQ(s.records_ignored, expected);
  }
}

TEST(RecordFate, ALongLineCountsAsTheRecordsItIsReadAs) {
  // 450 characters are read as three records of at most 199 characters.
  auto state = test::make_state(3, 5, 'y');
  TempDir dir;
  // The 450 '1's are taken as pieces of 199, 199 and 52 characters, each too long, and then "0 0 0
  // 1" is kept: 4 records read.
  test::write_file(dir.file("QDLdatafile.txt"), std::string(450, '1') + "\n0 0 0 1\n");
  CapturedOutput out;
  FieldDataSummary s{};
  read_datafile(*state, dir.path(), s, out.sink());
  EXPECT_EQ(s.records_read, 4);
  EXPECT_EQ(s.records_kept, 1);
  EXPECT_EQ(s.records_ignored[at(RecordFate::too_long)], 3);
}

TEST(RecordFate, AReadStoppedByAGuardIsNotReadToTheEnd) {
  // A kept record with a missing MOI under a clonality neither y nor n
  // trips the direct-count guard.
  auto state = test::make_state(3, 5, 'x');
  TempDir dir;
  // The third record follows the one that trips the guard, so it is never read.
  test::write_file(dir.file("QDLdatafile.txt"), "0 0 0 1\n0 0 0 99\n0 0 0 1\n");
  CapturedOutput out;
  FieldDataSummary s{};
  EXPECT_THROW(read_datafile(*state, dir.path(), s, out.sink()), FatalStop);
  EXPECT_TRUE(s.opened);
  EXPECT_FALSE(s.read_to_end);
  // Record 2 counts as read because the guard fires after it is taken from the file.
  EXPECT_EQ(s.records_read, 2);
}

}  // namespace
}  // namespace qdl
