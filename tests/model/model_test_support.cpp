// Helpers for the model tests, among them class probabilities by
// enumerating ordered sequences of haplotypes.
#include "model/model_test_support.h"

#include <array>
#include <cassert>

namespace qdl::test {
namespace {

// The state shown by a codon with `mutants` of `clones` clones mutant.
int shown_state(int mutants, int clones, char lose_minority_clones, double detection_limit) {
  // A codon's shown state is 1 when both forms are seen, 2 when only the mutant form is seen, and
  // 0 otherwise.
  const int wildtype = clones - mutants;
  bool mutant_seen = mutants > 0;
  bool wildtype_seen = wildtype > 0;
  // The minority rule applies only with 'y' and only when both forms are present, so a codon that
  // is all mutant or all wildtype keeps its single form.
  if (lose_minority_clones == 'y' && mutant_seen && wildtype_seen) {
    // A form is lost when its share of the clones is below the limit.
    if (mutants < detection_limit * clones) mutant_seen = false;
    if (wildtype < detection_limit * clones) wildtype_seen = false;
  }
  // If a limit above 0.5 drops both forms, the result falls through to 0, the same as wildtype
  // only.
  if (mutant_seen && wildtype_seen) return 1;
  return mutant_seen ? 2 : 0;
}

}  // namespace

void set_freq(AnalysisState& state, const std::array<double, 8>& values) {
  // Bit 4 of h picks the first index, bit 2 the second and bit 1 the third, so h = 5 (binary 101)
  // fills freq[1][0][1].
  for (int h = 0; h < 8; ++h) state.tables.freq[h / 4][(h / 2) % 2][h % 2] = values[h];
}

double freq_at(const AnalysisState& state, int h) {
  return state.tables.freq[h / 4][(h / 2) % 2][h % 2];
}

std::string unsigned_nan(const std::string& text) {
  std::string result;
  std::size_t from = 0;
  // Only text from `from` onward is trimmed, so a sign or padding already copied before an earlier
  // "nan" is never removed twice.
  for (auto at = text.find("nan"); at != std::string::npos; at = text.find("nan", from)) {
    std::size_t start = at;
    if (start > from && text[start - 1] == '-') --start;
    while (start > from && text[start - 1] == ' ') --start;
    result.append(text, from, start - from);
    result += " nan";
    from = at + 3;
  }
  // Whatever follows the last "nan" is copied unchanged; "a  -nan" becomes "a nan".
  return result + text.substr(from);
}

ClassProbabilities class_probabilities_by_sequences(const HaplotypeTable& freq, int max_clones,
                                                    char lose_minority_clones,
                                                    double detection_limit) {
  assert(max_clones <= 6);
  ClassProbabilities prob{};
  for (int n = 1; n <= max_clones; ++n) {
    int sequences = 1;
    for (int c = 0; c < n; ++c) sequences *= 8;
    for (int index = 0; index < sequences; ++index) {
      double p = 1.0;
      std::array<int, 3> mutants = {0, 0, 0};
      // The index is read as n base-8 digits, one haplotype per clone. For n = 2, index 13 = 1*8 +
      // 5 gives h = 5 for the first clone and h = 1 for the second.
      int rest = index;
      for (int c = 0; c < n; ++c) {
        const int h = rest % 8;
        rest /= 8;
        const int bit1 = h / 4, bit2 = (h / 2) % 2, bit3 = h % 2;
        p *= freq[bit1][bit2][bit3];
        mutants[0] += bit1;
        mutants[1] += bit2;
        mutants[2] += bit3;
      }
      const int s1 = shown_state(mutants[0], n, lose_minority_clones, detection_limit);
      const int s2 = shown_state(mutants[1], n, lose_minority_clones, detection_limit);
      const int s3 = shown_state(mutants[2], n, lose_minority_clones, detection_limit);
      // Each n adds only to its own slot, so for a fixed n the classes sum to (sum of freq)^n.
      prob[s1][s2][s3][n] += p;
    }
  }
  return prob;
}

}  // namespace qdl::test
