// A data file of 31 records covering the paths of the reader, with its whole
// commentary, summary and reports worked out record by record.
#include <string>

#include "data/read_datafile.h"
#include "independent_estimate.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::independent_estimate;

// Three codons, max_clones 5, MOI known, minority clones below a quarter of
// the clones lost: a pure codon is unambiguous up to MOI 4.
const char* const kFixture =
    "0 0 0 1\n"      //  1 kept, MOI 1
    "2 2 2 1\n"      //  2 kept, MOI 1
    "2 0 2 1\n"      //  3 kept, MOI 1
    "1 0 0 2\n"      //  4 kept, heterozygous at codon 1
    "1 1 0 2\n"      //  5 kept, phase unknown
    "1 0 0 3\n"      //  6 kept, ambiguous at codon 1
    "0 2 0 4\n"      //  7 kept, pure at the threshold
    "0 0 2 5\n"      //  8 kept, pure above the threshold
    "3 0 0 1\n"      //  9 invalid first code
    "99 1 1 2\n"     // 10 missing first code
    "0 7 0 2\n"      // 11 invalid second code
    "1 99 0 2\n"     // 12 missing second code
    "0 0 5 2\n"      // 13 invalid third code
    "2 1 99 3\n"     // 14 missing third code
    "0 0 0 6\n"      // 15 MOI above max_clones
    "0 0 0 0\n"      // 16 MOI 0
    "0 0 0 99\n"     // 17 missing MOI
    "1 0 0 1\n"      // 18 one clone, mixed codon
    "99 99 99 99\n"  // 19 too long, missing MOI
    "0  0  0  1\n"   // 20 kept, 11 characters
    "0   0  0  1\n"  // 21 too long, 12 characters
    "0 0 x 1\n"      // 22 malformed
    "0 1 1 2\n"      // 23 kept, phase unknown
    "2 2 1 2\n"      // 24 kept, heterozygous at codon 3
    "0 2 1 2\n"      // 25 kept, heterozygous at codon 3
    "2 0 0 1\r\n"    // 26 kept, CRLF line end
    "0 0 0 2\n"      // 27 kept
    "1 1 1 5\n"      // 28 kept, ambiguous everywhere
    "-1 0 0 1\n"     // 29 negative first code
    "2 2 0 4\n"      // 30 kept, pure at the threshold
    "\n";            // 31 blank last line

// The per-record banner, matching the reader's text exactly. The reader prints one more banner
// than there are records, because banner(32) comes before the read that finds end of file.
std::string banner(int record) {
  return "\n ********* Now reading and processing record record no. " + std::to_string(record) +
         " ********\n";
}

// These are the fields echoed after the scan, not the raw line. Record 21, with extra spaces,
// echoes as 0 0 0 1, and records 22 and 31 echo 0 0 0 0 because fields the scan does not obtain
// are zeroed.
std::string read_as(const char* fields) {
  return std::string("record read as ") + fields + "\n";
}

// Printed for each kept record, followed by a blank line. The same 16 records make up the
// summary's count of observations.
std::string included(int record, const char* fields) {
  return "Record " + std::to_string(record) + " being included in ML analysis with data " + fields +
         "\n\n";
}

// Added only for records with MOI 1 (records 1, 2, 3, 20 and 26), the same records that feed the
// MOI=1 direct counts.
std::string moi1(int record) {
  return "record " + std::to_string(record) +
         " has MOI=1 so can be incorporated in the analysis directly counting SNPs and haplotyes "
         "in samples with MOI=1\n";
}

std::string unambiguous(int record, int codon) {
  return "record " + std::to_string(record) + " is unambiguous at codon " + std::to_string(codon) +
         "\n";
}

std::string all_unambiguous(int record) {
  return unambiguous(record, 1) + unambiguous(record, 2) + unambiguous(record, 3);
}

// Printed when every codon is unambiguous and at most one is heterozygous. Records 5 and 23, each
// with two codons at code 1, get kPhaseUnknown instead.
std::string haplotype_counted(int record) {
  return "record " + std::to_string(record) +
         " is unambiguous at haplotypes defined by codons 1, 2 and 3\n";
}

// Printed for a pure codon (code 0 or 2) whose MOI is past the threshold of 4 that the fixture's
// settings give. Record 8, at MOI 5, gets this for all three codons, while records 7 and 30, at
// MOI 4, stay unambiguous.
std::string high_moi(int record, int codon) {
  return "record " + std::to_string(record) + " is ambiguous.... codon " + std::to_string(codon) +
         " is pure mutant or wildtype but MOI is so high that other form may not be detected\n";
}

const char* const kPhaseUnknown =
    "Cannot determine the 3-codon haplotypes because two or more codons are heterozygous so "
    "cannot determine linkage phase\n";
// Closes a record's lines whenever any codon was ambiguous. That happens for a heterozygous codon
// at MOI 3 or more (records 6 and 28) or a pure codon past the threshold (record 8).
const char* const kAmbiguousHaplotypes =
    "Cannot determine the 3-codon haplotypes because of ambiguity in one or more of the "
    "constituent codons\n";

// The label carries its own dots, which differ between codons and between reports and must match
// verbatim. The estimate text follows " so" and starts with a space.
std::string codon_line(const char* label, int mutants, int total) {
  return std::string(label) + "there were " + std::to_string(mutants) +
         " mutants from a total of " + std::to_string(total) + " so" +
         independent_estimate(mutants, total);
}

// The cells run from [0][0][0] to [1][1][1] with codon 3 fastest, where 1 marks code 2. Every line
// uses the sum of all eight cells as its total.
std::string haplotype_lines(const int (&cells)[8]) {
  const char* const types[] = {"[0][0][0]", "[0][0][1]", "[0][1][0]", "[0][1][1]",
                               "[1][0][0]", "[1][0][1]", "[1][1][0]", "[1][1][1]"};
  int total = 0;
  for (int cell : cells) total += cell;
  std::string text;
  for (int h = 0; h < 8; ++h) {
    text += "There were " + std::to_string(cells[h]) + " haplotypes of type " + types[h] +
            " from a total of " + std::to_string(total) + " so\n" +
            independent_estimate(cells[h], total);
  }
  return text;
}

std::string reading_commentary() {
  std::string t = "file QDLdatafile.txt successfully opened for reading genotyping and MOI data\n";
  t += banner(1) + read_as("0 0 0 1") + included(1, "0 0 0 1") + moi1(1) + all_unambiguous(1) +
       haplotype_counted(1);
  t += banner(2) + read_as("2 2 2 1") + included(2, "2 2 2 1") + moi1(2) + all_unambiguous(2) +
       haplotype_counted(2);
  t += banner(3) + read_as("2 0 2 1") + included(3, "2 0 2 1") + moi1(3) + all_unambiguous(3) +
       haplotype_counted(3);
  // Record 4 is MOI 2 with one heterozygous codon. It gets no MOI=1 line, but its phase is fixed,
  // so its haplotypes are counted: one [0][0][0] and one [1][0][0].
  t += banner(4) + read_as("1 0 0 2") + included(4, "1 0 0 2") + all_unambiguous(4) +
       haplotype_counted(4);
  t += banner(5) + read_as("1 1 0 2") + included(5, "1 1 0 2") + all_unambiguous(5) + kPhaseUnknown;
  t += banner(6) + read_as("1 0 0 3") + included(6, "1 0 0 3") +
       "record 6 is ambiguous.... codon 1 is heterozygous and has MOI>2\n" + unambiguous(6, 2) +
       unambiguous(6, 3) + kAmbiguousHaplotypes;
  t += banner(7) + read_as("0 2 0 4") + included(7, "0 2 0 4") + all_unambiguous(7) +
       haplotype_counted(7);
  t += banner(8) + read_as("0 0 2 5") + included(8, "0 0 2 5") + high_moi(8, 1) + high_moi(8, 2) +
       high_moi(8, 3) + kAmbiguousHaplotypes;
  // A code outside 0, 1, 2 and 99 is invalid, and 99 means missing. Either way the record draws a
  // warning and is left out of every count of kept records.
  t += banner(9) + read_as("3 0 0 1") +
       "WARNING value of 3 in first codon of record 9 is invalid, it must have value 0,1,2 or 99\n"
       "so this record will be ignored\n";
  t += banner(10) + read_as("99 1 1 2") +
       "WARNING missing data in first codon of record 10 so this record will be ignored\n";
  t += banner(11) + read_as("0 7 0 2") +
       "WARNING second codon value of 7 in record 11 is invalid, it must have value 0,1,2 or 99\n"
       "so this record will be ignored\n";
  t += banner(12) + read_as("1 99 0 2") +
       "WARNING missing data in second codon of record 12 so this record will be ignored\n";
  t += banner(13) + read_as("0 0 5 2") +
       "WARNING third codon value of 5 in record 13 is invalid it must have value 0,1,2 or 99\n"
       "so this record will be ignored\n";
  // A missing third code gets its own wording and no WARNING prefix, unlike the first two codons.
  t += banner(14) + read_as("2 1 99 3") +
       "missing data in third codon of record 14. This data is required in the current "
       "analsysis so this record will be ignored\n";
  // MOI 6, above max_clones 5, and MOI 0 (record 16) share one warning text, covering both ends of
  // the allowed range from 1 to max_clones.
  t += banner(15) + read_as("0 0 0 6") +
       "WARNING record 15 is invalid because it has less that one clone, more than the max "
       "number of clones permitted so it will be ignored\n";
  t += banner(16) + read_as("0 0 0 0") +
       "WARNING record 16 is invalid because it has less that one clone, more than the max "
       "number of clones permitted so it will be ignored\n";
  // An MOI of 99 is missing data. This warning, and those for records 18 and 19, end with a blank
  // line; the other warnings do not.
  t += banner(17) + read_as("0 0 0 99") +
       "WARNING record 17 has missing data for number of clones so will be ignored\n\n";
  // MOI 1 with a code 1 is rejected, because a heterozygous codon needs at least two clones.
  t += banner(18) + read_as("1 0 0 1") +
       "WARNING for record 18\n"
       "min. number of clones is set as one but one codon is heterozygous\n"
       "so there must be at least two clones SO this record will be ignored\n\n";
  // Record 19 is 12 characters with its line end, one past record 20's 11, so it draws the
  // too-long note. The field checks still run and add the missing-MOI warning, and no codon
  // warning appears even though every field is 99.
  t += banner(19) + read_as("99 99 99 99") +
       "record 19 is too long, suggest check format, meanwhile this record will be ignored.\n"
       "WARNING record 19 has missing data for number of clones so will be ignored\n\n";
  t += banner(20) + read_as("0 0 0 1") + included(20, "0 0 0 1") + moi1(20) + all_unambiguous(20) +
       haplotype_counted(20);
  // Record 21 would pass every field check once its spaces are skipped, so the too-long note is
  // its only line.
  t += banner(21) + read_as("0 0 0 1") +
       "record 21 is too long, suggest check format, meanwhile this record will be ignored.\n";
  // Scanning record 22 stops at x after two fields. The warning shows the printable line text
  // without its line end.
  t += banner(22) + read_as("0 0 0 0") +
       "WARNING record 22 could not be read as four whole numbers: 0 0 x 1\n"
       "so this record will be ignored\n";
  t += banner(23) + read_as("0 1 1 2") + included(23, "0 1 1 2") + all_unambiguous(23) +
       kPhaseUnknown;
  t += banner(24) + read_as("2 2 1 2") + included(24, "2 2 1 2") + all_unambiguous(24) +
       haplotype_counted(24);
  t += banner(25) + read_as("0 2 1 2") + included(25, "0 2 1 2") + all_unambiguous(25) +
       haplotype_counted(25);
  t += banner(26) + read_as("2 0 0 1") + included(26, "2 0 0 1") + moi1(26) + all_unambiguous(26) +
       haplotype_counted(26);
  t += banner(27) + read_as("0 0 0 2") + included(27, "0 0 0 2") + all_unambiguous(27) +
       haplotype_counted(27);
  // Record 28 has three heterozygous codons at MOI 5, and only the last of these lines adds "so is
  // ambiguous".
  t += banner(28) + read_as("1 1 1 5") + included(28, "1 1 1 5") +
       "record 28 is ambiguous.... codon 1 is heterozygous and has MOI>2\n"
       "record 28 is ambiguous.... codon 2 is heterozygous and has MOI>2\n"
       "record 28 is ambiguous.... codon 3 is heterozygous and has MOI>2 so is ambiguous\n" +
       kAmbiguousHaplotypes;
  // A negative code draws the same invalid-code warning as 3, not the missing-data one.
  t += banner(29) + read_as("-1 0 0 1") +
       "WARNING value of -1 in first codon of record 29 is invalid, it must have value 0,1,2 or "
       "99\nso this record will be ignored\n";
  t += banner(30) + read_as("2 2 0 4") + included(30, "2 2 0 4") + all_unambiguous(30) +
       haplotype_counted(30);
  // The blank last line scans to no fields and is judged too short, not malformed like record 22.
  t += banner(31) + read_as("0 0 0 0") +
       "record 31 is too short, the usual reason is blank or incomplete lines at end of file.\n"
       "This record will be ignored\n";
  // After record 31 the reader attempts a 32nd read, finds end of file, and prints the fields left
  // over from the blank line, all zero.
  t += banner(32) + "last line is\ni1=0 i2=0 i3=0 i4=0\n\n";
  return t;
}

// Kept: records 1-8, 20, 23-28 and 30, with 1+1+1+2+2+3+4+5 + 1 + 2+2+2+1+2+5 + 4
// = 38 clones.
std::string summary() {
  // The 16 kept records hold the 38 clones counted above this function, and the small-sample
  // warning quotes the record count.
  return "\ntotal no.of observations incorporated into Maximum likleihood analysis=16\n"
         "total number of clones incorporated into Maximum likleihood analysis=38\n"
         "WARNING>>>> sample size is small i.e. 16 while trying to estimate frequencies of eight "
         "haplotypes\n"
         "Suggest you need at least 80 observations. You must check robustness by simulation "
         "datasets\n\n"
         "finished reading datafile\n";
}

// The apostrophe is the single byte 0x92, not a UTF-8 sequence, and it must stay that way for the
// comparison to match.
const char* const kNoteLines =
    "Note that CI are obtained by ML so may be too narrow if mutation frequency close to 0 or 100 "
    "percent.\n"
    "See User Manual section _What\x92s new in Version 2.1.1_ note 2 for details and solution.\n\n";

std::string direct_count_report() {
  std::string t;
  // MOI 1: records 1 (000), 2 (222), 3 (202), 20 (000), 26 (200).
  const int moi1_haplotypes[8] = {2, 0, 0, 0, 1, 1, 0, 1};
  t += "\n\n*************************************************************************\n"
       "Frequency estimates obtained by direct counting of codons and haplotypes in samples with "
       "MOI=1 \n\n";
  // Codon 1 has 3 mutants in 5 (records 2, 3 and 26), codon 2 has one (record 2), and codon 3 has
  // two (records 2 and 3).
  t += kNoteLines + codon_line("Codon 1...", 3, 5) + codon_line("Codon 2..", 1, 5) +
       codon_line("Codon 3..", 2, 5) + haplotype_lines(moi1_haplotypes);
  // MOI 1 or 2: records 1-5, 20, 23-27; 17 clones. Codon 1 mutants: 2, 3, 4,
  // 5, 24 (two), 26; codon 2: 2, 5, 23, 24 (two), 25 (two); codon 3: 2, 3,
  // 23, 24, 25.
  t += "\n\n*************************************************************************\n"
       "SNP Frequency estimates obtained by direct counting in samples with MOI<=2 \n\n";
  // A heterozygous codon at MOI 2 adds one mutant clone and a code 2 adds both, so record 24
  // counts twice at codon 1 and codon 2. That gives 7, 7 and 5 mutants in 17 clones.
  t += kNoteLines + codon_line("Codon 1...", 7, 17) + codon_line("Codon 2...", 7, 17) +
       codon_line("Codon 3...", 5, 17);
  // Unambiguous clones: codon 1 leaves out 6, 8 and 28 (25 clones, mutants
  // 2, 3, 4, 5, 24 two, 26, 30 four); codons 2 and 3 leave out 8 and 28
  // (28 clones; codon 2 mutants 2, 5, 7 four, 23, 24 two, 25 two, 30 four;
  // codon 3 mutants 2, 3, 23, 24, 25).
  // Haplotypes: [000] 1+1(4)+1(20)+2(27); [010] 4(7)+1(25); [011] 1(25);
  // [100] 1(4)+1(26); [101] 1(3); [110] 1(24)+4(30); [111] 1(2)+1(24).
  const int unambiguous_haplotypes[8] = {5, 0, 5, 1, 2, 1, 5, 2};
  t += "\n*************************************************************************\n\n"
       "Frequency estimates obtained by direct counting of codons and haplotypes in unambiguous "
       "samples\n\n";
  // Each total drops from the 38 clones the records that are ambiguous at that codon. For codon 1
  // that is 38 - 3 - 5 - 5 = 25 (records 6, 8 and 28); for codons 2 and 3 it is 38 - 5 - 5 = 28.
  // The 21 haplotype clones come from the 11 records that got haplotype_counted lines.
  t += kNoteLines + codon_line("Codon1...", 11, 25) + codon_line("Codon2..", 15, 28) +
       codon_line("Codon3..", 5, 28) + haplotype_lines(unambiguous_haplotypes);
  return t;
}

// Every record but the malformed 22 and the blank 31; codes 3, 7, 5, 99 and -1 count
// nowhere. Joint: the 21 records known at all three codons.
std::string prevalence_report() {
  // Prevalence counts every record with a scanned code, kept or not. Position 1 has 25 codes in
  // the range 0 to 2: 13 zeros, 6 ones and 6 twos. So wildtype is 19 (codes 0 and 1) and mutant is
  // 12 (codes 1 and 2), overlapping in the six heterozygous records.
  return "\n\n *********************************************************\n\n"
         "Estimates of prevalence\n\n"
         "Note that joint prevalences are simply blood sample that contain that combination of "
         "markers\n"
         "It does not mean that the markers are in the same parasites\n\n"
         "I'm not a fan of prevalences and definitely view joint prevalences with deep "
         "suspicion\n"
         "However I realise opinions differ so report them here\n"
         "I haven't fully tested these calculations. They are simple but bugs creep into "
         "programmes really easily\n"
         "HENCE DO NOT RELY ON THEM!!! always double check e.g. by direct counting and let me "
         "know if you find errors\n\n"
         "prevalence of wildtype at position 1 is 19 out of 25 samples\n"
         "prevalence of mutations at position 1 is 12 out of 25 samples\n\n"
         "prevalence of wildtype at position 2 is 21 out of 26 samples\n"
         "prevalence of mutations at position 2 is 10 out of 26 samples\n\n"
         "prevalence of wildtype at position 3 is 23 out of 26 samples\n"
         "prevalence of mutations at position 3 is 8 out of 26 samples\n\n"
         "joint prevalence of mutations at positions 1 2 and 3 where '-' is absence of marker an "
         "'+' is presence\n"
         "combination [-][-][-]is 13 out of 21 samples\n"
         "combination [-][-][+]is 3 out of 21 samples\n"
         "combination [-][+][-]is 5 out of 21 samples\n"
         "combination [-][+][+]is 3 out of 21 samples\n"
         "combination [+][-][-]is 6 out of 21 samples\n"
         "combination [+][-][+]is 2 out of 21 samples\n"
         "combination [+][+][-]is 4 out of 21 samples\n"
         "combination [+][+][+]is 3 out of 21 samples\n\n";
}

TEST(DatafileFixture, WholeCommentarySummaryAndReports) {
  test::TempDir dir;
  test::write_file(dir.file("QDLdatafile.txt"), kFixture);
  auto state = test::make_state(3, 5, 'y');
  // Losing minority clones with the 0.25 detection limit sets the pure-codon threshold, with
  // records 7 and 30 (MOI 4) on one side and record 8 (MOI 5) on the other.
  state->params.lose_minority_clones = 'y';
  state->params.detection_limit = 0.25;
  test::CapturedOutput out;
  FieldDataSummary field_data{};
  // field_data is passed but not checked here. The commentary and all reports go to the captured
  // sink.
  read_datafile(*state, dir.path(), field_data, out.sink());
  const std::string text = out.text();
  // One exact comparison, so any change of wording, order or blank line in any record's output
  // fails here.
  EXPECT_EQ(text, reading_commentary() + summary() + direct_count_report() + prevalence_report());

  const ReplicateTables& t = state->tables;
  // observed is indexed by the three codes and then the MOI. Record 26 lands in the cell an
  // LF-ended record would, and codes stay 0, 1 and 2 rather than bits.
  EXPECT_EQ(t.n_field_records, 16);
  EXPECT_EQ(t.total_clones, 38);
  EXPECT_EQ(t.observed[0][0][0][1], 2);  // records 1 and 20
  EXPECT_EQ(t.observed[1][1][1][5], 1);  // record 28
  EXPECT_EQ(t.observed[2][0][0][1], 1);  // record 26, CRLF
}

}  // namespace
}  // namespace qdl
