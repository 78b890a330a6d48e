// The direct-count and prevalence tallies of one read of the data file, and
// the per-record routines that fill them.
#pragma once

#include <array>

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "data/data_record.h"

namespace qdl {

using CodonTally = std::array<std::array<int, kGenotypeCodes>, kCodons>;  // [codon][code]

// Tallies of one read: zero when the read starts, reported after its last
// line. Codons are stored 0 to 2; codes are 0 wildtype, 1 mixed, 2 mutant.
struct DirectCounts {
  GenotypeArray<int> moi1_genotype;          // kept records with MOI 1, by their codes
  CodonTally moi1_codon;                     // kept records with MOI 1, by the code at each codon
  CodonTally low_moi_clones;                 // clones in kept records with MOI 1 or 2
  CodonTally unamb_clones;                   // clones in kept records unambiguous at the codon
  GenotypeArray<int> unamb_haplotype;        // clones of each haplotype, by codes 0 and 2
  std::array<int, kCodons> prev_wildtype;    // records holding the wildtype form
  std::array<int, kCodons> prev_mutant;      // records holding the mutant form
  std::array<int, kCodons> prev_total;       // records with a known code
  std::array<std::array<int, 2>, 2> joint2;  // [form at codon 1][form at codon 2]
  HaplotypeArray<int> joint3;                // [form at codon 1][codon 2][codon 3]
  int joint_total;                           // records known at every codon of the joint table
};

// The largest MOI at which a codon seen as pure still counts as
// unambiguous: floor(1 / detection_limit) when lose_minority_clones is 'y'
// (clamped to INT_MAX), else 1000.
[[nodiscard]] int ambiguity_threshold(const AnalysisParameters& params);

// Counts a kept record (fields after recoding, codes 0 to 2) into the
// MOI-1, low-MOI and unambiguous tallies, writing the commentary of each
// codon and haplotype. A record whose MOI is missing (99, kept when the MOI
// is not known) gets one line and enters none of these tallies.
void tally_direct_counts(const AnalysisParameters& params, int record, const RecordFields& fields,
                         DirectCounts& counts, OutputSink& out);

// Counts a record, kept or ignored, into the prevalence tallies of the
// codons analysed and, when every analysed codon is known, the joint table.
void tally_prevalence(const AnalysisParameters& params, const RecordFields& fields,
                      DirectCounts& counts);

}  // namespace qdl
