// Possible genotypes: the reader's rule against the model itself. A genotype
// is possible exactly when the log-likelihood of one sample of it, under
// frequencies that give every haplotype of the model a share, is not the
// impossible value: the enumeration of clone compositions visits every set
// of clones, so it finds a composition showing the genotype if any exists.
#include "data/record_possible.h"

#include <string>

#include "data/read_datafile.h"
#include "model/log_likelihood.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;

// Every haplotype of the model at the same frequency; for unknown MOI a
// clone distribution that gives every number of clones a share.
bool possible_by_enumeration(int data_type, int max_clones, char clonality_known, char lose,
                             double detection_limit, const RecordFields& f) {
  auto state = test::make_state(data_type, max_clones, clonality_known);
  AnalysisParameters& p = state->params;
  p.lose_minority_clones = lose;
  p.detection_limit = detection_limit;
  ReplicateTables& t = state->tables;
  int in_model = 0;
  for (const Haplotype& h : kHaplotypes) in_model += t.haplotype_allowed[h.i][h.j][h.k] == 'y';
  for (const Haplotype& h : kHaplotypes)
    t.freq[h.i][h.j][h.k] = t.haplotype_allowed[h.i][h.j][h.k] == 'y' ? 1.0 / in_model : 0.0;
  t.NB_mean = 2.0;
  t.NB_disp = 1.0;
  t.observed[f.i1][f.i2][f.i3][clonality_known == 'y' ? f.i4 : 1] = 1;
  CapturedOutput out;
  return calc_LnL(*state, ClassProbabilityMethod::kEnumeration, out.sink()) > kImpossibleLnL;
}

TEST(GenotypePossible, AgreesWithTheEnumerationOfCloneCompositions) {
  struct Setting {
    int data_type;
    char lose;
    double detection_limit;
  };
  const Setting settings[] = {{1, 'n', 0.1},  {3, 'n', 0.1},  {3, 'y', 0.1}, {3, 'y', 0.25},
                              {3, 'y', 0.34}, {2, 'y', 0.45}, {3, 'y', 0.5}, {3, 'y', 0.6},
                              {4, 'y', 0.2},  {4, 'y', 0.34}, {4, 'n', 0.1}};
  const int max_clones = 6;
  int impossible_seen = 0;
  for (const Setting& s : settings) {
    for (char clonality : {'y', 'n'}) {
      for (int moi = 1; moi <= max_clones; ++moi) {
        if (clonality == 'n' && moi > 1) break;  // one check over every number of clones
        for (int i1 = 0; i1 < 3; ++i1)
          for (int i2 = 0; i2 < 3; ++i2)
            for (int i3 = 0; i3 < 3; ++i3) {
              // Codons not analysed are wildtype after recoding; the dhfr
              // rule's own refusals come before this check.
              if (s.data_type == 1 && (i2 != 0 || i3 != 0)) continue;
              if (s.data_type == 2 && i3 != 0) continue;
              const RecordFields f{i1, i2, i3, clonality == 'y' ? moi : kMissingData};
              AnalysisParameters p = test::make_state(s.data_type, max_clones, clonality)->params;
              p.lose_minority_clones = s.lose;
              p.detection_limit = s.detection_limit;
              SCOPED_TRACE(testing::Message()
                           << "data_type " << s.data_type << " lose " << s.lose << " limit "
                           << s.detection_limit << " MOI known " << clonality << " record " << i1
                           << i2 << i3 << " " << f.i4);
              const bool expected = possible_by_enumeration(s.data_type, max_clones, clonality,
                                                            s.lose, s.detection_limit, f);
              EXPECT_EQ(genotype_possible(p, f), expected);
              impossible_seen += expected ? 0 : 1;
            }
      }
    }
  }
  EXPECT_GT(impossible_seen, 0);  // the table reaches the cases that matter
}

TEST(GenotypePossible, MixedCodonsUnderTheDetectionRuleByHand) {
  struct Case {
    const char* name;
    double detection_limit;
    RecordFields f;
    char clonality;
    bool possible;
  };
  const Case cases[] = {
      // Of 3 clones a mixed codon needs 1 or 2 mutant: shares 1/3 and 2/3.
      {"3 clones, limit 0.33", 0.33, {1, 0, 0, 3}, 'y', true},
      {"3 clones, limit 0.34", 0.34, {1, 0, 0, 3}, 'y', false},
      // Of 4 clones 1 mutant is a share of exactly 1/4: not strictly below.
      {"4 clones, limit 0.25", 0.25, {0, 1, 0, 4}, 'y', true},
      {"4 clones, limit 0.26", 0.26, {0, 1, 0, 4}, 'y', true},  // 2 of 4
      {"5 clones, limit 0.41", 0.41, {0, 0, 1, 5}, 'y', false},
      // Above 1/2 no mix survives, whatever the number of clones.
      {"limit 0.51, MOI unknown", 0.51, {1, 1, 1, kMissingData}, 'n', false},
      {"limit 0.5, MOI unknown", 0.5, {1, 0, 0, kMissingData}, 'n', true},  // 1 of 2
      {"limit 0.34, MOI unknown", 0.34, {1, 0, 0, kMissingData}, 'n', true},
      {"pure genotypes are always possible", 0.9, {2, 0, 2, 3}, 'y', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisParameters p = test::make_state(3, 5, c.clonality)->params;
    p.lose_minority_clones = 'y';
    p.detection_limit = c.detection_limit;
    EXPECT_EQ(genotype_possible(p, c.f), c.possible);
  }
}

TEST(GenotypePossible, AnImpossibleRecordIsIgnoredWithItsReason) {
  auto state = test::make_state(3, 5, 'y');
  state->params.lose_minority_clones = 'y';
  state->params.detection_limit = 0.34;
  test::TempDir dir;
  test::write_file(dir.file("QDLdatafile.txt"), "1 0 0 3\n1 0 0 2\n");
  CapturedOutput out;
  FieldDataSummary s{};
  read_datafile(*state, dir.path(), s, out.sink());
  const std::string report = out.text();
  EXPECT_NE(report.find("record read as 1 0 0 3\n"
                        "WARNING for record 1\n"
                        "no sample of 3 clones can show the genotype 1 0 0 when clones below the "
                        "detection limit of 0.340000 are lost\n"
                        "so this record can never be observed and will be ignored\n\n"),
            std::string::npos)
      << report;
  // One of two clones is a share of 1/2: the second record is kept.
  EXPECT_NE(report.find("Record 2 being included in ML analysis with data 1 0 0 2\n"),
            std::string::npos);
  EXPECT_EQ(s.records_kept, 1);
  EXPECT_EQ(s.records_ignored[static_cast<int>(RecordFate::impossible_genotype) - 1], 1);
  EXPECT_EQ(state->tables.observed[1][0][0][3], 0);
}

TEST(GenotypePossible, WithOneCloneAtMostAMixedCodonIsImpossibleWhateverItsMOI) {
  // MOI unknown and max_clones 1: the existing one-clone rule looks only at
  // an MOI of 1, so this record reached the analysis before.
  auto state = test::make_state(1, 1, 'n');
  state->params.lose_minority_clones = 'n';
  test::TempDir dir;
  test::write_file(dir.file("QDLdatafile.txt"), "1 0 0 99\n");
  CapturedOutput out;
  FieldDataSummary s{};
  read_datafile(*state, dir.path(), s, out.sink());
  EXPECT_NE(out.text().find("WARNING for record 1\n"
                            "no sample of 1 to 1 clones can show the genotype 1 0 0\n"
                            "so this record can never be observed and will be ignored\n\n"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(s.records_kept, 0);
}

}  // namespace
}  // namespace qdl
