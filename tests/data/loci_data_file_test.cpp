// The QDLloci.tsv reader: the faults of a whole file and of one record, each
// with its message, line and column; byte-order mark, CRLF and comments;
// one to eight loci; missing calls; and the same records read as a
// three-codon data file give the same classes.
#include "data/loci_data_file.h"

#include <string>
#include <vector>

#include "core/fatal_stop.h"
#include "data/observation_table.h"
#include "data/read_datafile.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::TempDir;

// Holds the result of one parse: the file (left at its default if the parse stopped), all the text
// written to the sink either way, and whether a FatalStop was thrown.
struct Parsed {
  LociDataFile file;
  std::string text;
  bool stopped = false;
};

Parsed parse(const std::string& content, const LociReadSettings& settings) {
  CapturedOutput out;
  Parsed result;
  // A FatalStop is caught here so that a fault test can check both the stop and the whole message
  // written before it.
  try {
    result.file = parse_loci_data(content, settings, out.sink());
  } catch (const FatalStop&) {
    result.stopped = true;
  }
  result.text = out.text();
  return result;
}

// The brace lists below follow this order: max_clones, clonality_known, then the header names of
// columns to ignore.
LociReadSettings partly_known(int max_clones = 5) {
  return {max_clones, 'p', {}};
}

// ---- faults of the whole file ---------------------------------------------

struct FileFault {
  const char* name;
  std::string content;
  char clonality_known;
  std::string message;  // the whole text written before the stop
};

class LociFileFaultTest : public ::testing::TestWithParam<FileFault> {};

TEST_P(LociFileFaultTest, StopsWithItsMessage) {
  const FileFault& c = GetParam();
  // max_clones is 20, the value that the nine-loci message's sizes are worked out for. Only
  // clonality_known changes from case to case.
  const Parsed result = parse(c.content, {20, c.clonality_known, {}});
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.text, c.message);
}

const char kNoHeader[] =
    ": the file ends without a header naming its loci (such as sample, dhfr:N51I, dhps:K540E, "
    "moi, separated by tabs)\n";

// Nine loci at max_clones 20: 3^9 = 19683 doubles are 157464 bytes, and
// 19683 x 29 operations at 1 ns each take 571 microseconds; at eight loci
// 6561 doubles are 52488 bytes and 6561 x 28 operations 184 microseconds.
const char kNineLoci[] =
    "ERROR in QDLloci.tsv line 2, column 10 (g:A9C): the header names 9 loci but one analysis "
    "holds at most 8\n"
    "at 9 loci the table of observation classes holds 3^9 = 19683 entries (157 kB), and one "
    "evaluation of the likelihood would take about 571 microseconds, against 52 kB and 184 "
    "microseconds at 8 loci; an analysis with its limits makes many thousands of evaluations\n"
    "analyse at most 8 loci at once, or list the others to be ignored\n";

// The header is the first line that is neither a comment nor blank, and its columns count from 1:
// 'country' is column 3, after sample and dhfr:S108N, and the ninth locus is column 10. A name
// whose two letters match, such as dhfr:S108S, is refused. So is a second column at the same gene
// and codon, even with a different mutant letter.
INSTANTIATE_TEST_SUITE_P(
    Faults, LociFileFaultTest,
    ::testing::Values(
        FileFault{"Empty", "", 'n', std::string("ERROR in QDLloci.tsv line 1") + kNoHeader},
        FileFault{"OnlyComments", "# lab A\n# run 3\n\n", 'n',
                  std::string("ERROR in QDLloci.tsv line 4") + kNoHeader},
        FileFault{"UnknownColumn", "# lab A\nsample\tdhfr:S108N\tcountry\nk1\t2\tKE\n", 'n',
                  "ERROR in QDLloci.tsv line 2, column 3: 'country' is not a column this file "
                  "can hold: a locus named gene:XnnY (such as dhfr:S108N), sample or moi\n"},
        FileFault{"LocusWithoutMutant", "dhfr:S108N\tdhfr:S108S\n", 'n',
                  "ERROR in QDLloci.tsv line 1, column 2: 'dhfr:S108S' is not a column this file "
                  "can hold: a locus named gene:XnnY (such as dhfr:S108N), sample or moi\n"},
        FileFault{"RepeatedLocus", "sample\tdhfr:S108N\tdhps:K540E\tdhfr:S108T\n", 'n',
                  "ERROR in QDLloci.tsv line 1, column 4: 'dhfr:S108T' is codon 108 of dhfr "
                  "again, already given as 'dhfr:S108N'\n"},
        FileFault{"RepeatedColumn", "moi\tdhfr:S108N\tmoi\n", 'n',
                  "ERROR in QDLloci.tsv line 1, column 3: 'moi' is column 1 already\n"},
        FileFault{"NoLocus", "sample\tmoi\nk1\t2\n", 'n',
                  "ERROR in QDLloci.tsv line 1: the header names no locus; a locus column is "
                  "named gene:XnnY (such as dhfr:S108N)\n"},
        FileFault{"NineLoci",
                  "# nine\nsample\tg:A1C\tg:A2C\tg:A3C\tg:A4C\tg:A5C\tg:A6C\tg:A7C\tg:A8C\tg:"
                  "A9C\n",
                  'n', kNineLoci},
        FileFault{"KnownMoiWithoutColumn", "sample\tdhfr:S108N\nk1\t2\n", 'y',
                  "ERROR in QDLloci.tsv line 1: clonality_known is y but the header has no moi "
                  "column\n"}),
    [](const ::testing::TestParamInfo<FileFault>& param_info) { return param_info.param.name; });

// ---- faults of one record -------------------------------------------------

struct RecordFault {
  const char* name;
  char clonality_known;
  std::string line;  // line 3, between two good records
  RecordFate fate;
  std::string warning;  // after "WARNING QDLloci.tsv line 3"
};

class LociRecordFaultTest : public ::testing::TestWithParam<RecordFault> {};

TEST_P(LociRecordFaultTest, SkipsTheRecordAndKeepsTheRest) {
  const RecordFault& c = GetParam();
  // The faulty line sits between two good records, so the test sees that a skip neither stops the
  // parse nor disturbs its neighbours. k3 has MOI 1 under 'y' because an NA there would itself be
  // refused, as the MoiMissingWhenKnown case shows.
  const std::string content = "sample\tdhfr:N51I\tdhps:K540E\tmoi\nk1\t0\t1\t2\n" + c.line +
                              "\nk3\t2\t2\t" + (c.clonality_known == 'y' ? "1" : "NA") + "\n";
  const Parsed result = parse(content, {5, c.clonality_known, {}});
  ASSERT_FALSE(result.stopped) << result.text;
  // A refused record stays in records with its fate, line and sample name, but it is dropped from
  // samples and observations, which hold k1 and k3 only.
  ASSERT_EQ(result.file.records.size(), 3u);
  EXPECT_EQ(result.file.records[0].fate, RecordFate::kept);
  EXPECT_EQ(result.file.records[1].line, 3);
  EXPECT_EQ(result.file.records[1].sample, "k2");
  EXPECT_EQ(result.file.records[1].fate, c.fate);
  EXPECT_EQ(result.file.records[2].fate, RecordFate::kept);
  EXPECT_EQ(result.file.samples, (std::vector<std::string>{"k1", "k3"}));
  EXPECT_EQ(result.file.observations.samples.size(), 2u);
  // Exactly one warning is written for the one faulty record, and it ends with the shared clause
  // about ignoring it.
  EXPECT_EQ(result.text,
            "WARNING QDLloci.tsv line 3" + c.warning + ", so this record will be ignored\n");
}

// Both texts start with the closing quote of the offending field; each case opens that quote
// before the field's value.
const char kNotACall[] =
    "' is not a call, which is 0 (wildtype), 1 (both), 2 (mutant), or 99, NA or empty when "
    "missing";
// The (5) is the max_clones that the record-fault test passes to the parser.
const char kBadMoi[] =
    "' is not a whole number from 1 to max_clones (5), or 99, NA or empty when unknown";

INSTANTIATE_TEST_SUITE_P(
    Faults, LociRecordFaultTest,
    ::testing::Values(
        RecordFault{"CodeThree", 'p', "k2\t3\t0\t2", RecordFate::invalid_code,
                    std::string(", column 2 (dhfr:N51I): '3") + kNotACall},
        RecordFault{"CodeNegative", 'n', "k2\t0\t-1\tNA", RecordFate::invalid_code,
                    std::string(", column 3 (dhps:K540E): '-1") + kNotACall},
        RecordFault{"CodeWord", 'n', "k2\tmut\t0\t", RecordFate::invalid_code,
                    std::string(", column 2 (dhfr:N51I): 'mut") + kNotACall},
        RecordFault{"MoiAboveMaxClones", 'p', "k2\t0\t0\t6", RecordFate::moi_out_of_range,
                    std::string(", column 4 (moi): MOI '6") + kBadMoi},
        RecordFault{"MoiZero", 'y', "k2\t0\t0\t0", RecordFate::moi_out_of_range,
                    std::string(", column 4 (moi): MOI '0") + kBadMoi},
        RecordFault{"MoiNotANumber", 'n', "k2\t0\t0\t2.5", RecordFate::moi_out_of_range,
                    std::string(", column 4 (moi): MOI '2.5") + kBadMoi},
        RecordFault{"MoiMissingWhenKnown", 'y', "k2\t0\t2\tNA", RecordFate::missing_moi,
                    ", column 4 (moi): the MOI is missing but clonality_known is y"},
        RecordFault{"MixedWithOneClone", 'p', "k2\t0\t1\t1", RecordFate::mixed_with_one_clone,
                    ", column 3 (dhps:K540E): a mixed call in a sample of one clone"},
        RecordFault{"MixedWithOneCloneMoiUnused", 'n', "k2\t1\t0\t1",
                    RecordFate::mixed_with_one_clone,
                    ", column 2 (dhfr:N51I): a mixed call in a sample of one clone"},
        RecordFault{"EveryLocusMissing", 'p', "k2\tNA\t99\t3", RecordFate::missing_code,
                    ": every locus is missing"},
        RecordFault{"FieldMissing", 'p', "k2\t0\t2", RecordFate::malformed,
                    ", column 4: 3 fields where the header on line 1 has 4"},
        RecordFault{"FieldTooMany", 'p', "k2\t0\t2\t2\t2", RecordFate::malformed,
                    ", column 5: 5 fields where the header on line 1 has 4"}),
    [](const ::testing::TestParamInfo<RecordFault>& param_info) { return param_info.param.name; });

// With no sample column the first field is a call, so '7' is refused, and the MOI 9 is refused
// too. Each fault gets its own warning, in column order, while the record's fate is that of the
// first. The ignored name "ignored" matches no header column and causes no message.
TEST(LociRecordFaults, EachFaultOfARecordIsSaidAndTheFirstIsItsFate) {
  const Parsed result = parse("dhfr:N51I\tdhps:K540E\tmoi\n7\t0\t9\n", {5, 'p', {"ignored"}});
  ASSERT_FALSE(result.stopped);
  ASSERT_EQ(result.file.records.size(), 1u);
  EXPECT_EQ(result.file.records[0].fate, RecordFate::invalid_code);
  EXPECT_EQ(result.text, std::string("WARNING QDLloci.tsv line 2, column 1 (dhfr:N51I): '7") +
                             kNotACall +
                             ", so this record will be ignored\n"
                             "WARNING QDLloci.tsv line 2, column 3 (moi): MOI '9" +
                             kBadMoi + ", so this record will be ignored\n");
}

TEST(LociRecordFaults, AQuotedFieldShowsControlCharactersAsQuestionMarks) {
  // The NUL is appended as a one-character string because a string literal would end at it. Both
  // it and \x01 show as '?' after the readable '1'.
  const Parsed result =
      parse(std::string("g:A1C\n1\x01") + std::string(1, '\0') + "\n", partly_known());
  ASSERT_FALSE(result.stopped);
  EXPECT_EQ(result.text, std::string("WARNING QDLloci.tsv line 2, column 1 (g:A1C): '1??") +
                             kNotACall + ", so this record will be ignored\n");
}

// ---- what a good file gives -----------------------------------------------

TEST(LociDataFile, ReadsTheLociTheirCallsAndMoisInOrder) {
  // Comment lines, the lone '#' and the blank line are skipped, and the spaces around K003 are
  // trimmed. An empty call and a 99 both read as missing calls.
  const Parsed result = parse(
      "# SP markers\n#\nsample\tdhfr:N51I\tdhfr:C59R\tdhfr:S108N\tdhps:A437G\tdhps:K540E\tmoi\n"
      "K001\t2\t2\t2\t2\t2\t1\n"
      "K002\t2\t2\t2\t1\t1\tNA\n"
      "\n"
      " K003 \t2\t1\t2\t2\tNA\t3\n"
      "K004\t0\t\t99\t0\t2\t99\n",
      partly_known(6));
  ASSERT_FALSE(result.stopped) << result.text;
  EXPECT_EQ(result.text, "");
  const LociDataFile& f = result.file;
  struct Expected {
    const char* name;
    const char* gene;
    int codon;
    char wildtype;
    char mutant;
  };
  const std::vector<Expected> loci{{"dhfr:N51I", "dhfr", 51, 'N', 'I'},
                                   {"dhfr:C59R", "dhfr", 59, 'C', 'R'},
                                   {"dhfr:S108N", "dhfr", 108, 'S', 'N'},
                                   {"dhps:A437G", "dhps", 437, 'A', 'G'},
                                   {"dhps:K540E", "dhps", 540, 'K', 'E'}};
  ASSERT_EQ(f.loci.size(), loci.size());
  for (std::size_t l = 0; l < loci.size(); ++l) {
    SCOPED_TRACE(loci[l].name);
    EXPECT_EQ(f.loci[l].name, loci[l].name);
    EXPECT_EQ(f.loci[l].marker.gene, loci[l].gene);
    EXPECT_EQ(f.loci[l].marker.position, loci[l].codon);
    EXPECT_EQ(f.loci[l].marker.wildtype, loci[l].wildtype);
    EXPECT_EQ(f.loci[l].marker.mutant, loci[l].mutant);
  }
  EXPECT_EQ(f.observations.loci, 5);
  EXPECT_EQ(f.samples, (std::vector<std::string>{"K001", "K002", "K003", "K004"}));
  ASSERT_EQ(f.records.size(), 4u);
  EXPECT_EQ(f.records[3].line, 8);  // comments, header and blank line counted
  using C = LocusCall;
  // Each expected sample lists its calls in header order, then its MOI. Under 'p', K002's NA and
  // K004's 99 read as no MOI.
  const std::vector<LociSample> expected{
      {{C::kMutant, C::kMutant, C::kMutant, C::kMutant, C::kMutant}, 1},
      {{C::kMutant, C::kMutant, C::kMutant, C::kBoth, C::kBoth}, std::nullopt},
      {{C::kMutant, C::kBoth, C::kMutant, C::kMutant, C::kMissing}, 3},
      {{C::kWildtype, C::kMissing, C::kMissing, C::kWildtype, C::kMutant}, std::nullopt}};
  ASSERT_EQ(f.observations.samples.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(f.observations.samples[s].calls, expected[s].calls);
    EXPECT_EQ(f.observations.samples[s].moi, expected[s].moi);
  }
}

TEST(LociDataFile, MoisAreDroppedWhenTheMoiIsNotKnownAndKeptWhenItIs) {
  const std::string content = "g:A1C\tmoi\n2\t3\n1\t2\n";
  // MOIs are kept under 'y' and 'p' but dropped under 'n' even when they are given.
  for (const char clonality : {'n', 'y', 'p'}) {
    SCOPED_TRACE(clonality);
    const Parsed result = parse(content, {5, clonality, {}});
    ASSERT_EQ(result.file.observations.samples.size(), 2u);
    for (const LociSample& s : result.file.observations.samples)
      EXPECT_EQ(s.moi.has_value(), clonality != 'n');
  }
}

TEST(LociDataFile, WithoutASampleColumnTheSamplesAreUnnamed) {
  // Columns can come in any order. Without a sample column, each record's sample name is empty.
  const Parsed result = parse("moi\tg:A1C\n2\t2\n", partly_known());
  ASSERT_FALSE(result.stopped);
  EXPECT_EQ(result.file.samples, (std::vector<std::string>{""}));
  EXPECT_EQ(result.file.observations.samples[0].moi, 2);
}

TEST(LociDataFile, IgnoredColumnsAreReadPast) {
  // Ignored columns are matched by their full header text, including one containing a space and
  // one, g:A1D, that would otherwise be a locus. So the only locus is g:A1C, and 'ok' is never
  // read as a call.
  const Parsed result = parse("site\tsample\tg:A1C\tqc note\tg:A1D\nKE\tk1\t2\tok\t1\n",
                              {5, 'n', {"site", "qc note", "g:A1D"}});
  ASSERT_FALSE(result.stopped) << result.text;
  ASSERT_EQ(result.file.loci.size(), 1u);
  EXPECT_EQ(result.file.samples, (std::vector<std::string>{"k1"}));
  EXPECT_EQ(result.file.observations.samples[0].calls,
            (std::vector<LocusCall>{LocusCall::kMutant}));
}

TEST(LociDataFile, OneToEightLociAreRead) {
  for (int loci = 1; loci <= kMaxLoci; ++loci) {
    SCOPED_TRACE(loci);
    std::string header = "sample";
    std::string record = "s1";
    for (int l = 1; l <= loci; ++l) {
      // The loci are pfcrt:K71T onward. Even-numbered loci, counting from 1, get code 2 and odd
      // ones 0, which the zero-based check below reads as l % 2 == 1 for mutant.
      header += "\tpfcrt:K" + std::to_string(70 + l) + "T";
      record += l % 2 == 0 ? "\t2" : "\t0";
    }
    const Parsed result = parse(header + "\n" + record + "\n", partly_known());
    ASSERT_FALSE(result.stopped) << result.text;
    ASSERT_EQ(result.file.observations.loci, loci);
    EXPECT_EQ(result.file.loci.back().marker.position, 70 + loci);
    const LociSample& s = result.file.observations.samples.at(0);
    for (int l = 0; l < loci; ++l)
      EXPECT_EQ(s.calls[static_cast<std::size_t>(l)],
                l % 2 == 1 ? LocusCall::kMutant : LocusCall::kWildtype);
  }
}

TEST(LociDataFile, ByteOrderMarkAndCrlfReadAsThePlainFile) {
  const std::string plain = "# lab\nsample\tg:A1C\tg:D2E\tmoi\nk1\t1\t2\t2\nk2\t0\t\t\n";
  // The second version adds a byte-order mark and turns every LF into CRLF. Both versions must
  // read with no messages and give the same samples, calls and MOIs.
  std::string windows = "\xEF\xBB\xBF";
  for (const char c : plain) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  LociDataFile files[2];
  for (int i = 0; i < 2; ++i) {
    TempDir dir;
    test::write_file(dir.file(kLociDataFile), i == 0 ? plain : windows);
    CapturedOutput out;
    files[i] = read_loci_data_file(dir.path(), partly_known(), out.sink());
    EXPECT_EQ(out.text(), "");
  }
  ASSERT_EQ(files[1].loci.size(), 2u);
  EXPECT_EQ(files[1].loci[0].name, "g:A1C");
  EXPECT_EQ(files[1].samples, files[0].samples);
  ASSERT_EQ(files[1].observations.samples.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    EXPECT_EQ(files[1].observations.samples[s].calls, files[0].observations.samples[s].calls);
    EXPECT_EQ(files[1].observations.samples[s].moi, files[0].observations.samples[s].moi);
  }
  // k2's empty second call reads as missing, the same as in the plain file.
  EXPECT_EQ(files[1].observations.samples[1].calls[1], LocusCall::kMissing);
}

TEST(LociDataFile, AMissingFileStops) {
  TempDir dir;
  CapturedOutput out;
  EXPECT_THROW(read_loci_data_file(dir.path(), partly_known(), out.sink()), FatalStop);
  // The failure to open the file is the only text written before the stop.
  EXPECT_EQ(out.text(), "cannot open QDLloci.tsv for reading\n");
}

// ---- the same records as a three-codon data file --------------------------

struct ThreeCodonRecord {
  int i1, i2, i3, moi;
};

// Records of every kind: pure, mixed, each MOI, unknown MOI (99), and four
// that both readers refuse (a code of 3, an MOI above max_clones, an MOI of
// 0 and a mixed codon with one clone).
const std::vector<ThreeCodonRecord> kRecords{
    {0, 0, 0, 1}, {2, 2, 2, 1},  {2, 0, 2, 1},  {1, 0, 2, 2},  {1, 1, 1, 3},
    {0, 2, 1, 2}, {2, 2, 2, 1},  {0, 0, 0, 1},  {1, 2, 0, 4},  {1, 2, 0, 4},
    {2, 1, 1, 5}, {0, 0, 1, 99}, {2, 2, 2, 99}, {1, 1, 0, 99}, {3, 0, 0, 2},
    {0, 0, 0, 6}, {0, 1, 0, 1},  {0, 0, 0, 0},  {2, 0, 0, 2},  {1, 0, 0, 99}};

class LociEquivalenceTest : public ::testing::TestWithParam<char> {};

TEST_P(LociEquivalenceTest, GivesTheClassesAndFatesOfTheThreeCodonReader) {
  const char clonality = GetParam();
  std::string datafile;
  std::string loci = "dhfr:N51I\tdhfr:C59R\tdhfr:S108N\tmoi\n";
  // Every record is written twice: as a space-separated line of the three-codon data file and as a
  // tab-separated row under three dhfr loci, so record r of each file is the same record. Under
  // 'y', records with MOI 99 are left out of both files, which keeps the pairing.
  for (const ThreeCodonRecord& r : kRecords) {
    if (clonality == 'y' && r.moi == 99) continue;
    datafile += std::to_string(r.i1) + " " + std::to_string(r.i2) + " " + std::to_string(r.i3) +
                " " + std::to_string(r.moi) + "\n";
    loci += std::to_string(r.i1) + "\t" + std::to_string(r.i2) + "\t" + std::to_string(r.i3) +
            "\t" + std::to_string(r.moi) + "\n";
  }
  constexpr int kMaxClones = 5;
  auto state = test::make_state(3, kMaxClones, clonality);
  TempDir dir;
  test::write_file(dir.file("QDLdatafile.txt"), datafile);
  FieldDataSummary summary{};
  {
    CapturedOutput out;
    // The three-codon reader fills state->tables.observed and the summary. Its own messages are
    // captured but not checked.
    read_datafile(*state, dir.path(), summary, out.sink());
  }
  const Parsed result = parse(loci, {kMaxClones, clonality, {}});
  ASSERT_FALSE(result.stopped) << result.text;

  // The fates, record by record.
  std::vector<RecordFate> three_codon(result.file.records.size(), RecordFate::kept);
  // Every record starts as kept, and each ignored record's 1-based number sets its fate, so the
  // fates can be compared record by record with the loci reader's.
  for (const IgnoredRecord& ignored : summary.ignored_records)
    three_codon.at(static_cast<std::size_t>(ignored.record - 1)) = ignored.fate;
  for (std::size_t r = 0; r < three_codon.size(); ++r) {
    SCOPED_TRACE(r + 1);
    EXPECT_EQ(result.file.records[r].fate, three_codon[r]);
  }
  EXPECT_EQ(static_cast<int>(result.file.observations.samples.size()), summary.records_kept);

  // The classes: each loci class is one cell of the three-codon table, by
  // its codes and its MOI slot, and together they hold every kept sample.
  int total = 0;
  for (const LociClass& c : group_loci_classes(result.file.observations)) {
    ASSERT_EQ(c.missing_mask, 0u);
    // table_index holds the three codes as base-3 digits, i1*9 + i2*3 + i3, so 11 splits into
    // codes 1, 0 and 2. missing_mask is 0 because no code in kRecords is missing.
    const int i1 = c.table_index / 9;
    const int i2 = c.table_index / 3 % 3;
    const int i3 = c.table_index % 3;
    // Under 'n' every class is compared with MOI slot 1 of the table; otherwise the class's own
    // MOI picks the slot.
    const int slot = clonality == 'n' ? 1 : c.moi;
    SCOPED_TRACE(std::to_string(i1) + std::to_string(i2) + std::to_string(i3) + " moi " +
                 std::to_string(c.moi));
    EXPECT_EQ(c.count,
              state->tables.observed[static_cast<std::size_t>(i1)][static_cast<std::size_t>(i2)]
                                    [static_cast<std::size_t>(i3)][static_cast<std::size_t>(slot)]);
    total += c.count;
  }
  int three_codon_total = 0;
  // Summing slots 0 to max_clones gives the table's whole count. That count must equal the sum of
  // the class counts and the number of kept records.
  for (int slot = 0; slot <= kMaxClones; ++slot)
    three_codon_total += slot_total(state->tables.observed, slot);
  EXPECT_EQ(total, three_codon_total);
  EXPECT_EQ(total, summary.records_kept);
}

// Runs the comparison once for each clonality_known value: 'y', 'n' and 'p'.
INSTANTIATE_TEST_SUITE_P(Clonality, LociEquivalenceTest, ::testing::Values('y', 'n', 'p'));

}  // namespace
}  // namespace qdl
