// What a search keeps where it stands while it climbs in the rest: nothing,
// one haplotype's frequency, NB_mean or NB_disp.
#pragma once

#include "core/analysis_state.h"

namespace qdl {

struct Hold {
  enum class Kind { nothing, haplotype, NB_mean, NB_disp } kind = Kind::nothing;
  Haplotype haplotype{};  // the held frequency's haplotype; read only for Kind::haplotype

  // The estimating climb: every parameter moves.
  static constexpr Hold nothing() { return {}; }
  // A profile point of haplotype h's frequency.
  static constexpr Hold frequency(Haplotype h) { return {Kind::haplotype, h}; }
  // Profile points of the clone distribution's parameters.
  static constexpr Hold NB_mean() { return {Kind::NB_mean, {}}; }
  static constexpr Hold NB_disp() { return {Kind::NB_disp, {}}; }

  // Whether haplotype h's frequency is the one held. The searches ask it of
  // each of the eight haplotypes and never index a table by `haplotype`.
  constexpr bool holds(Haplotype h) const { return kind == Kind::haplotype && haplotype == h; }
};

}  // namespace qdl
