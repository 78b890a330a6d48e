// The class probabilities by enumeration of clone compositions, and the
// detection rule that decides the state each codon shows.
#include "model/class_probabilities.h"

#include <cassert>
#include <cmath>

#include "core/fatal_stop.h"

namespace qdl {
namespace {

constexpr int kHaplotypeCount = 8;

// power[h][c] = freq^c for haplotype h in table order and c = 0..max_clones.
// Taken from the library power function, so 0^0 is 1.
using PowerTable = std::array<std::array<double, kMoiSlots>, kHaplotypeCount>;

PowerTable haplotype_powers(const HaplotypeTable& freq, int max_clones) {
  PowerTable power{};
  for (int h = 0; h < kHaplotypeCount; ++h) {
    const double f = freq[h / 4][(h / 2) % 2][h % 2];
    for (int c = 0; c <= max_clones; ++c) power[h][c] = std::pow(f, static_cast<double>(c));
  }
  return power;
}

// The state of a codon at n clones for each number of mutant clones 0..n.
using StateByMutants = std::array<int, kMoiSlots>;

StateByMutants codon_states_at(int n, const AnalysisParameters& p) {
  StateByMutants state{};
  for (int m = 0; m <= n; ++m) state[m] = codon_state(m, n, detection_rule(p));
  return state;
}

[[noreturn]] void stop_on_composition(const AnalysisState& state, double probability,
                                      const std::array<int, kHaplotypeCount>& i, OutputSink& out) {
  const HaplotypeTable& f = state.tables.freq;
  out.write("error...prob combination =%f\n", probability);
  out.write("cycling i1=%d i2=%d i3=%d i4=%d i5=%d i6=%d i7=%d i8=%d\n", i[0], i[1], i[2], i[3],
            i[4], i[5], i[6], i[7]);
  out.write("freq[0][0][0]=%11.10f\n", f[0][0][0]);
  out.write("freq[0][0][1]=%11.10f\n", f[0][0][1]);
  out.write("freq[0][1][0]=%11.10f\n", f[0][1][0]);
  out.write("freq[0][1][1]=%11.10f\n", f[0][1][1]);
  out.write("freq[1][0][0]=%11.10f\n", f[1][0][0]);
  out.write("freq[1][0][1]=%11.10f\n", f[1][0][1]);
  out.write("freq[1][1][0]=%11.10f\n", f[1][1][0]);
  out.write("freq[1][1][1]=%11.10f\n", f[1][1][1]);
  fatal_stop(out);
}

}  // namespace

// Counts i1..i8 of haplotypes [0][0][0]..[1][1][1]. The mutant form is
// carried by i5..i8 at codon 1, by i3, i4, i7, i8 at codon 2 and by i2, i4,
// i6, i8 at codon 3. Each loop level carries its share of the log
// multinomial coefficient and of the product of powers, so the innermost
// loop adds only the terms of i7 and i8 and takes one exponential.
void enumerate_class_probabilities(const AnalysisState& state, ClassProbabilities& prob,
                                   OutputSink& out) {
  const int max_clones = state.params.max_clones;
  assert(max_clones >= 0 && max_clones <= kMaxClonesLimit);
  const auto& lnf = state.tables.Ln_factorial;
  const PowerTable power = haplotype_powers(state.tables.freq, max_clones);
  prob = ClassProbabilities{};

  for (int n = 1; n <= max_clones; ++n) {
    const StateByMutants state_of = codon_states_at(n, state.params);
    for (int i1 = 0; i1 <= n; ++i1) {
      const int r1 = n - i1;
      const double ln1 = lnf[n] - lnf[i1];
      const double pow1 = power[0][i1];
      for (int i2 = 0; i2 <= r1; ++i2) {
        const int r2 = r1 - i2;
        const double ln2 = ln1 - lnf[i2];
        const double pow2 = pow1 * power[1][i2];
        for (int i3 = 0; i3 <= r2; ++i3) {
          const int r3 = r2 - i3;
          const double ln3 = ln2 - lnf[i3];
          const double pow3 = pow2 * power[2][i3];
          for (int i4 = 0; i4 <= r3; ++i4) {
            const int r4 = r3 - i4;
            const double ln4 = ln3 - lnf[i4];
            const double pow4 = pow3 * power[3][i4];
            for (int i5 = 0; i5 <= r4; ++i5) {
              const int r5 = r4 - i5;
              const double ln5 = ln4 - lnf[i5];
              const double pow5 = pow4 * power[4][i5];
              for (int i6 = 0; i6 <= r5; ++i6) {
                const int r6 = r5 - i6;
                const double ln6 = ln5 - lnf[i6];
                const double pow6 = pow5 * power[5][i6];
                for (int i7 = 0; i7 <= r6; ++i7) {
                  const int i8 = r6 - i7;
                  const double p =
                      std::exp(ln6 - lnf[i7] - lnf[i8]) * pow6 * power[6][i7] * power[7][i8];
                  const int s1 = state_of[i5 + i6 + i7 + i8];
                  const int s2 = state_of[i3 + i4 + i7 + i8];
                  const int s3 = state_of[i2 + i4 + i6 + i8];
                  // Written so that a NaN fails too.
                  if (!(p >= 0.0 && p <= 1.0))
                    stop_on_composition(state, p, {i1, i2, i3, i4, i5, i6, i7, i8}, out);
                  prob[s1][s2][s3][n] += p;
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace qdl
