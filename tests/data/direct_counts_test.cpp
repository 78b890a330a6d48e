// The per-record direct-count and prevalence tallies: MOI-1 and low-MOI
// counts, the ambiguity threshold, haplotypes of two and three codons, and
// the prevalence and joint prevalence of markers.
#include "data/direct_counts.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;

// Compares every tally array of two DirectCounts one at a time and tags each failure with the
// field's name, so a mismatch points at the tally that differs. A field added to DirectCounts is
// not checked until it is listed here.
void expect_same_counts(const DirectCounts& expected, const DirectCounts& actual) {
  EXPECT_EQ(expected.moi1_genotype, actual.moi1_genotype) << "moi1_genotype";
  EXPECT_EQ(expected.moi1_codon, actual.moi1_codon) << "moi1_codon";
  EXPECT_EQ(expected.low_moi_clones, actual.low_moi_clones) << "low_moi_clones";
  EXPECT_EQ(expected.unamb_clones, actual.unamb_clones) << "unamb_clones";
  EXPECT_EQ(expected.unamb_haplotype, actual.unamb_haplotype) << "unamb_haplotype";
  EXPECT_EQ(expected.prev_wildtype, actual.prev_wildtype) << "prev_wildtype";
  EXPECT_EQ(expected.prev_mutant, actual.prev_mutant) << "prev_mutant";
  EXPECT_EQ(expected.prev_total, actual.prev_total) << "prev_total";
  EXPECT_EQ(expected.joint2, actual.joint2) << "joint2";
  EXPECT_EQ(expected.joint3, actual.joint3) << "joint3";
  EXPECT_EQ(expected.joint_total, actual.joint_total) << "joint_total";
}

// Builds the parameters from a test state made with 5 and 'y', then overrides only the two fields
// the ambiguity threshold reads. The defaults, 'n' and 0.1, give a threshold of 1000, so in most
// cases below no pure codon is ambiguous because of its MOI.
AnalysisParameters parameters(int data_type, char lose_minority_clones = 'n',
                              double detection_limit = 0.1) {
  AnalysisParameters p = test::make_state(data_type, 5, 'y')->params;
  p.lose_minority_clones = lose_minority_clones;
  p.detection_limit = detection_limit;
  return p;
}

TEST(AmbiguityThreshold, IsTheFloorOfOneOverTheDetectionLimitWhenClonesAreLost) {
  struct Case {
    char lose;
    double limit;
    int threshold;
  };
  const Case cases[] = {
      {'y', 0.25, 4},    {'y', 0.3, 3},     {'y', 0.1, 10},         {'y', 0.6, 1},
      {'n', 0.25, 1000}, {'Y', 0.25, 1000}, {'y', 1e-300, INT_MAX},
  };
  for (const Case& c : cases) {
    // The trace names each case by its letter and its limit, because these cases have no names of
    // their own.
    SCOPED_TRACE(std::string(1, c.lose) + " " + std::to_string(c.limit));
    EXPECT_EQ(ambiguity_threshold(parameters(3, c.lose, c.limit)), c.threshold);
  }
}

// One kept record through the direct-count tally: its commentary and every
// tally it changes (the rest stay zero).
struct TallyCase {
  const char* name;
  AnalysisParameters params;
  // The three codon codes come first and the MOI last, as the brace lists below give them.
  RecordFields fields;
  std::string commentary;
  std::function<void(DirectCounts&)> expect;
};

// Each case starts from a zeroed DirectCounts and a fresh capture, so no tally or commentary
// carries over into the next case. Record number 7 is why every expected line says "record 7".
void run_tally_cases(const std::vector<TallyCase>& cases) {
  for (const TallyCase& c : cases) {
    SCOPED_TRACE(c.name);
    DirectCounts counts{};
    CapturedOutput out;
    tally_direct_counts(c.params, 7, c.fields, counts, out.sink());
    EXPECT_EQ(out.text(), c.commentary);
    DirectCounts expected{};
    c.expect(expected);
    expect_same_counts(expected, counts);
  }
}

// This line is written only for a record whose MOI is 1, and it comes ahead of the per-codon
// lines.
const char* const kMoi1Line =
    "record 7 has MOI=1 so can be incorporated in the analysis directly counting SNPs and "
    "haplotyes in samples with MOI=1\n";
const char* const kThreeCodonsUnambiguous =
    "record 7 is unambiguous at codon 1\n"
    "record 7 is unambiguous at codon 2\n"
    "record 7 is unambiguous at codon 3\n";

TEST(TallyDirectCounts, CountsMoiOneAndLowMoiSamples) {
  run_tally_cases({
      {"0 0 0 1 with three codons",
       parameters(3),
       {0, 0, 0, 1},
       std::string(kMoi1Line) + kThreeCodonsUnambiguous +
           "record 7 is unambiguous at haplotypes defined by codons 1, 2 and 3\n",
       [](DirectCounts& e) {
         // At MOI 1 the whole genotype is counted once at [code1][code2][code3]. Each codon adds
         // one clone at its own code in moi1_codon, low_moi_clones and unamb_clones.
         e.moi1_genotype[0][0][0] = 1;
         for (int k = 0; k < 3; ++k) {
           e.moi1_codon[static_cast<std::size_t>(k)][0] = 1;
           e.low_moi_clones[static_cast<std::size_t>(k)][0] = 1;
           e.unamb_clones[static_cast<std::size_t>(k)][0] = 1;
         }
         // All three codons are pure, so the single clone is one haplotype, indexed by the codes
         // themselves.
         e.unamb_haplotype[0][0][0] = 1;
       }},
      // Codons 2 and 3 are not analysed, but the MOI-1 and low-MOI tallies
      // take all three codons.
      {"2 0 0 1 with one codon",
       parameters(1),
       {2, 0, 0, 1},
       std::string(kMoi1Line) + "record 7 is unambiguous at codon 1\n",
       [](DirectCounts& e) {
         e.moi1_genotype[2][0][0] = 1;
         // The tallies are indexed [codon][code]. Here codon 1 carries code 2 and codons 2 and 3
         // carry code 0, while unamb_clones takes codon 1 only.
         e.moi1_codon = {{{0, 0, 1}, {1, 0, 0}, {1, 0, 0}}};
         e.low_moi_clones = {{{0, 0, 1}, {1, 0, 0}, {1, 0, 0}}};
         e.unamb_clones[0][2] = 1;
       }},
      {"1 2 0 2: a mixed codon in two clones is one clone of each form",
       parameters(3),
       {1, 2, 0, 2},
       std::string(kThreeCodonsUnambiguous) +
           "record 7 is unambiguous at haplotypes defined by codons 1, 2 and 3\n",
       [](DirectCounts& e) {
         // At MOI 2 a mixed codon (code 1) adds one clone at code 0 and one at code 2, and a pure
         // codon adds both clones at its own code. The mixed codon 1 splits the haplotypes into
         // [0][2][0] and [2][2][0], one clone each. Code 1 never appears as a haplotype index.
         e.low_moi_clones = {{{1, 0, 1}, {0, 0, 2}, {2, 0, 0}}};
         e.unamb_clones = {{{1, 0, 1}, {0, 0, 2}, {2, 0, 0}}};
         e.unamb_haplotype[0][2][0] = 1;
         e.unamb_haplotype[2][2][0] = 1;
       }},
      {"0 2 2 3 is in neither the MOI-1 nor the low-MOI tallies",
       parameters(3),
       {0, 2, 2, 3},
       std::string(kThreeCodonsUnambiguous) +
           "record 7 is unambiguous at haplotypes defined by codons 1, 2 and 3\n",
       [](DirectCounts& e) {
         // MOI 3 is above the low-MOI tallies. At the default threshold of 1000, though, pure
         // codons stay unambiguous, so all 3 clones go to each codon's code and to the one
         // haplotype [0][2][2].
         e.unamb_clones = {{{3, 0, 0}, {0, 0, 3}, {0, 0, 3}}};
         e.unamb_haplotype[0][2][2] = 3;
       }},
      {"a missing MOI enters no tally",
       parameters(3),
       {1, 0, 2, 99},
       "record 7 is left out of the direct counts because its number of clones is missing\n",
       [](DirectCounts&) {}},
  });
}

// Under 'y' a pure codon is unambiguous only while the MOI is at most the threshold. One ambiguous
// analysed codon stops the haplotype count for the whole record.
TEST(TallyDirectCounts, PureCodonsAreAmbiguousAboveTheThreshold) {
  // detection_limit 0.25: threshold 4.
  run_tally_cases({
      {"MOI 4 with lost minority clones is unambiguous",
       parameters(2, 'y', 0.25),
       {0, 2, 0, 4},
       "record 7 is unambiguous at codon 1\n"
       "record 7 is unambiguous at codon 2\n"
       "record 7 is unambiguous at haplotypes defined by codon 1 and 2\n",
       [](DirectCounts& e) {
         // MOI 4 equals the threshold, so both pure codons count all 4 clones. With data_type 2
         // the haplotype's third index stays 0.
         e.unamb_clones[0][0] = 4;
         e.unamb_clones[1][2] = 4;
         e.unamb_haplotype[0][2][0] = 4;
       }},
      {"MOI 5 with lost minority clones is ambiguous",
       parameters(2, 'y', 0.25),
       {0, 2, 0, 5},
       "record 7 is ambiguous.... codon 1 is pure mutant or wildtype but MOI is so high that "
       "other form may not be detected\n"
       "record 7 is ambiguous.... codon 2 is pure mutant or wildtype but MOI is so high that "
       "other form may not be detected\n"
       "Cannot determine the 2-codon haplotypes because of ambiguity in one or more of the "
       "constituent codons\n",
       [](DirectCounts&) {}},
      {"MOI 5 without lost minority clones is unambiguous",
       parameters(2, 'n', 0.25),
       {0, 2, 0, 5},
       "record 7 is unambiguous at codon 1\n"
       "record 7 is unambiguous at codon 2\n"
       "record 7 is unambiguous at haplotypes defined by codon 1 and 2\n",
       [](DirectCounts& e) {
         // Under 'n' the threshold is 1000 whatever the limit, so the same record at MOI 5 is
         // counted in full.
         e.unamb_clones[0][0] = 5;
         e.unamb_clones[1][2] = 5;
         e.unamb_haplotype[0][2][0] = 5;
       }},
      {"codon 3 pure above the threshold",
       parameters(3, 'y', 0.25),
       {1, 0, 2, 5},
       "record 7 is ambiguous.... codon 1 is heterozygous and has MOI>2\n"
       "record 7 is ambiguous.... codon 2 is pure mutant or wildtype but MOI is so high that "
       "other form may not be detected\n"
       "record 7 is ambiguous.... codon 3 is pure mutant or wildtype but MOI is so high that "
       "other form may not be detected\n"
       "Cannot determine the 3-codon haplotypes because of ambiguity in one or more of the "
       "constituent codons\n",
       [](DirectCounts&) {}},
      {"one ambiguous codon of three",
       parameters(3, 'y', 0.25),
       {0, 0, 1, 4},
       "record 7 is unambiguous at codon 1\n"
       "record 7 is unambiguous at codon 2\n"
       "record 7 is ambiguous.... codon 3 is heterozygous and has MOI>2 so is ambiguous\n"
       "Cannot determine the 3-codon haplotypes because of ambiguity in one or more of the "
       "constituent codons\n",
       [](DirectCounts& e) {
         // A mixed codon is ambiguous at any MOI above 2, whatever the threshold. The two pure
         // codons at MOI 4 still count their 4 clones, but the one ambiguous codon blocks the
         // haplotype.
         e.unamb_clones[0][0] = 4;
         e.unamb_clones[1][0] = 4;
       }},
  });
}

TEST(TallyDirectCounts, TwoCodonHaplotypes) {
  const std::string unambiguous_pair =
      "record 7 is unambiguous at codon 1\n"
      "record 7 is unambiguous at codon 2\n";
  const std::string counted = "record 7 is unambiguous at haplotypes defined by codon 1 and 2\n";
  // At MOI 2 the linkage phase is known when at most one codon is mixed: the mixed codon gives its
  // two forms and the pure codon pairs with each of them.
  run_tally_cases({
      {"1 0 0 2: heterozygous at codon 1 gives [0][0] and [1][0]",
       parameters(2),
       {1, 0, 0, 2},
       unambiguous_pair + counted,
       [](DirectCounts& e) {
         // The table indexes haplotypes by code (0 and 2), so the case name's [1][0] is the cell
         // [2][0][0].
         e.low_moi_clones = {{{1, 0, 1}, {2, 0, 0}, {2, 0, 0}}};
         e.unamb_clones[0] = {1, 0, 1};
         e.unamb_clones[1] = {2, 0, 0};
         e.unamb_haplotype[0][0][0] = 1;
         e.unamb_haplotype[2][0][0] = 1;
       }},
      {"2 1 0 2: heterozygous at codon 2 gives [1][0] and [1][1]",
       parameters(2),
       {2, 1, 0, 2},
       unambiguous_pair + counted,
       [](DirectCounts& e) {
         e.low_moi_clones = {{{0, 0, 2}, {1, 0, 1}, {2, 0, 0}}};
         e.unamb_clones[0] = {0, 0, 2};
         e.unamb_clones[1] = {1, 0, 1};
         e.unamb_haplotype[2][0][0] = 1;
         e.unamb_haplotype[2][2][0] = 1;
       }},
      {"1 1 0 2: phase unknown",
       parameters(2),
       {1, 1, 0, 2},
       unambiguous_pair +
           "Cannot determine the 2-codon haplotypes because both codons are heterozygous so "
           "cannot determine linkage phase\n",
       [](DirectCounts& e) {
         // With both codons mixed at MOI 2, two pairings are possible. The per-codon clones are
         // counted, but no haplotype is.
         e.low_moi_clones = {{{1, 0, 1}, {1, 0, 1}, {2, 0, 0}}};
         e.unamb_clones[0] = {1, 0, 1};
         e.unamb_clones[1] = {1, 0, 1};
       }},
      {"1 0 0 3: ambiguous at codon 1",
       parameters(2),
       {1, 0, 0, 3},
       "record 7 is ambiguous.... codon 1 is heterozygous and has MOI>2\n"
       "record 7 is unambiguous at codon 2\n"
       "Cannot determine the 2-codon haplotypes because of ambiguity in one or more of the "
       "constituent codons\n",
       [](DirectCounts& e) { e.unamb_clones[1][0] = 3; }},
  });
}

TEST(TallyDirectCounts, ThreeCodonHaplotypes) {
  const std::string counted =
      std::string(kThreeCodonsUnambiguous) +
      "record 7 is unambiguous at haplotypes defined by codons 1, 2 and 3\n";
  run_tally_cases({
      {"0 0 1 2: heterozygous at codon 3",
       parameters(3),
       {0, 0, 1, 2},
       counted,
       [](DirectCounts& e) {
         // At MOI 2 with no ambiguity, the unambiguous tally equals the low-MOI one, so the case
         // copies it across.
         e.low_moi_clones = {{{2, 0, 0}, {2, 0, 0}, {1, 0, 1}}};
         e.unamb_clones = e.low_moi_clones;
         e.unamb_haplotype[0][0][0] = 1;
         e.unamb_haplotype[0][0][2] = 1;
       }},
      {"2 1 2 2: heterozygous at codon 2",
       parameters(3),
       {2, 1, 2, 2},
       counted,
       [](DirectCounts& e) {
         e.low_moi_clones = {{{0, 0, 2}, {1, 0, 1}, {0, 0, 2}}};
         e.unamb_clones = e.low_moi_clones;
         e.unamb_haplotype[2][0][2] = 1;
         e.unamb_haplotype[2][2][2] = 1;
       }},
      {"1 2 2 2: heterozygous at codon 1, dhfr rule",
       parameters(4),
       {1, 2, 2, 2},
       counted,
       [](DirectCounts& e) {
         // With data_type 4 the split follows the same pattern: codon 1 is mixed, and the two
         // haplotypes differ only there, at [0][2][2] and [2][2][2].
         e.low_moi_clones = {{{1, 0, 1}, {0, 0, 2}, {0, 0, 2}}};
         e.unamb_clones = e.low_moi_clones;
         e.unamb_haplotype[0][2][2] = 1;
         e.unamb_haplotype[2][2][2] = 1;
       }},
      {"1 1 0 2: phase unknown",
       parameters(3),
       {1, 1, 0, 2},
       std::string(kThreeCodonsUnambiguous) +
           "Cannot determine the 3-codon haplotypes because two or more codons are heterozygous "
           "so cannot determine linkage phase\n",
       [](DirectCounts& e) {
         // With three codons, two mixed codons block the haplotype even though codon 3 is pure.
         e.low_moi_clones = {{{1, 0, 1}, {1, 0, 1}, {2, 0, 0}}};
         e.unamb_clones = e.low_moi_clones;
       }},
      {"1 0 0 3: ambiguous at codon 1",
       parameters(3),
       {1, 0, 0, 3},
       "record 7 is ambiguous.... codon 1 is heterozygous and has MOI>2\n"
       "record 7 is unambiguous at codon 2\n"
       "record 7 is unambiguous at codon 3\n"
       "Cannot determine the 3-codon haplotypes because of ambiguity in one or more of the "
       "constituent codons\n",
       [](DirectCounts& e) {
         // Codon 1 is mixed at MOI 3, which makes it ambiguous. Only codons 2 and 3 count their 3
         // wildtype clones.
         e.unamb_clones[1][0] = 3;
         e.unamb_clones[2][0] = 3;
       }},
  });
}

TEST(TallyDirectCounts, AddsUpOverRecords) {
  const AnalysisParameters p = parameters(2);
  DirectCounts counts{};
  CapturedOutput out;
  const RecordFields records[] = {{0, 0, 0, 1}, {0, 0, 0, 2}, {2, 2, 0, 1}, {1, 2, 0, 2}};
  for (const RecordFields& f : records) tally_direct_counts(p, 7, f, counts, out.sink());
  // Tallies build up in one DirectCounts across calls. Codon 1 of the two MOI-1 records is 0 and
  // 2, so moi1_codon[0] ends at {1, 0, 1}.
  EXPECT_EQ(counts.moi1_codon[0], (std::array<int, 3>{1, 0, 1}));
  // At code 0, codon 1 gains 1 + 2 from the two wildtype records and 1 from the mixed MOI-2
  // record, for 4. At code 2 it gains 1 from the MOI-1 mutant and 1 from the mixed record, giving
  // {4, 0, 2}.
  EXPECT_EQ(counts.low_moi_clones[0], (std::array<int, 3>{4, 0, 2}));
  EXPECT_EQ(counts.low_moi_clones[1], (std::array<int, 3>{3, 0, 3}));
  // [0][0][0] gets 1 from the MOI-1 record and 2 from the MOI-2 record. The mixed record adds 1 to
  // [2][2][0], on top of the MOI-1 mutant's 1, and 1 to [0][2][0].
  EXPECT_EQ(counts.unamb_haplotype[0][0][0], 3);
  EXPECT_EQ(counts.unamb_haplotype[2][2][0], 2);
  EXPECT_EQ(counts.unamb_haplotype[0][2][0], 1);
}

// prev_wildtype counts a codon of code 0 or 1 and prev_mutant one of code 1 or 2, so a mixed codon
// adds to both while prev_total adds once. A code outside 0 to 2, such as 99, 7 or -1, changes
// none of the three for that codon.
TEST(TallyPrevalence, CountsFormsPresentAndJointCombinations) {
  struct Case {
    const char* name;
    int data_type;
    RecordFields fields;
    std::function<void(DirectCounts&)> expect;
  };
  const Case cases[] = {
      {"2 1 99 with three codons: no codon 3, no joint",
       3,
       {2, 1, 99, 2},
       [](DirectCounts& e) {
         // The joint tables are indexed by form, 0 for wildtype and 1 for mutant. A record enters
         // them only when every analysed codon has a valid code, and here codon 3 is 99.
         e.prev_mutant = {1, 1, 0};
         e.prev_wildtype = {0, 1, 0};
         e.prev_total = {1, 1, 0};
       }},
      {"1 1 1 counts in every combination",
       3,
       {1, 1, 1, 3},
       [](DirectCounts& e) {
         e.prev_wildtype = {1, 1, 1};
         e.prev_mutant = {1, 1, 1};
         e.prev_total = {1, 1, 1};
         // A mixed codon holds both forms, so a record mixed at all three codons adds one to each
         // of the eight joint3 cells but only one to joint_total.
         for (auto& by_codon2 : e.joint3)
           for (auto& by_codon3 : by_codon2) by_codon3 = {1, 1};
         e.joint_total = 1;
       }},
      {"0 2 1 under the dhfr rule",
       4,
       {0, 2, 1, 2},
       [](DirectCounts& e) {
         e.prev_wildtype = {1, 0, 1};
         e.prev_mutant = {0, 1, 1};
         e.prev_total = {1, 1, 1};
         // Codon 1 (wildtype) and codon 2 (mutant) fix the first two indices, and the mixed codon
         // 3 adds both of its forms, which gives two joint3 cells.
         e.joint3[0][1][0] = 1;
         e.joint3[0][1][1] = 1;
         e.joint_total = 1;
       }},
      {"1 2 with two codons; codon 3 is not looked at",
       2,
       {1, 2, 99, 2},
       [](DirectCounts& e) {
         e.prev_wildtype = {1, 0, 0};
         e.prev_mutant = {1, 1, 0};
         e.prev_total = {1, 1, 0};
         // With data_type 2 only joint2 is filled, and codon 3's 99 is never read. The mixed codon
         // 1 gives the cells [0][1] and [1][1].
         e.joint2[0][1] = 1;
         e.joint2[1][1] = 1;
         e.joint_total = 1;
       }},
      {"invalid code at codon 2 with two codons",
       2,
       {0, 7, 0, 1},
       [](DirectCounts& e) {
         // The code 7 at codon 2 counts nowhere and keeps the record out of joint2, but codon 1 is
         // still counted.
         e.prev_wildtype = {1, 0, 0};
         e.prev_total = {1, 0, 0};
       }},
      {"one codon: no joint table",
       1,
       {1, 2, 2, 2},
       [](DirectCounts& e) {
         // data_type 1 reads codon 1 only, so the codes at codons 2 and 3 enter no tally and no
         // joint table is filled.
         e.prev_wildtype = {1, 0, 0};
         e.prev_mutant = {1, 0, 0};
         e.prev_total = {1, 0, 0};
       }},
      {"a negative code counts nowhere",
       3,
       {-1, 0, 0, 1},
       [](DirectCounts& e) {
         e.prev_wildtype = {0, 1, 1};
         e.prev_total = {0, 1, 1};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectCounts counts{};
    tally_prevalence(parameters(c.data_type), c.fields, counts);
    DirectCounts expected{};
    c.expect(expected);
    expect_same_counts(expected, counts);
  }
}

}  // namespace
}  // namespace qdl
