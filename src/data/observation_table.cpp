// The observation table: counts by genotype class and MOI slot, their
// summary after reading, and the log multinomial coefficient.
#include "data/observation_table.h"

#include <cassert>

#include "model/special_functions.h"
#include "run/base/fatal_stop.h"

namespace qdl {
namespace {

void write_moi_table(const ReplicateTables& t, int max_clones, OutputSink& out) {
  out.write("The summarised data incorporated into the ML analysis are as follows\n");
  out.write("MOI wildtype mutant mixed\n");
  for (int m = 0; m <= max_clones; ++m) {
    const auto slot = static_cast<std::size_t>(m);
    out.write("%d      %d      %d    %d\n", m, t.observed[0][0][0][slot], t.observed[2][0][0][slot],
              t.observed[1][0][0][slot]);
  }
}

// Under each data_type: the samples wanted at least, and how many
// haplotypes the model estimates, in words.
struct SampleSizeRule {
  int data_type;
  int least;
  const char* haplotypes;
};
constexpr SampleSizeRule kSampleSizeRules[] = {
    {1, 20, "two"}, {2, 40, "four"}, {3, 80, "eight"}, {4, 50, "five"}};

void warn_small_sample(int data_type, int n_field_records, OutputSink& out) {
  for (const SampleSizeRule& rule : kSampleSizeRules) {
    if (rule.data_type != data_type || n_field_records >= rule.least) continue;
    WarningLines warning(out, WarningKind::sample_size);
    out.write(
        "WARNING>>>> sample size is small i.e. %d while trying to estimate frequencies of %s "
        "haplotypes\n",
        n_field_records, rule.haplotypes);
    out.write(
        "Suggest you need at least %d observations. You must check robustness by simulation "
        "datasets\n\n",
        rule.least);
  }
}

}  // namespace

void count_observation(AnalysisState& state, int i1, int i2, int i3, int moi) {
  const int slot = state.params.clonality_known == 'n' ? 1 : moi;
  assert(i1 >= 0 && i1 < kGenotypeCodes && i2 >= 0 && i2 < kGenotypeCodes && i3 >= 0 &&
         i3 < kGenotypeCodes);
  assert(slot >= 1 && slot < kMoiSlots);
  ++state.tables.observed[static_cast<std::size_t>(i1)][static_cast<std::size_t>(i2)]
                         [static_cast<std::size_t>(i3)][static_cast<std::size_t>(slot)];
}

void summarise_observations(AnalysisState& state, OutputSink& out) {
  const AnalysisParameters& p = state.params;
  ReplicateTables& t = state.tables;
  assert(p.max_clones <= kMaxClonesLimit);

  t.n_field_records = 0;
  t.total_clones = 0;
  for (const auto& by_codon2 : t.observed) {
    for (const auto& by_codon3 : by_codon2) {
      for (const auto& slots : by_codon3) {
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
  warn_small_sample(p.data_type, t.n_field_records, out);

  // Every count of observed is at most n_field_records: the table of log
  // factorials grows to it, so any number of samples can be analysed.
  extend_ln_factorials(t.Ln_factorial, t.n_field_records);
}

double ln_multinomial_coefficient(const AnalysisState& state, OutputSink& out) {
  const AnalysisParameters& p = state.params;
  const ReplicateTables& t = state.tables;
  const int first_slot = 1;
  int last_slot = 1;
  if (p.clonality_known == 'y') {
    last_slot = p.max_clones;
  } else if (p.clonality_known != 'n') {
    out.write("ERROR clonality must be y or n\n");
    fatal_stop(out);
  }
  assert(last_slot < kMoiSlots);

  double result = 0.0;
  for (int m = first_slot; m <= last_slot; ++m) {
    const auto slot = static_cast<std::size_t>(m);
    int slot_total = 0;
    for (const auto& by_codon2 : t.observed) {
      for (const auto& by_codon3 : by_codon2) {
        for (const auto& slots : by_codon3) {
          const int count = slots[slot];
          assert(count >= 0 && static_cast<std::size_t>(count) < t.Ln_factorial.size());
          result -= t.Ln_factorial[static_cast<std::size_t>(count)];
          slot_total += count;
        }
      }
    }
    assert(static_cast<std::size_t>(slot_total) < t.Ln_factorial.size());
    result += t.Ln_factorial[static_cast<std::size_t>(slot_total)];
  }
  out.write("nat log of the multinomial coefficient is %f\n", result);
  return result;
}

}  // namespace qdl
