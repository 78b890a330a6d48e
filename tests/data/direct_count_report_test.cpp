// estimate_freq_CI against limits worked by hand and against the binomial
// profile walked independently, and the texts of the direct-count and
// prevalence reports for each data_type.
#include "data/direct_count_report.h"

#include <string>

#include "independent_estimate.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::independent_estimate;

// Runs estimate_freq_CI alone and returns its captured text, which starts with a space and ends
// with a newline.
std::string estimate_text(int count, int total) {
  CapturedOutput out;
  estimate_freq_CI(count, total, out.sink());
  return out.text();
}

TEST(EstimateFreqCI, EdgesWorkedByHand) {
  // 0 of 10: the upper limit is the first grid point 1e-10 + 0.001k at which
  // 10 ln(1 - x) falls 2 below its top, x > 1 - exp(-0.2) = 0.18127: k = 182.
  EXPECT_EQ(estimate_text(0, 10),
            " estimated frequency is 0.000000 with 95% CI 0.000000 -> 0.182000\n");
  // 10 of 10: the mirror image, x < exp(-0.2) = 0.81873 first at 0.818.
  EXPECT_EQ(estimate_text(10, 10),
            " estimated frequency is 1.000000 with 95% CI 0.818000 -> 1.000000\n");
  // With a total of 0, only the no-counts line is printed, whatever count is passed.
  EXPECT_EQ(estimate_text(5, 0),
            "no counts were obtained so frequencies and CI cannot be estimated\n");
}

TEST(EstimateFreqCI, MatchesTheBinomialProfileWalkedIndependently) {
  // The cases cover counts at 0, 1, one half and the whole total, with totals from 1 to 1000.
  const int cases[][2] = {{3, 10}, {1, 1000}, {7, 17}, {1, 1}, {0, 1}, {50, 100}, {999, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c[0]) + " of " + std::to_string(c[1]));
    EXPECT_EQ(estimate_text(c[0], c[1]), independent_estimate(c[0], c[1]));
  }
  // 3 of 10 by bisection on 3 ln x + 7 ln(1 - x): it falls 2 below its top
  // at 0.08177 and 0.61263, so the walk stops at the grid points just past.
  EXPECT_EQ(estimate_text(3, 10),
            " estimated frequency is 0.300000 with 95% CI 0.081000 -> 0.613000\n");
}

// Counts whose mixed slots hold junk, which no report line may use.
DirectCounts sample_counts() {
  // Arrays run by codon and then by code 0, 1, 2. The report reads only codes 0 and 2, taking code
  // 2 as mutants and codes 0 plus 2 as the total, so {3, 9, 1} gives 1 mutant of 4 and the 9s must
  // never show.
  DirectCounts c{};
  c.moi1_codon = {{{3, 9, 1}, {1, 9, 3}, {2, 9, 2}}};
  c.low_moi_clones = {{{5, 9, 2}, {0, 9, 4}, {6, 9, 0}}};
  c.unamb_clones = {{{8, 9, 4}, {7, 9, 5}, {0, 9, 0}}};
  // moi1_genotype and unamb_haplotype are indexed by the three codes. Cells holding a code 1, like
  // [1][1][0] = 9 here, must be skipped by every table.
  c.moi1_genotype[0][0][0] = 1;
  c.moi1_genotype[0][2][0] = 2;
  c.moi1_genotype[2][2][0] = 1;
  c.moi1_genotype[1][1][0] = 9;
  c.unamb_haplotype[0][0][0] = 6;
  c.unamb_haplotype[2][0][0] = 3;
  // Two-codon reports read only cells whose third code is 0. So [0][2][2] = 2 and [2][2][2] = 1
  // appear in the three-codon table but not in two_codon_haplotypes(6, 0, 3, 0).
  c.unamb_haplotype[0][2][2] = 2;
  c.unamb_haplotype[2][2][2] = 1;
  c.unamb_haplotype[1][0][0] = 9;
  return c;
}

const char* const kNoteLines =
    "Note that CI are obtained by ML so may be too narrow if mutation frequency close to 0 or 100 "
    "percent.\n"
    "See User Manual section _What\x92s new in Version 2.1.1_ note 2 for details and solution.\n\n";

std::string codon_line(const char* label, int mutants, int total) {
  return std::string(label) + "there were " + std::to_string(mutants) +
         " mutants from a total of " + std::to_string(total) + " so" +
         independent_estimate(mutants, total);
}

std::string haplotype_line(const char* type, int count, int total) {
  return "There were " + std::to_string(count) + " haplotypes of type " + type +
         " from a total of " + std::to_string(total) + " so\n" + independent_estimate(count, total);
}

// Builds the two-codon cells in the order [0][0], [0][1], [1][0], [1][1], with one shared total.
std::string two_codon_haplotypes(int c00, int c01, int c10, int c11) {
  const int total = c00 + c01 + c10 + c11;
  return haplotype_line("[0][0]", c00, total) + haplotype_line("[0][1]", c01, total) +
         haplotype_line("[1][0]", c10, total) + haplotype_line("[1][1]", c11, total);
}

// The cells hold the eight three-codon haplotypes with codon 3 fastest, and all lines share their
// sum as the total.
std::string three_codon_haplotypes(const std::array<int, 8>& cells) {
  const char* const types[] = {"[0][0][0]", "[0][0][1]", "[0][1][0]", "[0][1][1]",
                               "[1][0][0]", "[1][0][1]", "[1][1][0]", "[1][1][1]"};
  int total = 0;
  for (int cell : cells) total += cell;
  std::string text;
  for (std::size_t h = 0; h < 8; ++h) text += haplotype_line(types[h], cells[h], total);
  return text;
}

const char* const kMoi1Heading =
    "\n\n*************************************************************************\n"
    "Frequency estimates obtained by direct counting of codons and haplotypes in samples with "
    "MOI=1 \n\n";
const char* const kLowMoiHeading =
    "\n\n*************************************************************************\n"
    "SNP Frequency estimates obtained by direct counting in samples with MOI<=2 \n\n";
// The last of the three headings starts with one newline and puts its blank line after the stars,
// unlike the first two.
const char* const kUnambiguousHeading =
    "\n*************************************************************************\n\n"
    "Frequency estimates obtained by direct counting of codons and haplotypes in unambiguous "
    "samples\n\n";

// Builds the parameters from a fresh state for data_type and returns only the text; the summary is
// written to but not checked.
std::string report_text(int data_type, const DirectCounts& counts) {
  AnalysisParameters p = test::make_state(data_type)->params;
  CapturedOutput out;
  FieldDataSummary summary{};
  report_direct_counts(p, counts, summary, out.sink());
  return out.text();
}

// With one codon, all three sections hold only codon 1 lines and no haplotype table.
TEST(ReportDirectCounts, OneCodon) {
  EXPECT_EQ(report_text(1, sample_counts()),
            std::string(kMoi1Heading) + kNoteLines + codon_line("Codon 1...", 1, 4) +
                kLowMoiHeading + kNoteLines + codon_line("Codon 1...", 2, 7) + kUnambiguousHeading +
                kNoteLines + codon_line("Codon1...", 4, 12));
}

// For two codons, Codon 1 takes four dots in the MOI=1 and unambiguous sections, and codon 2's
// low-MOI slot {0, 9, 4} reads as 4 of 4.
TEST(ReportDirectCounts, TwoCodons) {
  EXPECT_EQ(report_text(2, sample_counts()),
            std::string(kMoi1Heading) + kNoteLines + codon_line("Codon 1....", 1, 4) +
                codon_line("Codon 2...", 3, 4) + two_codon_haplotypes(1, 2, 0, 1) + kLowMoiHeading +
                kNoteLines + codon_line("Codon 1...", 2, 7) + codon_line("Codon 2...", 4, 4) +
                kUnambiguousHeading + kNoteLines + codon_line("Codon 1....", 4, 12) +
                codon_line("Codon 2...", 5, 12) + two_codon_haplotypes(6, 0, 3, 0));
}

// Data types 3 and 4 give the same text, with all eight haplotypes. Codon 3 in the unambiguous
// section reads {0, 9, 0}, so its line has a total of 0.
TEST(ReportDirectCounts, ThreeCodonsAndTheDhfrRuleReportAllEightHaplotypes) {
  const std::string expected =
      std::string(kMoi1Heading) + kNoteLines + codon_line("Codon 1...", 1, 4) +
      codon_line("Codon 2..", 3, 4) + codon_line("Codon 3..", 2, 4) +
      three_codon_haplotypes({1, 0, 2, 0, 0, 0, 1, 0}) + kLowMoiHeading + kNoteLines +
      codon_line("Codon 1...", 2, 7) + codon_line("Codon 2...", 4, 4) +
      codon_line("Codon 3...", 0, 6) + kUnambiguousHeading + kNoteLines +
      codon_line("Codon1...", 4, 12) + codon_line("Codon2..", 5, 12) +
      codon_line("Codon3..", 0, 0) + three_codon_haplotypes({6, 0, 0, 2, 3, 0, 0, 1});
  EXPECT_EQ(report_text(3, sample_counts()), expected);
  EXPECT_EQ(report_text(4, sample_counts()), expected);
}

TEST(ReportDirectCounts, NoteLinesCarryTheSingleByteApostrophe) {
  // An empty DirectCounts is enough here: the note appears once in each of the three sections, and
  // byte 29 of the 53-byte phrase is the single byte 0x92.
  const std::string text = report_text(3, DirectCounts{});
  const std::string note = "See User Manual section _What\x92s new in Version 2.1.1_";
  ASSERT_EQ(note.size(), 53u);
  EXPECT_EQ(static_cast<unsigned char>(note[29]), 0x92);
  std::size_t found = 0;
  // Each search restarts one byte past the last match, so every occurrence is counted.
  for (auto at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) ++found;
  EXPECT_EQ(found, 3u);
  EXPECT_EQ(text.find("\xe2\x80\x99"), std::string::npos);  // no UTF-8 quotation mark
}

const char* const kPrevalenceHeading =
    "\n\n *********************************************************\n\n"
    "Estimates of prevalence\n\n"
    "Note that joint prevalences are simply blood sample that contain that combination of "
    "markers\n"
    "It does not mean that the markers are in the same parasites\n\n"
    "I'm not a fan of prevalences and definitely view joint prevalences with deep suspicion\n"
    "However I realise opinions differ so report them here\n"
    "I haven't fully tested these calculations. They are simple but bugs creep into programmes "
    "really easily\n"
    "HENCE DO NOT RELY ON THEM!!! always double check e.g. by direct counting and let me know if "
    "you find errors\n\n";

// Every slot gets a distinct value, so each printed number shows which slot the report read.
// joint3 is filled with 10 to 80 in storage order, and joint_total 99 is the shared denominator.
DirectCounts prevalence_counts() {
  DirectCounts c{};
  c.prev_wildtype = {11, 21, 31};
  c.prev_mutant = {12, 22, 32};
  c.prev_total = {13, 23, 33};
  c.joint2 = {{{1, 2}, {3, 4}}};
  int n = 1;
  for (auto& by_codon2 : c.joint3)
    for (auto& by_codon3 : by_codon2)
      for (int& cell : by_codon3) cell = 10 * n++;
  c.joint_total = 99;
  return c;
}

std::string prevalence_text(int data_type) {
  AnalysisParameters p = test::make_state(data_type)->params;
  CapturedOutput out;
  report_prevalence(p, prevalence_counts(), out.sink());
  return out.text();
}

const char* const kCodon1Prevalence =
    "prevalence of wildtype at position 1 is 11 out of 13 samples\n"
    "prevalence of mutations at position 1 is 12 out of 13 samples\n\n";
const char* const kCodon2Prevalence =
    "prevalence of wildtype at position 2 is 21 out of 23 samples\n"
    "prevalence of mutations at position 2 is 22 out of 23 samples\n\n";
const char* const kCodon3Prevalence =
    "prevalence of wildtype at position 3 is 31 out of 33 samples\n"
    "prevalence of mutations at position 3 is 32 out of 33 samples\n\n";

// With one codon, only position 1 is reported and no joint table follows.
TEST(ReportPrevalence, OneCodonHasNoJointTable) {
  EXPECT_EQ(prevalence_text(1), std::string(kPrevalenceHeading) + kCodon1Prevalence);
}

// joint2 is indexed [codon 1][codon 2], but the list runs codon 1 fastest, so [+][-] prints
// joint2[1][0] = 3 before [-][+] prints 2.
TEST(ReportPrevalence, TwoCodonsListCodonOneFirst) {
  EXPECT_EQ(prevalence_text(2),
            std::string(kPrevalenceHeading) + kCodon1Prevalence + kCodon2Prevalence +
                "joint prevalence of mutations at positions 1 and 2 where '-' is absence of "
                "marker an '+' is presence\n"
                "combination [-][-]is 1 out of 99 samples\n"
                "combination [+][-]is 3 out of 99 samples\n"
                "combination [-][+]is 2 out of 99 samples\n"
                "combination [+][+]is 4 out of 99 samples\n\n");
}

// The three-codon list follows storage order with codon 3 fastest, so the values come out 10 to 80
// in turn, and data_type 4 prints the same text.
TEST(ReportPrevalence, ThreeCodonsListCodonThreeFastest) {
  const std::string expected =
      std::string(kPrevalenceHeading) + kCodon1Prevalence + kCodon2Prevalence + kCodon3Prevalence +
      "joint prevalence of mutations at positions 1 2 and 3 where '-' is absence of marker an "
      "'+' is presence\n"
      "combination [-][-][-]is 10 out of 99 samples\n"
      "combination [-][-][+]is 20 out of 99 samples\n"
      "combination [-][+][-]is 30 out of 99 samples\n"
      "combination [-][+][+]is 40 out of 99 samples\n"
      "combination [+][-][-]is 50 out of 99 samples\n"
      "combination [+][-][+]is 60 out of 99 samples\n"
      "combination [+][+][-]is 70 out of 99 samples\n"
      "combination [+][+][+]is 80 out of 99 samples\n\n";
  EXPECT_EQ(prevalence_text(3), expected);
  EXPECT_EQ(prevalence_text(4), expected);
}

}  // namespace
}  // namespace qdl
