// The direct-count report (three blocks of codon and haplotype estimates)
// and the prevalence report.
#include "data/direct_count_report.h"

#include <cassert>

namespace qdl {
namespace {

// Codon lines count the mutant slot against the wildtype and mutant slots.
int mutants(const CodonTally& tally, int codon) {
  return tally[index_of(codon)][2];
}
// Slot 1 of a row never counts. For example, a row {6, 3, 4} gives 4 mutants from a total of 10.
int codon_total(const CodonTally& tally, int codon) {
  return tally[index_of(codon)][0] + tally[index_of(codon)][2];
}

// Each of the three direct-count blocks writes these lines, so they appear three times in a
// report.
void write_note_lines(OutputSink& out) {
  out.write(
      "Note that CI are obtained by ML so may be too narrow if mutation frequency close to 0 or "
      "100 percent.\n");
  // The apostrophe is the single byte 0x92 (the right single quotation mark
  // of the Windows-1252 code page) that users of the report expect.
  out.write(
      "See User Manual section _What\x92s new in Version 2.1.1_ note 2 for details and "
      "solution.\n\n");
}

// Haplotype [x][y] is the cell with codes 2x, 2y, 0; its total is the sum of
// the four pure cells.
void write_two_codon_haplotypes(const GenotypeArray<int>& c, HaplotypeArray<DirectEstimate>& kept,
                                OutputSink& out) {
  // Only cells with code 0 at codon 3 and code 0 or 2 at codons 1 and 2 enter the total. For
  // example, cells 5, 3, 2 and 0 give a total of 10 and the estimates 5/10, 3/10, 2/10 and 0/10.
  // Each estimate is kept in slot [x][y][0].
  const int total = c[0][0][0] + c[0][2][0] + c[2][0][0] + c[2][2][0];
  out.write("There were %d haplotypes of type [0][0] from a total of %d so\n", c[0][0][0], total);
  // Each count line ends in "so" and the call that follows prints the estimate. The write must
  // come first so that the report reads in order. The returned estimate is stored in kept.
  kept[0][0][0] = estimate_freq_CI(c[0][0][0], total, out);
  out.write("There were %d haplotypes of type [0][1] from a total of %d so\n", c[0][2][0], total);
  kept[0][1][0] = estimate_freq_CI(c[0][2][0], total, out);
  out.write("There were %d haplotypes of type [1][0] from a total of %d so\n", c[2][0][0], total);
  kept[1][0][0] = estimate_freq_CI(c[2][0][0], total, out);
  out.write("There were %d haplotypes of type [1][1] from a total of %d so\n", c[2][2][0], total);
  kept[1][1][0] = estimate_freq_CI(c[2][2][0], total, out);
}

// Haplotype [x][y][z] is the cell with codes 2x, 2y, 2z; its total is the
// sum of the eight pure cells.
void write_three_codon_haplotypes(const GenotypeArray<int>& c, HaplotypeArray<DirectEstimate>& kept,
                                  OutputSink& out) {
  // The total sums the eight cells whose codes are all 0 or 2. Each count is then divided by that
  // same total, as in the two-codon case.
  const int total = c[0][0][0] + c[0][0][2] + c[0][2][0] + c[0][2][2] + c[2][0][0] + c[2][0][2] +
                    c[2][2][0] + c[2][2][2];
  out.write("There were %d haplotypes of type [0][0][0] from a total of %d so\n", c[0][0][0],
            total);
  kept[0][0][0] = estimate_freq_CI(c[0][0][0], total, out);
  out.write("There were %d haplotypes of type [0][0][1] from a total of %d so\n", c[0][0][2],
            total);
  kept[0][0][1] = estimate_freq_CI(c[0][0][2], total, out);
  out.write("There were %d haplotypes of type [0][1][0] from a total of %d so\n", c[0][2][0],
            total);
  kept[0][1][0] = estimate_freq_CI(c[0][2][0], total, out);
  out.write("There were %d haplotypes of type [0][1][1] from a total of %d so\n", c[0][2][2],
            total);
  kept[0][1][1] = estimate_freq_CI(c[0][2][2], total, out);
  out.write("There were %d haplotypes of type [1][0][0] from a total of %d so\n", c[2][0][0],
            total);
  kept[1][0][0] = estimate_freq_CI(c[2][0][0], total, out);
  out.write("There were %d haplotypes of type [1][0][1] from a total of %d so\n", c[2][0][2],
            total);
  kept[1][0][1] = estimate_freq_CI(c[2][0][2], total, out);
  out.write("There were %d haplotypes of type [1][1][0] from a total of %d so\n", c[2][2][0],
            total);
  kept[1][1][0] = estimate_freq_CI(c[2][2][0], total, out);
  out.write("There were %d haplotypes of type [1][1][1] from a total of %d so\n", c[2][2][2],
            total);
  kept[1][1][1] = estimate_freq_CI(c[2][2][2], total, out);
}

// data_type 1 writes no haplotype lines and leaves kept untouched.
void write_haplotypes(int data_type, const GenotypeArray<int>& cells,
                      HaplotypeArray<DirectEstimate>& kept, OutputSink& out) {
  if (data_type == 2) {
    write_two_codon_haplotypes(cells, kept, out);
  } else if (data_type == 3 || data_type == 4) {
    write_three_codon_haplotypes(cells, kept, out);
  }
}

// This block takes codon tallies from moi1_codon and haplotype cells from moi1_genotype. It stores
// its results in the kMoi1Block slots of summary.
void report_moi1_block(int data_type, const DirectCounts& counts, FieldDataSummary& summary,
                       OutputSink& out) {
  auto& codons = summary.codon_estimates[kMoi1Block];
  const CodonTally& t = counts.moi1_codon;
  out.write("\n\n*************************************************************************\n");
  out.write(
      "Frequency estimates obtained by direct counting of codons and haplotypes in samples with "
      "MOI=1 \n\n");
  write_note_lines(out);
  // The branches differ only in the dots of their labels and in how many codons they cover. The
  // final else serves both data_type 3 and 4. The labels are report text, so changing them changes
  // the report.
  if (data_type == 1) {
    out.write("Codon 1...there were %d mutants from a total of %d so", mutants(t, 0),
              codon_total(t, 0));
    codons[0] = estimate_freq_CI(mutants(t, 0), codon_total(t, 0), out);
  } else if (data_type == 2) {
    out.write("Codon 1....there were %d mutants from a total of %d so", mutants(t, 0),
              codon_total(t, 0));
    codons[0] = estimate_freq_CI(mutants(t, 0), codon_total(t, 0), out);
    out.write("Codon 2...there were %d mutants from a total of %d so", mutants(t, 1),
              codon_total(t, 1));
    codons[1] = estimate_freq_CI(mutants(t, 1), codon_total(t, 1), out);
  } else {
    out.write("Codon 1...there were %d mutants from a total of %d so", mutants(t, 0),
              codon_total(t, 0));
    codons[0] = estimate_freq_CI(mutants(t, 0), codon_total(t, 0), out);
    out.write("Codon 2..there were %d mutants from a total of %d so", mutants(t, 1),
              codon_total(t, 1));
    codons[1] = estimate_freq_CI(mutants(t, 1), codon_total(t, 1), out);
    out.write("Codon 3..there were %d mutants from a total of %d so", mutants(t, 2),
              codon_total(t, 2));
    codons[2] = estimate_freq_CI(mutants(t, 2), codon_total(t, 2), out);
  }
  write_haplotypes(data_type, counts.moi1_genotype, summary.haplotype_estimates[kMoi1Block], out);
}

// This block writes no haplotype lines and leaves the haplotype estimates of kLowMoiBlock unset.
// Codons are added by the data_type >= tests, so data_type 4 writes the same three codons as
// data_type 3.
void report_low_moi_block(int data_type, const DirectCounts& counts, FieldDataSummary& summary,
                          OutputSink& out) {
  auto& codons = summary.codon_estimates[kLowMoiBlock];
  const CodonTally& t = counts.low_moi_clones;
  out.write("\n\n*************************************************************************\n");
  out.write("SNP Frequency estimates obtained by direct counting in samples with MOI<=2 \n\n");
  write_note_lines(out);
  out.write("Codon 1...there were %d mutants from a total of %d so", mutants(t, 0),
            codon_total(t, 0));
  codons[0] = estimate_freq_CI(mutants(t, 0), codon_total(t, 0), out);
  if (data_type >= 2) {
    out.write("Codon 2...there were %d mutants from a total of %d so", mutants(t, 1),
              codon_total(t, 1));
    codons[1] = estimate_freq_CI(mutants(t, 1), codon_total(t, 1), out);
  }
  if (data_type >= 3) {
    out.write("Codon 3...there were %d mutants from a total of %d so", mutants(t, 2),
              codon_total(t, 2));
    codons[2] = estimate_freq_CI(mutants(t, 2), codon_total(t, 2), out);
  }
}

// This block takes codon tallies from unamb_clones and haplotype cells from unamb_haplotype. Its
// opening rule starts with one line feed, not the two the other blocks use.
void report_unambiguous_block(int data_type, const DirectCounts& counts, FieldDataSummary& summary,
                              OutputSink& out) {
  auto& codons = summary.codon_estimates[kUnambiguousBlock];
  const CodonTally& t = counts.unamb_clones;
  out.write("\n*************************************************************************\n\n");
  out.write(
      "Frequency estimates obtained by direct counting of codons and haplotypes in unambiguous "
      "samples\n\n");
  write_note_lines(out);
  if (data_type == 1) {
    out.write("Codon1...there were %d mutants from a total of %d so", mutants(t, 0),
              codon_total(t, 0));
    codons[0] = estimate_freq_CI(mutants(t, 0), codon_total(t, 0), out);
  } else if (data_type == 2) {
    out.write("Codon 1....there were %d mutants from a total of %d so", mutants(t, 0),
              codon_total(t, 0));
    codons[0] = estimate_freq_CI(mutants(t, 0), codon_total(t, 0), out);
    out.write("Codon 2...there were %d mutants from a total of %d so", mutants(t, 1),
              codon_total(t, 1));
    codons[1] = estimate_freq_CI(mutants(t, 1), codon_total(t, 1), out);
  } else {
    out.write("Codon1...there were %d mutants from a total of %d so", mutants(t, 0),
              codon_total(t, 0));
    codons[0] = estimate_freq_CI(mutants(t, 0), codon_total(t, 0), out);
    out.write("Codon2..there were %d mutants from a total of %d so", mutants(t, 1),
              codon_total(t, 1));
    codons[1] = estimate_freq_CI(mutants(t, 1), codon_total(t, 1), out);
    out.write("Codon3..there were %d mutants from a total of %d so", mutants(t, 2),
              codon_total(t, 2));
    codons[2] = estimate_freq_CI(mutants(t, 2), codon_total(t, 2), out);
  }
  write_haplotypes(data_type, counts.unamb_haplotype,
                   summary.haplotype_estimates[kUnambiguousBlock], out);
}

// Codons 0 and 1 are positions 1 and 2. Any other codon falls to the default branch and is
// reported as position 3.
void write_codon_prevalence(int codon, const DirectCounts& c, OutputSink& out) {
  const int wildtype = c.prev_wildtype[index_of(codon)];
  const int mutant = c.prev_mutant[index_of(codon)];
  const int total = c.prev_total[index_of(codon)];
  switch (codon) {
    case 0:
      out.write("prevalence of wildtype at position 1 is %d out of %d samples\n", wildtype, total);
      out.write("prevalence of mutations at position 1 is %d out of %d samples\n\n", mutant, total);
      break;
    case 1:
      out.write("prevalence of wildtype at position 2 is %d out of %d samples\n", wildtype, total);
      out.write("prevalence of mutations at position 2 is %d out of %d samples\n\n", mutant, total);
      break;
    default:
      out.write("prevalence of wildtype at position 3 is %d out of %d samples\n", wildtype, total);
      out.write("prevalence of mutations at position 3 is %d out of %d samples\n\n", mutant, total);
      break;
  }
}

// j[x][y] counts samples with marker state x at position 1 and y at position 2, where 1 means
// present. Note that [+][-], which is j[1][0], is printed before [-][+]. Every line shares
// joint_total.
void write_joint2_prevalence(const DirectCounts& c, OutputSink& out) {
  const auto& j = c.joint2;
  const int total = c.joint_total;
  out.write(
      "joint prevalence of mutations at positions 1 and 2 where '-' is absence of marker an '+' "
      "is presence\n");
  out.write("combination [-][-]is %d out of %d samples\n", j[0][0], total);
  out.write("combination [+][-]is %d out of %d samples\n", j[1][0], total);
  out.write("combination [-][+]is %d out of %d samples\n", j[0][1], total);
  out.write("combination [+][+]is %d out of %d samples\n\n", j[1][1], total);
}

// The lines follow index order [x][y][z]: position 3 varies fastest and position 1 slowest. Every
// line shares joint_total.
void write_joint3_prevalence(const DirectCounts& c, OutputSink& out) {
  const auto& j = c.joint3;
  const int total = c.joint_total;
  out.write(
      "joint prevalence of mutations at positions 1 2 and 3 where '-' is absence of marker an "
      "'+' is presence\n");
  out.write("combination [-][-][-]is %d out of %d samples\n", j[0][0][0], total);
  out.write("combination [-][-][+]is %d out of %d samples\n", j[0][0][1], total);
  out.write("combination [-][+][-]is %d out of %d samples\n", j[0][1][0], total);
  out.write("combination [-][+][+]is %d out of %d samples\n", j[0][1][1], total);
  out.write("combination [+][-][-]is %d out of %d samples\n", j[1][0][0], total);
  out.write("combination [+][-][+]is %d out of %d samples\n", j[1][0][1], total);
  out.write("combination [+][+][-]is %d out of %d samples\n", j[1][1][0], total);
  out.write("combination [+][+][+]is %d out of %d samples\n\n", j[1][1][1], total);
}

}  // namespace

// data_type must be 1..4. The three blocks are written in a fixed order, and each fills its own
// slot of summary.codon_estimates, plus summary.haplotype_estimates for the MOI=1 and unambiguous
// blocks.
void report_direct_counts(const AnalysisParameters& params, const DirectCounts& counts,
                          FieldDataSummary& summary, OutputSink& out) {
  assert(params.data_type >= 1 && params.data_type <= 4);
  report_moi1_block(params.data_type, counts, summary, out);
  report_low_moi_block(params.data_type, counts, summary, out);
  report_unambiguous_block(params.data_type, counts, summary, out);
}

void report_prevalence(const AnalysisParameters& params, const DirectCounts& counts,
                       OutputSink& out) {
  out.write("\n\n *********************************************************\n\n");
  out.write("Estimates of prevalence\n\n");
  out.write(
      "Note that joint prevalences are simply blood sample that contain that combination of "
      "markers\n");
  out.write("It does not mean that the markers are in the same parasites\n\n");
  out.write(
      "I'm not a fan of prevalences and definitely view joint prevalences with deep suspicion\n");
  out.write("However I realise opinions differ so report them here\n");
  out.write(
      "I haven't fully tested these calculations. They are simple but bugs creep into programmes "
      "really easily\n");
  out.write(
      "HENCE DO NOT RELY ON THEM!!! always double check e.g. by direct counting and let me know "
      "if you find errors\n\n");
  // One wildtype/mutant pair is written per codon up to data_type, capped at kCodons. A data_type
  // of 4 is therefore cut back by that cap.
  for (int k = 0; k < params.data_type && k < kCodons; ++k) write_codon_prevalence(k, counts, out);
  // Joint prevalences are written only for data_type 2, 3 and 4; data_type 1 has none.
  if (params.data_type == 2) {
    write_joint2_prevalence(counts, out);
  } else if (params.data_type == 3 || params.data_type == 4) {
    write_joint3_prevalence(counts, out);
  }
  // A failed flush marks the sink failed; it is reported when close() returns false.
  out.flush();
}

}  // namespace qdl
