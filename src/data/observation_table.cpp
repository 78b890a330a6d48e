// The observation table: counts by genotype class and MOI slot, their
// summary after reading, and the log multinomial coefficient.
#include "data/observation_table.h"

#include <cassert>
#include <new>

#include "core/fatal_stop.h"
#include "model/special_functions.h"

namespace qdl {
namespace {

// The columns read the code triples (0,0,0), (2,0,0) and (1,0,0) in that order, so mutant is index
// 2 and mixed index 1, for each slot from 0 to max_clones.
void write_moi_table(const ReplicateTables& t, int max_clones, OutputSink& out) {
  out.write("The summarised data incorporated into the ML analysis are as follows\n");
  out.write("MOI wildtype mutant mixed\n");
  for (int m = 0; m <= max_clones; ++m) {
    const auto slot = static_cast<std::size_t>(m);
    out.write("%d      %d      %d    %d\n", m, t.observed[0][0][0][slot], t.observed[2][0][0][slot],
              t.observed[1][0][0][slot]);
  }
}

// The thresholds are 20 for data_type 1, 40 for 2, 80 for 3 and 50 for 4; any other data_type, the
// loci mode's 0 included, gets no warning. The WarningLines object is held while both lines are
// written.
void warn_small_sample(int data_type, int n_field_records, OutputSink& out) {
  switch (data_type) {
    case 1: {
      if (n_field_records >= 20) return;
      WarningLines warning(out, WarningKind::sample_size);
      out.write(
          "WARNING>>>> sample size is small i.e. %d while trying to estimate frequencies of two "
          "haplotypes\n",
          n_field_records);
      out.write(
          "Suggest you need at least 20 observations. You must check robustness by simulation "
          "datasets\n\n");
      return;
    }
    case 2: {
      if (n_field_records >= 40) return;
      WarningLines warning(out, WarningKind::sample_size);
      out.write(
          "WARNING>>>> sample size is small i.e. %d while trying to estimate frequencies of four "
          "haplotypes\n",
          n_field_records);
      out.write(
          "Suggest you need at least 40 observations. You must check robustness by simulation "
          "datasets\n\n");
      return;
    }
    case 3: {
      if (n_field_records >= 80) return;
      WarningLines warning(out, WarningKind::sample_size);
      out.write(
          "WARNING>>>> sample size is small i.e. %d while trying to estimate frequencies of eight "
          "haplotypes\n",
          n_field_records);
      out.write(
          "Suggest you need at least 80 observations. You must check robustness by simulation "
          "datasets\n\n");
      return;
    }
    case 4: {
      if (n_field_records >= 50) return;
      WarningLines warning(out, WarningKind::sample_size);
      out.write(
          "WARNING>>>> sample size is small i.e. %d while trying to estimate frequencies of five "
          "haplotypes\n",
          n_field_records);
      out.write(
          "Suggest you need at least 50 observations. You must check robustness by simulation "
          "datasets\n\n");
      return;
    }
    default:
      return;
  }
}

// Adds ln of the multinomial coefficient of the counts in slots first..last
// taken together: minus ln k! of every count, in code order, then ln N! of
// their sum.
void add_ln_multinomial(const ReplicateTables& t, int first, int last, double& result) {
  // Every count and the range's total must index Ln_factorial, which summarise_observations
  // lengthens, so it must run first. Worked example: counts 2 and 1 in the range, the rest zero,
  // give ln 3! − ln 2! − ln 1! = ln 3.
  assert(first >= 0 && last < kMoiSlots);
  int total = 0;
  for (int m = first; m <= last; ++m) {
    const auto slot = static_cast<std::size_t>(m);
    for (const auto& by_codon2 : t.observed) {
      for (const auto& by_codon3 : by_codon2) {
        for (const auto& slots : by_codon3) {
          const int count = slots[slot];
          assert(count >= 0 && static_cast<std::size_t>(count) < t.Ln_factorial.size());
          result -= t.Ln_factorial[static_cast<std::size_t>(count)];
          total += count;
        }
      }
    }
  }
  // The range's total can exceed any single count, so it is checked against the table separately.
  assert(static_cast<std::size_t>(total) < t.Ln_factorial.size());
  result += t.Ln_factorial[static_cast<std::size_t>(total)];
}

}  // namespace

// Sums the one slot over all code triples; `slot` must lie in 0..kMoiSlots−1, which is not checked
// here.
int slot_total(const ObservationTable& observed, int slot) {
  int total = 0;
  for (const auto& by_codon2 : observed)
    for (const auto& by_codon3 : by_codon2)
      for (const auto& slots : by_codon3) total += slots[static_cast<std::size_t>(slot)];
  return total;
}

// With 'n' every sample lands in slot 1 whatever its MOI. With 'p' and max_clones 5, MOI 0 or 7
// goes to kUnknownMoiSlot and MOI 3 to slot 3. With 'y' the MOI is used unchecked;
// count_observation's assert catches a slot out of range.
int observation_slot(const AnalysisParameters& params, int moi) {
  if (params.clonality_known == 'n') return 1;
  if (params.clonality_known == kMoiPartlyKnown && (moi < 1 || moi > params.max_clones))
    return kUnknownMoiSlot;
  return moi;
}

// Each code must lie in 0..kGenotypeCodes−1; the slot comes from observation_slot, so the MOI
// rules of clonality_known apply here.
void count_observation(AnalysisState& state, int i1, int i2, int i3, int moi) {
  const int slot = observation_slot(state.params, moi);
  assert(i1 >= 0 && i1 < kGenotypeCodes && i2 >= 0 && i2 < kGenotypeCodes && i3 >= 0 &&
         i3 < kGenotypeCodes);
  assert(slot >= 0 && slot < kMoiSlots);
  ++state.tables.observed[static_cast<std::size_t>(i1)][static_cast<std::size_t>(i2)]
                         [static_cast<std::size_t>(i3)][static_cast<std::size_t>(slot)];
}

void summarise_observations(AnalysisState& state, OutputSink& out) {
  const AnalysisParameters& p = state.params;
  ReplicateTables& t = state.tables;
  assert(p.max_clones <= kMaxClonesLimit);

  // Reset before summing, so a second call recounts the table instead of adding to the old totals.
  t.n_field_records = 0;
  t.total_clones = 0;
  for (const auto& by_codon2 : t.observed) {
    for (const auto& by_codon3 : by_codon2) {
      for (const auto& slots : by_codon3) {
        // Only slots 0..max_clones are summed. total_clones weighs each count by its slot: 3
        // samples in slot 2 add 6 clones. Under 'n' every sample sits in slot 1, so total_clones
        // equals n_field_records.
        for (int m = 0; m <= p.max_clones; ++m) {
          const int count = slots[static_cast<std::size_t>(m)];
          t.n_field_records += count;
          t.total_clones += count * m;
        }
      }
    }
  }

  if (p.data_type == 1) write_moi_table(t, p.max_clones, out);
  out.write("\ntotal no.of observations incorporated into Maximum likleihood analysis=%d\n",
            t.n_field_records);
  out.write("total number of clones incorporated into Maximum likleihood analysis=%d\n",
            t.total_clones);
  // The measured count is the total minus the unknown slot's, so it holds only where that slot
  // lies among those summed above.
  if (p.clonality_known == kMoiPartlyKnown) {
    const int unmeasured = slot_total(t.observed, kUnknownMoiSlot);
    out.write("samples with their MOI measured=%d, samples without an MOI=%d\n",
              t.n_field_records - unmeasured, unmeasured);
  }
  warn_small_sample(p.data_type, t.n_field_records, out);

  // Every count of observed is at most n_field_records: the table of log
  // factorials grows to it, so any number of samples can be analysed. Only
  // a machine without the memory for it stops the run here.
  try {
    // After this, any count in observed, and any total of them, fits the log-factorial table used
    // by ln_multinomial_coefficient.
    extend_ln_factorials(t.Ln_factorial, t.n_field_records);
  } catch (const std::bad_alloc&) {
    out.write("possible error... need to make Ln_factorial array larger\n");
    fatal_stop(out);
  }
}

// Must follow summarise_observations, whose lengthening of Ln_factorial the lookups depend on. The
// result is written to the report as well as returned.
double ln_multinomial_coefficient(const AnalysisState& state, OutputSink& out) {
  const AnalysisParameters& p = state.params;
  const ReplicateTables& t = state.tables;
  double result = 0.0;
  if (p.clonality_known == 'y') {
    // One multinomial per MOI slot, since the number of samples of each MOI is fixed: counts (2,1)
    // in slot 1 and a single 1 in slot 2 give ln 3 + 0.
    for (int m = 1; m <= p.max_clones; ++m) add_ln_multinomial(t, m, m, result);
  } else if (p.clonality_known == 'n') {
    add_ln_multinomial(t, 1, 1, result);
  } else if (p.clonality_known == kMoiPartlyKnown) {
    // The samples without an MOI are one multinomial over the classes; those
    // with one are one multinomial over the cells (class, MOI), since their
    // MOIs are drawn too.
    add_ln_multinomial(t, kUnknownMoiSlot, kUnknownMoiSlot, result);
    // The measured samples' slots 1..max_clones are pooled into one coefficient, so their MOIs
    // count as drawn together with their classes.
    add_ln_multinomial(t, 1, p.max_clones, result);
  } else {
    out.write("ERROR clonality must be y or n\n");
    fatal_stop(out);
  }
  out.write("nat log of the multinomial coefficient is %f\n", result);
  return result;
}

}  // namespace qdl
