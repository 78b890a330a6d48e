// Reading a data file with the MOI measured in some samples only: every
// record is kept, each in the slot of its kind, and the direct counts use the
// samples whose MOI is known.
#include <string>

#include "data/read_datafile.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::TempDir;

TEST(PartlyKnownMoiData, KeepsEveryRecordAndCountsDirectlyOnlyTheMeasured) {
  auto state = test::make_state(1, 5, kMoiPartlyKnown);
  TempDir dir;
  // Two samples of one clone (one mutant), one of two clones, three without
  // an MOI, one of them mixed.
  test::write_file(dir.file("QDLdatafile.txt"),
                   "0 0 0 1\n2 0 0 1\n1 0 0 2\n0 0 0 99\n2 0 0 99\n1 0 0 99\n");
  CapturedOutput out;
  FieldDataSummary summary{};
  read_datafile(*state, dir.path(), summary, out.sink());
  const std::string text = out.text();
  const ReplicateTables& t = state->tables;
  EXPECT_EQ(t.n_field_records, 6);
  EXPECT_EQ(t.total_clones, 4);
  EXPECT_EQ(t.observed[0][0][0][kUnknownMoiSlot], 1);
  EXPECT_EQ(t.observed[2][0][0][kUnknownMoiSlot], 1);
  EXPECT_EQ(t.observed[1][0][0][kUnknownMoiSlot], 1);
  EXPECT_EQ(t.observed[0][0][0][1], 1);
  EXPECT_EQ(t.observed[2][0][0][1], 1);
  EXPECT_EQ(t.observed[1][0][0][2], 1);
  EXPECT_NE(text.find("samples with their MOI measured=3, samples without an MOI=3\n"),
            std::string::npos);
  // The table by MOI shows the samples without one in row 0.
  EXPECT_NE(text.find("0      1      1    1\n"), std::string::npos);
  // MOI 1: one mutant of two samples; MOI 1 or 2: 2 of 4 clones.
  EXPECT_NE(text.find("Codon 1...there were 1 mutants from a total of 2 so"), std::string::npos);
  EXPECT_NE(text.find("Codon 1...there were 2 mutants from a total of 4 so"), std::string::npos);
  // Prevalence counts every record.
  EXPECT_NE(text.find("prevalence of mutations at position 1 is 4 out of 6 samples\n"),
            std::string::npos);
  EXPECT_EQ(summary.records_kept, 6);
  EXPECT_EQ(summary.prev_total[0], 6);
}

}  // namespace
}  // namespace qdl
