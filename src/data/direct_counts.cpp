// Direct counting: the per-record tallies of samples whose genotype leaves
// no doubt, and the prevalence tallies of every record.
#include "data/direct_counts.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

namespace qdl {
namespace {

// The recoded genotype codes at a codon; the mixed code means both forms were seen in the sample,
// so it counts as holding the wildtype and the mutant alike.
constexpr int kWildtype = 0;
constexpr int kMixed = 1;
constexpr int kMutant = 2;
// ambiguity_threshold returns this when lose_minority_clones is not 'y', so a pure codon turns
// ambiguous only at an MOI above 1000.
constexpr int kNoThreshold = 1000;  // without lost minority clones no pure codon is ambiguous

// The number of codons analysed under data_type: 1, 2 or 3.
int analysed_codons(int data_type) {
  // Worked example: data_type 4 gives 3, the same codons as data_type 3, while data_type 1
  // analyses codon 1 alone.
  return std::min(data_type, kCodons);
}

// Only 0, 1 and 2 pass; the missing code and any other value fail, which keeps them out of the
// prevalence totals.
bool known_code(int code) {
  return code >= kWildtype && code <= kMutant;
}
bool holds_wildtype(int code) {
  return code == kWildtype || code == kMixed;
}
bool holds_mutant(int code) {
  return code == kMixed || code == kMutant;
}

// Takes the codon as a 0-based index and prints it from 1; any index past 1 prints codon 3.
void write_heterozygous_ambiguity(int codon, int record, OutputSink& out) {
  switch (codon) {
    case 0:
      out.write("record %d is ambiguous.... codon 1 is heterozygous and has MOI>2\n", record);
      break;
    case 1:
      out.write("record %d is ambiguous.... codon 2 is heterozygous and has MOI>2\n", record);
      break;
    default:
      out.write(
          "record %d is ambiguous.... codon 3 is heterozygous and has MOI>2 so is ambiguous\n",
          record);
      break;
  }
}

void write_high_moi_ambiguity(int codon, int record, OutputSink& out) {
  switch (codon) {
    case 0:
      out.write(
          "record %d is ambiguous.... codon 1 is pure mutant or wildtype but MOI is so high that "
          "other form may not be detected\n",
          record);
      break;
    case 1:
      out.write(
          "record %d is ambiguous.... codon 2 is pure mutant or wildtype but MOI is so high that "
          "other form may not be detected\n",
          record);
      break;
    default:
      out.write(
          "record %d is ambiguous.... codon 3 is pure mutant or wildtype but MOI is so high that "
          "other form may not be detected\n",
          record);
      break;
  }
}

void write_unambiguous(int codon, int record, OutputSink& out) {
  switch (codon) {
    case 0:
      out.write("record %d is unambiguous at codon 1\n", record);
      break;
    case 1:
      out.write("record %d is unambiguous at codon 2\n", record);
      break;
    default:
      out.write("record %d is unambiguous at codon 3\n", record);
      break;
  }
}

// Only samples of one clone enter; each is counted once in the cube of its three codes and once
// per codon, at every codon whatever data_type analyses.
void tally_moi1(int record, const RecordFields& f, DirectCounts& counts, OutputSink& out) {
  if (f.i4 != 1) return;
  ++counts.moi1_genotype[index_of(f.i1)][index_of(f.i2)][index_of(f.i3)];
  const int codes[kCodons] = {f.i1, f.i2, f.i3};
  for (int k = 0; k < kCodons; ++k) ++counts.moi1_codon[index_of(k)][index_of(codes[k])];
  out.write(
      "record %d has MOI=1 so can be incorporated in the analysis directly counting SNPs and "
      "haplotyes in samples with MOI=1\n",
      record);
}

// Clones are tallied at every codon for MOI 1 or 2 only; a higher MOI adds nothing. Worked
// example: MOI 2, codon mixed, gives one wildtype and one mutant clone; MOI 2, pure mutant, gives
// two mutant clones.
void tally_low_moi(const RecordFields& f, DirectCounts& counts) {
  const int codes[kCodons] = {f.i1, f.i2, f.i3};
  for (int k = 0; k < kCodons; ++k) {
    auto& slots = counts.low_moi_clones[index_of(k)];
    if (f.i4 == 1) {
      ++slots[index_of(codes[k])];
    } else if (f.i4 == 2) {
      // A mixed codon in two clones: one clone of each form.
      if (codes[k] == kMixed) {
        ++slots[index_of(kWildtype)];
        ++slots[index_of(kMutant)];
      } else {
        slots[index_of(codes[k])] += 2;
      }
    }
  }
}

// What the per-codon step found, for the haplotype step.
struct CodonVerdicts {
  // Set for a codon whose clones cannot be assigned forms; it blocks every haplotype that includes
  // the codon.
  std::array<bool, kCodons> ambiguous{};
  // Set only for a mixed codon in exactly two clones, the one case where the clone split is known.
  std::array<bool, kCodons> heterozygous{};
};

// Decides each analysed codon in turn: mixed with MOI above 2 is ambiguous, pure with MOI above
// the threshold is ambiguous since a minority form may go unseen, and the rest are counted. Worked
// example: detection_limit 0.1 gives threshold 10, so a pure mutant at MOI 4 adds 4 mutant clones
// while at MOI 12 it is ambiguous.
CodonVerdicts tally_unambiguous_codons(const AnalysisParameters& params, int record,
                                       const RecordFields& f, DirectCounts& counts,
                                       OutputSink& out) {
  const int threshold = ambiguity_threshold(params);
  const int codes[kCodons] = {f.i1, f.i2, f.i3};
  CodonVerdicts verdicts;
  // Codons past those analysed keep both verdicts false and add no clones here.
  for (int k = 0; k < analysed_codons(params.data_type); ++k) {
    auto& slots = counts.unamb_clones[index_of(k)];
    if (codes[k] == kMixed) {
      // A kept mixed sample holds two clones or more; with two, one carries
      // each form.
      assert(f.i4 >= 2);
      if (f.i4 > 2) {
        verdicts.ambiguous[index_of(k)] = true;
        write_heterozygous_ambiguity(k, record, out);
      } else {
        write_unambiguous(k, record, out);
        verdicts.heterozygous[index_of(k)] = true;
        ++slots[index_of(kWildtype)];
        ++slots[index_of(kMutant)];
      }
    } else if (f.i4 > threshold) {
      verdicts.ambiguous[index_of(k)] = true;
      write_high_moi_ambiguity(k, record, out);
    } else {
      write_unambiguous(k, record, out);
      // A pure codon below the threshold means every clone carries that form.
      slots[index_of(codes[k])] += f.i4;
    }
  }
  return verdicts;
}

// Two-codon haplotypes sit in the third index 0 of the cube. With one heterozygous codon the two
// clones are the haplotypes that differ there, each paired with the pure form of the other codon.
// Worked example: codes 1 and 2 at MOI 2 add one to [0][2][0] and one to [2][2][0].
void tally_two_codon_haplotypes(int record, const RecordFields& f, const CodonVerdicts& v,
                                DirectCounts& counts, OutputSink& out) {
  auto& cells = counts.unamb_haplotype;
  if (v.ambiguous[0] || v.ambiguous[1]) {
    out.write(
        "Cannot determine the 2-codon haplotypes because of ambiguity in one or more of the "
        "constituent codons\n");
  } else if (v.heterozygous[0] && v.heterozygous[1]) {
    out.write(
        "Cannot determine the 2-codon haplotypes because both codons are heterozygous so cannot "
        "determine linkage phase\n");
  } else {
    out.write("record %d is unambiguous at haplotypes defined by codon 1 and 2\n", record);
    if (v.heterozygous[0]) {
      ++cells[index_of(kWildtype)][index_of(f.i2)][0];
      ++cells[index_of(kMutant)][index_of(f.i2)][0];
    } else if (v.heterozygous[1]) {
      ++cells[index_of(f.i1)][index_of(kWildtype)][0];
      ++cells[index_of(f.i1)][index_of(kMutant)][0];
    } else {
      // Neither codon mixed: all clones share one haplotype, so it gains the whole MOI.
      cells[index_of(f.i1)][index_of(f.i2)][0] += f.i4;
    }
  }
}

void tally_three_codon_haplotypes(int record, const RecordFields& f, const CodonVerdicts& v,
                                  DirectCounts& counts, OutputSink& out) {
  auto& cells = counts.unamb_haplotype;
  // The third verdict is filled here because this runs only for data_type 3 or 4, where all three
  // codons are analysed.
  const auto heterozygous = std::count(v.heterozygous.begin(), v.heterozygous.end(), true);
  if (v.ambiguous[0] || v.ambiguous[1] || v.ambiguous[2]) {
    out.write(
        "Cannot determine the 3-codon haplotypes because of ambiguity in one or more of the "
        "constituent codons\n");
  } else if (heterozygous >= 2) {
    out.write(
        "Cannot determine the 3-codon haplotypes because two or more codons are heterozygous so "
        "cannot determine linkage phase\n");
  } else {
    out.write("record %d is unambiguous at haplotypes defined by codons 1, 2 and 3\n", record);
    // One heterozygous codon in two clones: the clones are the two
    // haplotypes that differ at that codon.
    if (v.heterozygous[0]) {
      ++cells[index_of(kWildtype)][index_of(f.i2)][index_of(f.i3)];
      ++cells[index_of(kMutant)][index_of(f.i2)][index_of(f.i3)];
    } else if (v.heterozygous[1]) {
      ++cells[index_of(f.i1)][index_of(kWildtype)][index_of(f.i3)];
      ++cells[index_of(f.i1)][index_of(kMutant)][index_of(f.i3)];
    } else if (v.heterozygous[2]) {
      ++cells[index_of(f.i1)][index_of(f.i2)][index_of(kWildtype)];
      ++cells[index_of(f.i1)][index_of(f.i2)][index_of(kMutant)];
    } else {
      // No heterozygous codon: every clone carries the same haplotype, so it gains the whole MOI.
      cells[index_of(f.i1)][index_of(f.i2)][index_of(f.i3)] += f.i4;
    }
  }
}

}  // namespace

// Worked example: detection_limit 0.3 gives floor(3.33) = 3, so a pure codon at MOI 3 is
// unambiguous and at MOI 4 is not.
int ambiguity_threshold(const AnalysisParameters& params) {
  if (params.lose_minority_clones != 'y') return kNoThreshold;
  assert(params.detection_limit > 0.0);
  // A detection limit close to 0 would overflow int; any threshold above
  // max_clones means the same.
  const double threshold = std::floor(1.0 / params.detection_limit);
  // The negated comparison also sends an infinite quotient to INT_MAX.
  if (!(threshold < static_cast<double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(threshold);
}

// The order matters: a missing MOI leaves before any tally, then the MOI-1, low-MOI and per-codon
// tallies run, and the haplotype step uses the per-codon verdicts; data_type 1 stops after the
// codons.
void tally_direct_counts(const AnalysisParameters& params, int record, const RecordFields& f,
                         DirectCounts& counts, OutputSink& out) {
  if (f.i4 == kMissingData) {
    out.write(
        "record %d is left out of the direct counts because its number of clones is missing\n",
        record);
    return;
  }
  assert(known_code(f.i1) && known_code(f.i2) && known_code(f.i3));
  assert(f.i4 >= 1);
  tally_moi1(record, f, counts, out);
  tally_low_moi(f, counts);
  const CodonVerdicts verdicts = tally_unambiguous_codons(params, record, f, counts, out);
  if (params.data_type == 2) {
    tally_two_codon_haplotypes(record, f, verdicts, counts, out);
  } else if (params.data_type == 3 || params.data_type == 4) {
    tally_three_codon_haplotypes(record, f, verdicts, counts, out);
  }
}

// Counts records, not clones. A mixed code adds to both prev_wildtype and prev_mutant, so their
// sum can pass prev_total; a missing code adds to none of the three.
void tally_prevalence(const AnalysisParameters& params, const RecordFields& f,
                      DirectCounts& counts) {
  const int codes[kCodons] = {f.i1, f.i2, f.i3};
  for (int k = 0; k < analysed_codons(params.data_type); ++k) {
    if (holds_wildtype(codes[k])) ++counts.prev_wildtype[index_of(k)];
    if (holds_mutant(codes[k])) ++counts.prev_mutant[index_of(k)];
    if (known_code(codes[k])) ++counts.prev_total[index_of(k)];
  }

  // Forms present at a codon: index 0 the wildtype, 1 the mutant. A sample
  // mixed at every codon counts in every combination.
  const auto present = [](int code, int form) {
    return form == 0 ? holds_wildtype(code) : holds_mutant(code);
  };
  // The joint table takes a record only when every analysed codon is known. Worked example: codes
  // 1 and 0 under data_type 2 add one to joint2[0][0] and joint2[1][0].
  if (params.data_type == 2 && known_code(f.i1) && known_code(f.i2)) {
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        if (present(f.i1, a) && present(f.i2, b)) ++counts.joint2[index_of(a)][index_of(b)];
    // Counted once per record although several cells may rise, so the cells can sum above
    // joint_total.
    ++counts.joint_total;
  } else if ((params.data_type == 3 || params.data_type == 4) && known_code(f.i1) &&
             known_code(f.i2) && known_code(f.i3)) {
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
          if (present(f.i1, a) && present(f.i2, b) && present(f.i3, c))
            ++counts.joint3[index_of(a)][index_of(b)][index_of(c)];
    ++counts.joint_total;
  }
}

}  // namespace qdl
