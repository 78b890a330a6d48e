// Operations on the haplotype frequency table: check_freq, normalise_freqs,
// backup_freqs and dump_diagnoses.
#include "model/frequency_table.h"

#include "core/fatal_stop.h"
#include "model/rounding_allowance.h"

namespace qdl {
namespace {

// A total of some of the eight entries: rounding carries it no further
// above 1 than this.
constexpr double kFreqTotalCeiling = rounded_one(8);

// Whether normalise_freqs leaves haplotype h where it stands: the search's
// held frequency and the one just moved keep their values.
bool held_still(Hold hold, Haplotype moved, Haplotype h) {
  return hold.holds(h) || h == moved;
}

}  // namespace

double freq_total(const HaplotypeTable& freq) {
  double total = 0.0;
  for (const auto& plane : freq)
    for (const auto& row : plane)
      for (double f : row) total += f;
  return total;
}

int check_freq(const AnalysisState& state, OutputSink& out) {
  const HaplotypeTable& freq = state.tables.freq;
  int result = 1;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const double value = freq[i][j][k];
        // Written so that a NaN entry fails too. Rounding cannot cross
        // either bound: an entry rescaled by normalise_freqs is at most
        // x * (y / x) with y <= 1, which rounds to at most 1, and products
        // of non-negative values never round below 0. The total's band of
        // 1e-6 lies far beyond the rounding of eight terms.
        if (!(value >= 0.0 && value <= 1.0)) {
          out.write("error:value of freq[%d][%d][%d]=%f\n", i, j, k, value);
          out.write("frequency must lie between 0 and 1\n");
          result = 0;
        }
      }
  const double total = freq_total(freq);
  if (!(total >= 0.999999 && total <= 1.000001)) {
    out.write("error reported by function check_freq total frequency=%12.11f\n", total);
    return 0;
  }
  return result;
}

bool normalise_freqs(AnalysisState& state, Hold hold, Haplotype moved, OutputSink& out) {
  HaplotypeTable& freq = state.tables.freq;
  double total_invariate_freq = 0.0;
  double total_variable_freq = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        if (held_still(hold, moved, {i, j, k})) {
          total_invariate_freq += freq[i][j][k];
        } else {
          total_variable_freq += freq[i][j][k];
        }
      }
  // Both totals are sums of non-negative entries: rounding cannot take them
  // below 0, but the entries of a table that sums to 1 only to within its
  // rounding can add up to a little over 1 (seven entries summing to
  // 1 + 2e-16 while the eighth moves up from about 0).
  if (total_invariate_freq < 0.0 || total_invariate_freq > kFreqTotalCeiling) {
    out.write(
        "normalisation will fail because total_invariate_freq =%f and lies otwith boundaries 0 "
        "to 1\n",
        total_invariate_freq);
    fatal_stop(out);
  }
  if (total_variable_freq < 0.0 || total_variable_freq > kFreqTotalCeiling) {
    out.write(
        "normalisation will fail because total_variable_freq =%f and lies outwith boundaries 0 "
        "to 1\n",
        total_variable_freq);
    fatal_stop(out);
  }
  // Nothing left to scale: the factor would be 0/0 or x/0. The table is
  // already whole when the held entries sum to exactly 1; otherwise the
  // caller must treat the move as rejected.
  if (total_variable_freq == 0.0) return total_invariate_freq == 1.0;

  // Held entries that round to a little over 1 leave nothing for the others:
  // a factor of 0, not a negative one that would push them below 0.
  const double factor =
      total_invariate_freq < 1.0 ? (1.0 - total_invariate_freq) / total_variable_freq : 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        if (!held_still(hold, moved, {i, j, k})) freq[i][j][k] *= factor;
      }
  return true;
}

void backup_freqs(AnalysisState& state, int direction, OutputSink& out) {
  ReplicateTables& t = state.tables;
  if (direction == 0) {
    t.freq_backup = t.freq;
  } else if (direction == 1) {
    t.freq = t.freq_backup;
  } else {
    out.write("something gone badly wrong in function backup_freqs using direction %d\n",
              direction);
    fatal_stop(out);
  }
}

void dump_diagnoses(const AnalysisState& state, OutputSink& out) {
  const HaplotypeTable& freq = state.tables.freq;
  out.write("function dump_diagnoses is dumping some values of key variables to output.txt\n");
  out.write("******************************************\n");
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) out.write("freq[%d][%d][%d]=%f\n", i, j, k, freq[i][j][k]);
  out.write("total freq is %f \n", freq_total(freq));
  out.write("******************************************\n");
}

double draw_model_frequencies(ReplicateTables& t, RandomSource& random) {
  double sum = 0.0;
  do {
    for (auto& plane : t.freq)
      for (auto& row : plane)
        for (double& f : row) f = uniform_random(random);
    sum = 0.0;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
          if (t.haplotype_allowed[i][j][k] == 'n') t.freq[i][j][k] = 0.0;
          sum += t.freq[i][j][k];
        }
  } while (sum == 0.0);

  for (auto& plane : t.freq)
    for (auto& row : plane)
      for (double& f : row) f /= sum;
  return freq_total(t.freq);
}

}  // namespace qdl
