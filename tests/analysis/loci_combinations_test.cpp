// The named combinations of a loci analysis: the refusals of a faulty
// QDLcombinations.tsv or --marker (each naming the file and line or the
// option, and what is wrong), what a good file and the defaults give, and
// the carriers and support counts the data give each, worked by hand.
#include "analysis/loci_combinations.h"

#include <string>
#include <vector>

#include "analysis/loci_analysis.h"
#include "core/fatal_stop.h"
#include "data/loci_data_file.h"
#include "support/test_support.h"

namespace qdl {
namespace {

std::vector<LocusColumn> three_loci() {
  std::vector<LocusColumn> loci;
  for (const char* name : {"dhfr:N51I", "dhfr:C59R", "dhps:K540E"})
    loci.push_back({name, *marker_name(name)});
  return loci;
}

struct RefusalCase {
  const char* name;
  bool from_file;  // the text of QDLcombinations.tsv; else --marker texts, one a line
  std::string text;
  std::string message;
};

class CombinationRefusal : public ::testing::TestWithParam<RefusalCase> {};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST_P(CombinationRefusal, StopsSayingWhereAndWhat) {
  const RefusalCase& c = GetParam();
  test::CapturedOutput out;
  if (c.from_file)
    EXPECT_THROW(parse_combinations(c.text, three_loci(), out.sink()), FatalStop);
  else
    EXPECT_THROW(combinations_from_markers(lines_of(c.text), three_loci(), out.sink()), FatalStop);
  EXPECT_EQ(out.text(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CombinationRefusal,
    ::testing::Values(
        RefusalCase{"FileTooShort", true, "# mine\nquintuple\t11111\n",
                    "ERROR in QDLcombinations.tsv line 2: the pattern '11111' of quintuple has 5 "
                    "characters, but the data have 3 loci; write one character a locus: 1 mutant, "
                    "0 wildtype, * either\n"},
        RefusalCase{"FileTooLong", true, "x\t1\n",
                    "ERROR in QDLcombinations.tsv line 1: the pattern '1' of x has 1 characters, "
                    "but the data have 3 loci; write one character a locus: 1 mutant, 0 "
                    "wildtype, * either\n"},
        RefusalCase{"FileBadCharacter", true, "\ntriple\t1?1\r\n",
                    "ERROR in QDLcombinations.tsv line 2: the pattern '1?1' of triple has '?' at "
                    "locus 2 (dhfr:C59R); write 1 mutant, 0 wildtype or * either\n"},
        RefusalCase{"FileDuplicateName", true, "a\t1**\nb\t*1*\na\t**1\n",
                    "ERROR in QDLcombinations.tsv line 3: the name a is given already, in "
                    "QDLcombinations.tsv line 1; give each combination its own\n"},
        RefusalCase{"FileNoTab", true, "a 111\n",
                    "ERROR in QDLcombinations.tsv line 1: 'a 111' is not a name and a pattern "
                    "separated by one tab, such as quintuple<tab>11111\n"},
        RefusalCase{"FileThreeFields", true, "a\t111\tmore\n",
                    "ERROR in QDLcombinations.tsv line 1: 'a?111?more' is not a name and a "
                    "pattern separated by one tab, such as quintuple<tab>11111\n"},
        RefusalCase{"FileEmptyName", true, "\t111\n",
                    "ERROR in QDLcombinations.tsv line 1: '111' is not a name and a pattern "
                    "separated by one tab, such as quintuple<tab>11111\n"},
        RefusalCase{"MarkerWithoutEquals", false, "triple111",
                    "ERROR in --marker 'triple111': there is no '='; write NAME=PATTERN, such as "
                    "quintuple=11111\n"},
        RefusalCase{"MarkerEmptyName", false, "=111",
                    "ERROR in --marker '=111': the name is empty; give each combination a "
                    "name\n"},
        RefusalCase{"MarkerWrongLength", false, "t=11",
                    "ERROR in --marker 't=11': the pattern '11' of t has 2 characters, but the "
                    "data have 3 loci; write one character a locus: 1 mutant, 0 wildtype, * "
                    "either\n"},
        RefusalCase{"MarkerBadCharacter", false, "t=2**",
                    "ERROR in --marker 't=2**': the pattern '2**' of t has '2' at locus 1 "
                    "(dhfr:N51I); write 1 mutant, 0 wildtype or * either\n"},
        RefusalCase{"MarkerDuplicateName", false, "t=1**\nu=*1*\nt=111",
                    "ERROR in --marker 't=111': the name t is given already, in --marker "
                    "'t=1**'; give each combination its own\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) {
      return std::string(param.param.name);
    });

TEST(Combinations, FileReadPastCommentsBlanksAndCrlf) {
  test::CapturedOutput out;
  const auto combinations =
      parse_combinations("# name\tpattern\r\n\r\ndhfr_double\t11*\r\n  wild \t 000 \r\nany\t***",
                         three_loci(), out.sink());
  ASSERT_EQ(combinations.size(), 3u);
  EXPECT_EQ(combinations[0].name, "dhfr_double");
  EXPECT_EQ(combinations[0].pattern, "11*");
  EXPECT_EQ(combinations[1].name, "wild");
  EXPECT_EQ(combinations[1].pattern, "000");
  EXPECT_EQ(combinations[2].pattern, "***");
  EXPECT_EQ(out.text(), "");
}

TEST(Combinations, DefaultsAreEachMutationTheAllMutantAndTheWildtype) {
  const auto combinations = default_combinations(three_loci());
  const std::vector<std::pair<std::string, std::string>> expected = {{"dhfr:N51I", "1**"},
                                                                     {"dhfr:C59R", "*1*"},
                                                                     {"dhps:K540E", "**1"},
                                                                     {"all_mutant", "111"},
                                                                     {"wildtype", "000"}};
  ASSERT_EQ(combinations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(combinations[i].name, expected[i].first);
    EXPECT_EQ(combinations[i].pattern, expected[i].second);
  }
  // With one locus the all-mutant haplotype is the single mutation.
  const auto one = default_combinations({three_loci()[0]});
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].pattern, "0");
}

// A class as the grouping makes it, from its calls ('0', '1', '2', '.').
LociClass class_of(const std::string& calls, int count, int moi = 0) {
  LociClass c;
  const int loci = static_cast<int>(calls.size());
  for (int l = 0; l < loci; ++l) {
    const unsigned bit = 1u << (loci - 1 - l);
    const char at = calls[static_cast<std::size_t>(l)];
    c.table_index = c.table_index * 3 + (at == '0' ? 0 : at == '2' ? 2 : 1);
    if (at == '1') c.mixed_mask |= bit;
    if (at == '.') c.missing_mask |= bit;
    if (at == '2') c.mutant_mask |= bit;
  }
  c.moi = moi;
  c.count = count;
  return c;
}

// Five classes of three loci, 15 samples:
//   222 x4, 221 x3, 211 x2, 0.2 x1, 101 x5
const std::vector<LociClass> kClasses = {class_of("222", 4), class_of("221", 3), class_of("211", 2),
                                         class_of("0.2", 1), class_of("101", 5)};

struct CarrierCase {
  std::string pattern;
  LociCarriers expected;
};

class CarriersByHand : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(CarriersByHand, CountTheSamples) {
  const CarrierCase& c = GetParam();
  const LociCarriers carriers = combination_carriers(3, kClasses, c.pattern);
  EXPECT_EQ(carriers.tested, c.expected.tested) << c.pattern;
  EXPECT_EQ(carriers.possible, c.expected.possible) << c.pattern;
  EXPECT_EQ(carriers.definite, c.expected.definite) << c.pattern;
}

// By hand, class by class (222, 221, 211, 0.2, 101):
//   111: tested 14 (0.2 has locus 2 missing); possible 4+3+2 (101 is
//        pure wildtype at locus 2); definite 222 (none mixed) 4 and 221
//        (one mixed) 3; 211 has two mixed.
//   1**: tested all 15; possible all but 0.2 (pure wildtype at locus 1);
//        definite the same 14, one locus fixed.
//   **0: tested 15; possible 221, 211, 101 (mixed at 3) = 10; definite 10.
//   0*1: tested 15; possible 0.2 (0 and 2), 101 (1 and 1) = 6; definite:
//        0.2 has none mixed at the fixed loci, 101 has two: 1.
//   000: tested 14; possible 101 only (5); definite 0 (two mixed).
//   ***: every sample, all three counts 15.
INSTANTIATE_TEST_SUITE_P(
    Patterns, CarriersByHand,
    ::testing::Values(CarrierCase{"111", {7, 9, 14}}, CarrierCase{"1**", {14, 14, 15}},
                      CarrierCase{"**0", {10, 10, 15}}, CarrierCase{"0*1", {1, 6, 15}},
                      CarrierCase{"000", {0, 5, 14}}, CarrierCase{"***", {15, 15, 15}}));

// Consistent: the pure calls agree. Unambiguous: pure at every locus.
// Haplotype by haplotype, the classes (222 x4, 221 x3, 211 x2, 0.2 x1,
// 101 x5) consistent with it:
//   000: 101 = 5          001: 0.2, 101 = 6     010: none = 0
//   011: 0.2 = 1          100: 211, 101 = 7     101: 211, 101 = 7
//   110: 221, 211 = 5     111: 222, 221, 211 = 9
// and only 222 is pure at every locus: 4 unambiguous for 111.
TEST(HaplotypeSupport, ConsistentAndUnambiguousSamplesByHand) {
  const std::vector<LociHaplotypeSupport> support = haplotype_support(3, kClasses);
  ASSERT_EQ(support.size(), 8u);
  const int consistent[8] = {5, 6, 0, 1, 7, 7, 5, 9};
  const int unambiguous[8] = {0, 0, 0, 0, 0, 0, 0, 4};
  for (int h = 0; h < 8; ++h) {
    EXPECT_EQ(support[static_cast<std::size_t>(h)].consistent, consistent[h]) << h;
    EXPECT_EQ(support[static_cast<std::size_t>(h)].unambiguous, unambiguous[h]) << h;
  }
}

TEST(EveryCallMixed, OnlyWhenNoSampleHasAPureCall) {
  EXPECT_TRUE(every_call_mixed(2, {class_of("11", 3), class_of("1.", 2), class_of(".1", 1)}));
  EXPECT_FALSE(every_call_mixed(2, {class_of("11", 3), class_of("10", 1)}));
  EXPECT_FALSE(every_call_mixed(3, kClasses));
}

}  // namespace
}  // namespace qdl
