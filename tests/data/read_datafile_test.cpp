// The data file reader: the commentary of every kind of record, the empty
// file, CRLF files, the fatal stops, and the limit on kept records.
#include "data/read_datafile.h"

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/fatal_stop.h"
#include "data/record_checks.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::TempDir;

// Holds what one read produced: the whole captured report, and whether the reader ended by
// throwing FatalStop, so a test can check the text written before a fatal stop as well as a normal
// finish.
struct ReadResult {
  std::string text;
  bool stopped = false;
};

// Writes the content as QDLdatafile.txt in a fresh temporary directory, runs read_datafile on it
// with output captured, and returns the report. Each call gets a new directory and a new summary,
// so the analysis state passed in is the only thing two calls share.
ReadResult read_data(const std::string& content, AnalysisState& state) {
  TempDir dir;
  test::write_file(dir.file("QDLdatafile.txt"), content);
  CapturedOutput out;
  ReadResult result;
  // A zeroed summary on each call; read_datafile fills it, but this helper does not return it, and
  // the RecordFate tests check it instead.
  FieldDataSummary summary{};
  try {
    read_datafile(state, dir.path(), summary, out.sink());
  } catch (const FatalStop&) {
    // Only FatalStop is caught here; any other exception leaves the helper and fails the test.
    result.stopped = true;
  }
  // Read after the try block so the commentary written before a fatal stop is still returned.
  result.text = out.text();
  return result;
}

// The heading the reader writes before each record. It also appears once after the last record, so
// a file of n records shows n+1 banners; a one-record case ends with banner(2) just before "last
// line is".
std::string banner(int record) {
  return "\n ********* Now reading and processing record record no. " + std::to_string(record) +
         " ********\n";
}

// The first line of every report where the file could be opened.
const char* const kOpened =
    "file QDLdatafile.txt successfully opened for reading genotyping and MOI data\n";

// The reading commentary: everything up to the line after "last line is".
std::string reading_part(const std::string& text) {
  // Finds the line that introduces the echo of the final record, so the summary and estimate
  // sections that follow are cut off.
  const auto last = text.find("last line is\n");
  // With no such line the whole report is returned, so a failed comparison shows all of it.
  if (last == std::string::npos) return text;
  // The search starts 13 characters on, the length of "last line is\n". The next blank line
  // therefore ends the "i1=.. i4=.." echo, and the substring keeps both of its newlines.
  const auto end = text.find("\n\n", last + 13);
  return end == std::string::npos ? text : text.substr(0, end + 2);
}

// The line for a record that is kept. data is the record after any recoding; for example "0 99 0
// 2" with one codon analysed is shown as "0 0 0 2". A blank line follows it.
std::string included(int record, const char* data) {
  return "Record " + std::to_string(record) + " being included in ML analysis with data " + data +
         "\n\n";
}

// Expected only after a kept record whose MOI is 1. The MOI 5 case shows no such line.
std::string moi1(int record) {
  return "record " + std::to_string(record) +
         " has MOI=1 so can be incorporated in the analysis directly counting SNPs and haplotyes "
         "in samples with MOI=1\n";
}

// One line for each codon from 1 to codons; the cases pass the number of codons the data type
// analyses: 1, 2, or 3 for types 3 and 4.
std::string unambiguous(int record, int codons) {
  std::string text;
  for (int k = 1; k <= codons; ++k)
    text +=
        "record " + std::to_string(record) + " is unambiguous at codon " + std::to_string(k) + "\n";
  // An empty string when codons is 0, since the loop does not run.
  return text;
}

// Expected in the cases where all three codes are pure (0 or 2). With two mixed codes the "Cannot
// determine the 3-codon haplotypes" line appears instead.
std::string three_codon_haplotype(int record) {
  return "record " + std::to_string(record) +
         " is unambiguous at haplotypes defined by codons 1, 2 and 3\n";
}

// shown is the line as echoed by the reader. The NUL case expects "0 0? 0 1" for the bytes "0 0\0
// 0 1", so a NUL is shown as '?'.
std::string malformed(int record, const std::string& shown) {
  return "WARNING record " + std::to_string(record) +
         " could not be read as four whole numbers: " + shown +
         "\nso this record will be ignored\n";
}

// Written for a record shorter than a full four-number line, such as a blank line or "1 2".
std::string too_short(int record) {
  return "record " + std::to_string(record) +
         " is too short, the usual reason is blank or incomplete lines at end of file.\n"
         "This record will be ignored\n";
}

// Written for a record longer than 11 characters. The checks that follow still run and may add
// their own warnings.
std::string too_long(int record) {
  return "record " + std::to_string(record) +
         " is too long, suggest check format, meanwhile this record will be ignored.\n";
}

// The record number is fixed at 1 because every case using it reads a one-record file. It covers
// MOI 0, MOI max_clones + 1, and an out-of-range MOI when the MOI is not known.
const char* const kMoiRange =
    "WARNING record 1 is invalid because it has less that one clone, more than the max number of "
    "clones permitted so it will be ignored\n";
// Follows a missing (99) code at a codon outside the analysis; the record stays in with that code
// set to 0.
const char* const kNotAnalysed =
    "this data is not required because this codon is not being analysed\n"
    "Record will be included in analysis with missing data being set to 0 i.e. homozygous "
    "wildtype\n\n";
// For an MOI of 1 with a mixed code (1), even at a codon the data type does not analyse, as in the
// data type 1 case "0 0 1 1".
const char* const kMixedOneClone =
    "WARNING for record 1\n"
    "min. number of clones is set as one but one codon is heterozygous\n"
    "so there must be at least two clones SO this record will be ignored\n\n";

// codes are the three codes run together, for example "200" for the record 2 0 0. The warning also
// follows an earlier one: "1 0 0 9" expects kMoiRange and then dhfr("100").
std::string dhfr(const char* codes) {
  return std::string(
             "WARNING certain dhfr genotypes are not allowed in this analysis\n"
             "record 1 appears to contain invalid haplotypes i.e. ") +
         codes +
         " \n"
         "may cause real difficulties in calc_LnL if probs =0 as will return value -9999999999\n"
         "THIS RECORD WILL BE IGNORED\n\n";
}

// One data file through the reader, with max_clones 5. The commentary runs
// from after the first banner to before the last, inner banners included.
struct RecordCase {
  // Shown by SCOPED_TRACE so a failing row can be found.
  const char* name;
  // Passed to make_state. In these cases 1 and 2 analyse one and two codons, 3 analyses three, and
  // 4 analyses three under the dhfr rule.
  int data_type;
  // 'y' when the MOI in each record is known, 'n' when it is not.
  char clonality_known;
  // The raw file bytes, which may lack a final line end or contain CR, NUL and non-ASCII bytes.
  std::string file;
  // Everything between banner(1) and the final banner, including the inner banners of multi-record
  // files.
  std::string commentary;
  // The number of records the reader takes from the file, not the number of lines: a long line can
  // give more than one.
  int records;
  // The reader's echo of the final record's values, which shows recoding (99 becomes 0 at a codon
  // not analysed) and clamping.
  const char* last_line;
  // The expected n_field_records, the count of kept records.
  int kept;
};

TEST(ReadDatafile, WritesTheCommentaryOfEveryKindOfRecord) {
  // 7 + 192 = 199 characters fill one read exactly, so the reader takes "0 0 0 1" plus spaces as
  // record 1 (too long) and the remaining "2 2 2 1" as record 2, which is kept.
  const std::string long_line = "0 0 0 1" + std::string(192, ' ') + "2 2 2 1\n";
  // The length rows fix the limits: 11 characters is kept, 12 is too long, and a CR before the LF
  // is not counted. A number beyond int is echoed as 2147483647.
  const RecordCase cases[] = {
      {"shortest record, without line end", 3, 'y', "0 0 0 1",
       "record read as 0 0 0 1\n" + included(1, "0 0 0 1") + moi1(1) + unambiguous(1, 3) +
           three_codon_haplotype(1),
       1, "i1=0 i2=0 i3=0 i4=1", 1},
      {"longest record, 11 characters", 3, 'y', "0  0  0  1\n",
       "record read as 0 0 0 1\n" + included(1, "0 0 0 1") + moi1(1) + unambiguous(1, 3) +
           three_codon_haplotype(1),
       1, "i1=0 i2=0 i3=0 i4=1", 1},
      {"12 characters are too long", 3, 'y', "0   0  0  1\n",
       "record read as 0 0 0 1\n" + too_long(1), 1, "i1=0 i2=0 i3=0 i4=1", 0},
      {"a carriage return before the line feed is not counted", 3, 'y', "0  0  0  1\r\n",
       "record read as 0 0 0 1\n" + included(1, "0 0 0 1") + moi1(1) + unambiguous(1, 3) +
           three_codon_haplotype(1),
       1, "i1=0 i2=0 i3=0 i4=1", 1},
      {"99 99 99 99: too long, codons skipped, MOI still checked", 3, 'y', "99 99 99 99\n",
       "record read as 99 99 99 99\n" + too_long(1) +
           "WARNING record 1 has missing data for number of clones so will be ignored\n\n",
       1, "i1=99 i2=99 i3=99 i4=99", 0},
      {"too long with an invalid first code", 3, 'y', "7  0  0  1 \n",
       "record read as 7 0 0 1\n" + too_long(1) +
           "WARNING value of 7 in first codon of record 1 is invalid, it must have value 0,1,2 or "
           "99\nso this record will be ignored\n",
       1, "i1=7 i2=0 i3=0 i4=1", 0},
      {"first code 3", 3, 'y', "3 0 0 2\n",
       "record read as 3 0 0 2\n"
       "WARNING value of 3 in first codon of record 1 is invalid, it must have value 0,1,2 or 99\n"
       "so this record will be ignored\n",
       1, "i1=3 i2=0 i3=0 i4=2", 0},
      {"negative first code", 3, 'y', "-1 0 0 2\n",
       "record read as -1 0 0 2\n"
       "WARNING value of -1 in first codon of record 1 is invalid, it must have value 0,1,2 or "
       "99\nso this record will be ignored\n",
       1, "i1=-1 i2=0 i3=0 i4=2", 0},
      {"first code beyond int is clamped", 3, 'y', "99999999999 0 0 2\n",
       "record read as 2147483647 0 0 2\n" + too_long(1) +
           "WARNING value of 2147483647 in first codon of record 1 is invalid, it must have value "
           "0,1,2 or 99\nso this record will be ignored\n",
       1, "i1=2147483647 i2=0 i3=0 i4=2", 0},
      {"missing first code", 1, 'y', "99 0 0 2\n",
       "record read as 99 0 0 2\n"
       "WARNING missing data in first codon of record 1 so this record will be ignored\n",
       1, "i1=99 i2=0 i3=0 i4=2", 0},
      {"invalid second code", 3, 'y', "0 5 0 2\n",
       "record read as 0 5 0 2\n"
       "WARNING second codon value of 5 in record 1 is invalid, it must have value 0,1,2 or 99\n"
       "so this record will be ignored\n",
       1, "i1=0 i2=5 i3=0 i4=2", 0},
      {"missing second code, one codon", 1, 'y', "0 99 0 2\n",
       "record read as 0 99 0 2\nmissing data in second codon of record 1\n" +
           std::string(kNotAnalysed) + included(1, "0 0 0 2") + unambiguous(1, 1),
       1, "i1=0 i2=0 i3=0 i4=2", 1},
      {"missing second code, two codons", 2, 'y', "0 99 0 2\n",
       "record read as 0 99 0 2\n"
       "WARNING missing data in second codon of record 1 so this record will be ignored\n",
       1, "i1=0 i2=99 i3=0 i4=2", 0},
      {"missing second code, three codons", 3, 'y', "0 99 0 2\n",
       "record read as 0 99 0 2\n"
       "WARNING missing data in second codon of record 1 so this record will be ignored\n",
       1, "i1=0 i2=99 i3=0 i4=2", 0},
      {"missing second code, dhfr rule", 4, 'y', "0 99 0 2\n",
       "record read as 0 99 0 2\n"
       "WARNING missing data in second codon of record 1 so this record will be ignored\n",
       1, "i1=0 i2=99 i3=0 i4=2", 0},
      {"invalid third code", 3, 'y', "0 0 4 2\n",
       "record read as 0 0 4 2\n"
       "WARNING third codon value of 4 in record 1 is invalid it must have value 0,1,2 or 99\n"
       "so this record will be ignored\n",
       1, "i1=0 i2=0 i3=4 i4=2", 0},
      {"invalid third code and MOI out of range", 3, 'y', "0 0 4 9\n",
       "record read as 0 0 4 9\n"
       "WARNING third codon value of 4 in record 1 is invalid it must have value 0,1,2 or 99\n"
       "so this record will be ignored\n" +
           std::string(kMoiRange),
       1, "i1=0 i2=0 i3=4 i4=9", 0},
      {"missing third code, one codon", 1, 'y', "2 0 99 3\n",
       "record read as 2 0 99 3\nmissing data in third codon of record 1\n" +
           std::string(kNotAnalysed) + included(1, "2 0 0 3") + unambiguous(1, 1),
       1, "i1=2 i2=0 i3=0 i4=3", 1},
      {"missing third code, two codons", 2, 'y', "1 1 99 2\n",
       "record read as 1 1 99 2\nmissing data in third codon of record 1\n" +
           std::string(kNotAnalysed) + included(1, "1 1 0 2") + unambiguous(1, 2) +
           "Cannot determine the 2-codon haplotypes because both codons are heterozygous so "
           "cannot determine linkage phase\n",
       1, "i1=1 i2=1 i3=0 i4=2", 1},
      {"missing third code, three codons", 3, 'y', "1 1 99 2\n",
       "record read as 1 1 99 2\n"
       "missing data in third codon of record 1. This data is required in the current analsysis "
       "so this record will be ignored\n",
       1, "i1=1 i2=1 i3=99 i4=2", 0},
      {"missing third code, dhfr rule", 4, 'y', "1 1 99 2\n",
       "record read as 1 1 99 2\n"
       "missing data in third codon of record 1. This data is required in the current analsysis "
       "so this record will be ignored\n",
       1, "i1=1 i2=1 i3=99 i4=2", 0},
      {"MOI 0", 3, 'y', "0 0 0 0\n", "record read as 0 0 0 0\n" + std::string(kMoiRange), 1,
       "i1=0 i2=0 i3=0 i4=0", 0},
      {"MOI max_clones + 1", 3, 'y', "0 0 0 6\n",
       "record read as 0 0 0 6\n" + std::string(kMoiRange), 1, "i1=0 i2=0 i3=0 i4=6", 0},
      {"MOI max_clones", 3, 'y', "0 0 0 5\n",
       "record read as 0 0 0 5\n" + included(1, "0 0 0 5") + unambiguous(1, 3) +
           three_codon_haplotype(1),
       1, "i1=0 i2=0 i3=0 i4=5", 1},
      {"missing MOI when the MOI is known", 3, 'y', "0 0 0 99\n",
       "record read as 0 0 0 99\n"
       "WARNING record 1 has missing data for number of clones so will be ignored\n\n",
       1, "i1=0 i2=0 i3=0 i4=99", 0},
      {"missing MOI when the MOI is not known", 3, 'n', "0 2 1 99\n",
       "record read as 0 2 1 99\n" + included(1, "0 2 1 99") +
           "record 1 is left out of the direct counts because its number of clones is missing\n",
       1, "i1=0 i2=2 i3=1 i4=99", 1},
      {"MOI out of range when the MOI is not known", 3, 'n', "0 0 0 6\n",
       "record read as 0 0 0 6\n" + std::string(kMoiRange), 1, "i1=0 i2=0 i3=0 i4=6", 0},
      {"one clone with a mixed codon", 3, 'y', "0 1 0 1\n",
       "record read as 0 1 0 1\n" + std::string(kMixedOneClone), 1, "i1=0 i2=1 i3=0 i4=1", 0},
      {"one clone with a mixed codon that is not analysed", 1, 'y', "0 0 1 1\n",
       "record read as 0 0 1 1\n" + std::string(kMixedOneClone), 1, "i1=0 i2=0 i3=1 i4=1", 0},
      {"recoding for one codon", 1, 'y', "0 2 1 3\n",
       "record read as 0 2 1 3\n"
       "User has instructed programme to only investigate one codon so others must all be set to "
       "wildtype i.e. have values 0\n"
       "programe will automatically recode and read other codons as wildtype\n\n" +
           included(1, "0 0 0 3") + unambiguous(1, 1),
       1, "i1=0 i2=0 i3=0 i4=3", 1},
      {"recoding for two codons", 2, 'y', "1 0 2 2\n",
       "record read as 1 0 2 2\n"
       "User has instructed programme to only investigate two codons, other must be set to "
       "wildtype i.e. have values 0\n"
       "programe will automatically recode and read genotypes at other codons as wildtype\n\n" +
           included(1, "1 0 0 2") + unambiguous(1, 2) +
           "record 1 is unambiguous at haplotypes defined by codon 1 and 2\n",
       1, "i1=1 i2=0 i3=0 i4=2", 1},
      {"an ignored record is not recoded", 1, 'y', "0 2 1 0\n",
       "record read as 0 2 1 0\n" + std::string(kMoiRange), 1, "i1=0 i2=2 i3=1 i4=0", 0},
      {"dhfr rule: 2 0 0", 4, 'y', "2 0 0 3\n", "record read as 2 0 0 3\n" + dhfr("200"), 1,
       "i1=2 i2=0 i3=0 i4=3", 0},
      {"dhfr rule: 0 2 1", 4, 'y', "0 2 1 2\n", "record read as 0 2 1 2\n" + dhfr("021"), 1,
       "i1=0 i2=2 i3=1 i4=2", 0},
      {"dhfr rule keeps 0 1 1", 4, 'y', "0 1 1 2\n",
       "record read as 0 1 1 2\n" + included(1, "0 1 1 2") + unambiguous(1, 3) +
           "Cannot determine the 3-codon haplotypes because two or more codons are heterozygous "
           "so cannot determine linkage phase\n",
       1, "i1=0 i2=1 i3=1 i4=2", 1},
      {"dhfr rule keeps 2 2 2", 4, 'y', "2 2 2 1\n",
       "record read as 2 2 2 1\n" + included(1, "2 2 2 1") + moi1(1) + unambiguous(1, 3) +
           three_codon_haplotype(1),
       1, "i1=2 i2=2 i3=2 i4=1", 1},
      {"dhfr rule applies to a record already ignored", 4, 'y', "1 0 0 9\n",
       "record read as 1 0 0 9\n" + std::string(kMoiRange) + dhfr("100"), 1, "i1=1 i2=0 i3=0 i4=9",
       0},
      {"a line longer than the buffer is read in pieces", 3, 'y', long_line,
       "record read as 0 0 0 1\n" + too_long(1) + banner(2) + "record read as 2 2 2 1\n" +
           included(2, "2 2 2 1") + moi1(2) + unambiguous(2, 3) + three_codon_haplotype(2),
       2, "i1=2 i2=2 i3=2 i4=1", 1},
      {"malformed line", 3, 'y', "0 0 x 1\n", "record read as 0 0 0 0\n" + malformed(1, "0 0 x 1"),
       1, "i1=0 i2=0 i3=0 i4=0", 0},
      {"a short line of too few numbers gets only the length lines", 3, 'y', "1 2\n",
       "record read as 1 2 0 0\n" + too_short(1), 1, "i1=1 i2=2 i3=0 i4=0", 0},
      {"a long line of binary bytes gets only the length lines", 3, 'y',
       std::string("\x01\0\xff garbage\r\n", 13), "record read as 0 0 0 0\n" + too_long(1), 1,
       "i1=0 i2=0 i3=0 i4=0", 0},
      {"three numbers in a record's length", 3, 'y', "0 0 10\n",
       "record read as 0 0 10 0\n" + malformed(1, "0 0 10"), 1, "i1=0 i2=0 i3=10 i4=0", 0},
      {"a NUL byte ends the numbers", 3, 'y', std::string("0 0\0 0 1\n", 9),
       "record read as 0 0 0 0\n" + malformed(1, "0 0? 0 1"), 1, "i1=0 i2=0 i3=0 i4=0", 0},
      {"a header line gets only the length lines", 3, 'y', "codon1 codon2 codon3 moi\n",
       "record read as 0 0 0 0\n" + too_long(1), 1, "i1=0 i2=0 i3=0 i4=0", 0},
      {"a malformed line keeps nothing of the line before", 3, 'y', "2 2 2 1\n1 2\n",
       "record read as 2 2 2 1\n" + included(1, "2 2 2 1") + moi1(1) + unambiguous(1, 3) +
           three_codon_haplotype(1) + banner(2) + "record read as 1 2 0 0\n" + too_short(2),
       2, "i1=1 i2=2 i3=0 i4=0", 1},
      {"blank last line", 3, 'y', "0 0 0 1\n\n",
       "record read as 0 0 0 1\n" + included(1, "0 0 0 1") + moi1(1) + unambiguous(1, 3) +
           three_codon_haplotype(1) + banner(2) + "record read as 0 0 0 0\n" + too_short(2),
       2, "i1=0 i2=0 i3=0 i4=0", 1},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses max_clones 5, so MOI 5 is kept while MOI 0 and MOI 6 are out of range.
    auto state = test::make_state(c.data_type, 5, c.clonality_known);
    const ReadResult r = read_data(c.file, *state);
    // None of these files should reach a fatal stop; asserting here avoids comparing a cut-off
    // report.
    ASSERT_FALSE(r.stopped);
    // The expected text is the opened line, banner 1, the commentary, the banner after the last
    // record, and the echo of the final values. reading_part drops everything after that echo.
    EXPECT_EQ(reading_part(r.text), kOpened + banner(1) + c.commentary + banner(c.records + 1) +
                                        "last line is\n" + c.last_line + "\n\n");
    // Checks that only kept records are counted, whatever warnings the report shows.
    EXPECT_EQ(state->tables.n_field_records, c.kept);
  }
}

TEST(ReadDatafile, ArbitraryBytesAreReadSafelyAndQuotedPrintably) {
  // Every byte value, in lines of many lengths, some longer than one read.
  std::string file;
  // The counter runs on across lines, so the byte values cycle through 0 to 255 over the whole
  // file rather than restarting on each line.
  int byte = 0;
  // Lengths 0, 7, ... 413 include lines past 199 characters, which the reader takes in more than
  // one piece.
  for (int length = 0; length < 420; length += 7) {
    for (int n = 0; n < length; ++n) file += static_cast<char>(byte++ % 256);
    // Even lengths end in LF and odd lengths in CRLF, so both endings meet every kind of content.
    file += (length % 2 == 0) ? "\n" : "\r\n";
  }
  // With the MOI not known, a missing MOI does not cause an ignore.
  auto state = test::make_state(3, 5, 'n');
  const ReadResult r = read_data(file, *state);
  ASSERT_FALSE(r.stopped);
  for (unsigned char c : r.text) {
    // Besides printable ASCII, newline and tab, byte 0x92 is allowed because the report's own note
    // text contains it, as the empty-file test shows.
    const bool plain = (c >= ' ' && c <= '~') || c == '\n' || c == '\t' || c == 0x92;
    ASSERT_TRUE(plain) << "byte " << static_cast<int>(c) << " in the report";
  }
}

// Data type 2 recodes "1 0 2 3" to 1 0 0 3, so that slot gets 2 together with "1 0 0 3". "9 9 9 9"
// is ignored for its invalid first code. Clones total 3 + 3 + 1 = 7.
TEST(ReadDatafile, CountsKeptRecordsIntoObserved) {
  auto state = test::make_state(2, 5, 'y');
  const ReadResult r = read_data("1 0 2 3\n1 0 0 3\n2 2 0 1\n9 9 9 9\n", *state);
  ASSERT_FALSE(r.stopped);
  const auto& o = state->tables.observed;
  EXPECT_EQ(o[1][0][0][3], 2);  // the first recoded to 1 0 0 3
  EXPECT_EQ(o[2][2][0][1], 1);
  EXPECT_EQ(state->tables.n_field_records, 3);
  EXPECT_EQ(state->tables.total_clones, 7);

  // With the MOI not known, both records go into MOI slot 1 of the same genotype. Each adds one
  // clone, so total_clones is 2 even though the first record states 3.
  auto unknown = test::make_state(2, 5, 'n');
  ASSERT_FALSE(read_data("1 0 0 3\n1 0 0 99\n", *unknown).stopped);
  EXPECT_EQ(unknown->tables.observed[1][0][0][1], 2);
  EXPECT_EQ(unknown->tables.total_clones, 2);
}

// An empty file gives no records, yet every later section of the report is still written, with
// zero counts.
TEST(ReadDatafile, EmptyFileGivesZeroCountsThroughout) {
  auto state = test::make_state(1, 5, 'y');
  // Shows that the reader clears observed counts before reading rather than adding to them.
  state->tables.observed[0][0][0][1] = 4;  // left from an earlier read: zeroed at the start
  const ReadResult r = read_data("", *state);
  ASSERT_FALSE(r.stopped);
  // This note is written before each of the three direct-count sections.
  const std::string notes =
      "Note that CI are obtained by ML so may be too narrow if mutation frequency close to 0 or "
      "100 percent.\n"
      "See User Manual section _What\x92s new in Version 2.1.1_ note 2 for details and "
      "solution.\n\n";
  const std::string none = "no counts were obtained so frequencies and CI cannot be estimated\n";
  // With no line read, the final echo shows all zeros. The summary table has one row for each MOI
  // from 0 to max_clones (5), and the small-sample warning fires at 0 observations.
  EXPECT_EQ(r.text,
            kOpened + banner(1) +
                "last line is\n"
                "i1=0 i2=0 i3=0 i4=0\n\n"
                "The summarised data incorporated into the ML analysis are as follows\n"
                "MOI wildtype mutant mixed\n"
                "0      0      0    0\n"
                "1      0      0    0\n"
                "2      0      0    0\n"
                "3      0      0    0\n"
                "4      0      0    0\n"
                "5      0      0    0\n"
                "\ntotal no.of observations incorporated into Maximum likleihood analysis=0\n"
                "total number of clones incorporated into Maximum likleihood analysis=0\n"
                "WARNING>>>> sample size is small i.e. 0 while trying to estimate frequencies of "
                "two haplotypes\n"
                "Suggest you need at least 20 observations. You must check robustness by "
                "simulation datasets\n\n"
                "finished reading datafile\n"
                "\n\n*************************************************************************\n"
                "Frequency estimates obtained by direct counting of codons and haplotypes in "
                "samples with MOI=1 \n\n" +
                notes + "Codon 1...there were 0 mutants from a total of 0 so" + none +
                "\n\n*************************************************************************\n"
                "SNP Frequency estimates obtained by direct counting in samples with MOI<=2 \n\n" +
                notes + "Codon 1...there were 0 mutants from a total of 0 so" + none +
                "\n*************************************************************************\n\n"
                "Frequency estimates obtained by direct counting of codons and haplotypes in "
                "unambiguous samples\n\n" +
                notes + "Codon1...there were 0 mutants from a total of 0 so" + none +
                "\n\n *********************************************************\n\n"
                "Estimates of prevalence\n\n"
                "Note that joint prevalences are simply blood sample that contain that "
                "combination of markers\n"
                "It does not mean that the markers are in the same parasites\n\n"
                "I'm not a fan of prevalences and definitely view joint prevalences with deep "
                "suspicion\n"
                "However I realise opinions differ so report them here\n"
                "I haven't fully tested these calculations. They are simple but bugs creep into "
                "programmes really easily\n"
                "HENCE DO NOT RELY ON THEM!!! always double check e.g. by direct counting and let "
                "me know if you find errors\n\n"
                "prevalence of wildtype at position 1 is 0 out of 0 samples\n"
                "prevalence of mutations at position 1 is 0 out of 0 samples\n\n");
  // The count planted before the read is gone.
  EXPECT_EQ(state->tables.observed[0][0][0][1], 0);
}

TEST(ReadDatafile, CrlfFileReadsExactlyLikeTheLfFile) {
  // Four records are kept here: "0  0  0  1", "2 2 2 1", "1 0 0 3", and the final "0 2 1 2", which
  // has no line end. The others cover too long, a missing third code, malformed, and blank.
  const std::string lf = "0  0  0  1\n0   0  0  1\n1 1 99 2\n2 2 2 1\n0 0 x 1\n1 0 0 3\n\n0 2 1 2";
  std::string crlf;
  // Puts a CR before every LF. The 11-character first line becomes 12 bytes and must still be
  // kept, which works only if the CR is not counted.
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto lf_state = test::make_state(3, 5, 'y');
  auto crlf_state = test::make_state(3, 5, 'y');
  const ReadResult from_lf = read_data(lf, *lf_state);
  const ReadResult from_crlf = read_data(crlf, *crlf_state);
  // The reports must match byte for byte, so no CR may appear in any echoed record.
  EXPECT_EQ(from_crlf.text, from_lf.text);
  EXPECT_EQ(crlf_state->tables.observed, lf_state->tables.observed);
  EXPECT_EQ(lf_state->tables.n_field_records, 4);
}

// The same state is read twice to show that a read resets the tables instead of adding to them.
TEST(ReadDatafile, EachCallReadsTheFileAfresh) {
  auto state = test::make_state(3, 5, 'y');
  const std::string file = "0 0 0 1\n2 2 2 1\n1 0 0 2\n";
  const ReadResult first = read_data(file, *state);
  // Copied so the second read can be compared against it.
  const ObservationTable after_first = state->tables.observed;
  const ReadResult second = read_data(file, *state);
  EXPECT_EQ(second.text, first.text);
  // Unchanged counts show the second read started from cleared tables instead of doubling them.
  EXPECT_EQ(state->tables.observed, after_first);
  // 3 rather than 6 for the same reason.
  EXPECT_EQ(state->tables.n_field_records, 3);
}

TEST(ReadDatafile, UnreadableFileStopsTheRun) {
  // Both a missing file and a directory in its place must fail to open and stop the run.
  for (bool as_directory : {false, true}) {
    SCOPED_TRACE(as_directory ? "directory in place of the file" : "missing file");
    TempDir dir;
    if (as_directory) {
      // The data file's path becomes a directory, so opening it for reading fails.
      ASSERT_EQ(mkdir(dir.file("QDLdatafile.txt").c_str(), 0700), 0);
    }
    auto state = test::make_state(3, 5, 'y');
    CapturedOutput out;
    FieldDataSummary summary{};
    // Values set beforehand show that the reader resets the summary even when it stops before
    // reading.
    summary.opened = true;  // as an earlier read leaves it
    summary.records_read = 4;
    EXPECT_THROW(read_datafile(*state, dir.path(), summary, out.sink()), FatalStop);
    // The open failure is the only thing written: no opened line and no banner.
    EXPECT_EQ(out.text(), "cannot open QDLdatafile QDLdatafile.txt for reading\n");
    // The summary tells of this read only: the file was not opened.
    EXPECT_FALSE(summary.opened);
    EXPECT_EQ(summary.records_read, 0);
  }
}

TEST(ReadDatafile, MissingMoiWithClonalityNeitherYNorNTripsTheGuard) {
  // Such a letter accepts a missing MOI but does not count it in slot 1.
  auto state = test::make_state(3, 5, 'x');
  // Record 1 is counted. Record 2 is kept despite its missing MOI, but 99 exceeds max_clones 5 at
  // the direct-count guard. Record 3 is never read.
  const ReadResult r = read_data("0 0 0 1\n0 0 0 99\n0 0 0 2\n", *state);
  EXPECT_TRUE(r.stopped);
  const std::string tail = banner(2) + "record read as 0 0 0 99\n" + included(2, "0 0 0 99") +
                           "About to start direct counting of codons and haplotypes with a record "
                           "whose value for i4 exceeds the max permitted number of clones 5\n"
                           "This can lead to a catastrophic error so programme is terminatings\n\n";
  // Guards the substr below against a report shorter than the expected tail.
  ASSERT_GE(r.text.size(), tail.size());
  EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
  // Sums every cell of observed; only record 1 was counted before the stop.
  int counted = 0;
  for (const auto& a : state->tables.observed)
    for (const auto& b : a)
      for (const auto& c : b)
        for (int n : c) counted += n;
  EXPECT_EQ(counted, 1);
}

// Calls the guard directly with max_clones 5, without reading a file.
TEST(DirectCountGuards, StopOnCodesAboveTwoAndAnMoiAboveMaxClones) {
  // first_line is empty when the guard should pass silently.
  struct Case {
    RecordFields fields;
    char clonality_known;
    std::string first_line;
  };
  const std::string start =
      "About to start direct counting of codons and haplotypes with a record whose value for ";
  // Codes above 2, including 99 at codon 2, stop the run. With 4 4 4 only i1 is named, the first
  // code checked. An i4 of 99 stops under 'y' but passes under 'n', while 6 stops under both.
  const Case cases[] = {
      {{3, 0, 0, 1}, 'y', start + "i1 is 3\n"},
      {{0, 99, 0, 1}, 'y', start + "i2 is 99\n"},
      {{0, 0, 5, 1}, 'y', start + "i3 is 5\n"},
      {{4, 4, 4, 1}, 'y', start + "i1 is 4\n"},
      {{0, 0, 0, 6}, 'y', start + "i4 exceeds the max permitted number of clones 5\n"},
      {{0, 0, 0, 99}, 'y', start + "i4 exceeds the max permitted number of clones 5\n"},
      {{0, 0, 0, 6}, 'n', start + "i4 exceeds the max permitted number of clones 5\n"},
      {{2, 2, 2, 5}, 'y', ""},
      {{2, 2, 2, 99}, 'n', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line.empty() ? "passes" : c.first_line);
    // Only the parameters are kept; the state made here is not needed after this line.
    const AnalysisParameters p = test::make_state(3, 5, c.clonality_known)->params;
    CapturedOutput out;
    if (c.first_line.empty()) {
      // Called unguarded, so an unexpected FatalStop fails the test.
      apply_direct_count_guards(p, c.fields, out.sink());
      EXPECT_EQ(out.text(), "");
    } else {
      EXPECT_THROW(apply_direct_count_guards(p, c.fields, out.sink()), FatalStop);
      // A stop writes exactly the reason line and the terminating line, with nothing before them.
      EXPECT_EQ(out.text(), c.first_line +
                                "This can lead to a catastrophic error so programme is "
                                "terminatings\n\n");
    }
  }
}

TEST(ReadDatafile, KeepsAnyNumberOfRecords) {
  // 6000 kept records: past the 5000 log factorials Initialise fills.
  std::string file;
  // 3000 pairs of kept records with 1 and 2 clones give 6000 records; the final "2 2 2 1" makes
  // 6001 records and 3000 + 6000 + 1 = 9001 clones.
  for (int n = 0; n < 3000; ++n) file += "0 0 0 1\n2 2 2 2\n";
  auto state = test::make_state(3, 5, 'y');
  const ReadResult r = read_data(file + "2 2 2 1\n", *state);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(state->tables.n_field_records, 6001);
  EXPECT_EQ(state->tables.total_clones, 3000 + 6000 + 1);
  const std::string tail =
      "\ntotal no.of observations incorporated into Maximum likleihood analysis=6001\n"
      "total number of clones incorporated into Maximum likleihood analysis=9001\n"
      "finished reading datafile\n";
  // The totals must appear in the report, directly before the finished line.
  EXPECT_NE(r.text.find(tail), std::string::npos);
  // The log-factorial table must reach index 6001, one entry for each count up to the number of
  // kept records.
  ASSERT_GE(state->tables.Ln_factorial.size(), 6002u);
  // Ln_factorial[n] holds ln(n!), which equals lgamma(n + 1), so index 6001 is compared with
  // lgamma(6002.0).
  EXPECT_TRUE(near(std::lgamma(6002.0), state->tables.Ln_factorial[6001], 1e-12, 0.0));
}

}  // namespace
}  // namespace qdl
