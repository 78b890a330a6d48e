// How the pass that adds clones one at a time keeps, for one codon, the
// number of clones carrying the mutant form: the positions of a track.
#pragma once

#include <array>

#include "core/analysis_state.h"
#include "core/detection_rule.h"

namespace qdl {

// A track holds at most one position per count of mutant clones 0..20.
constexpr int kTrackPositions = kMaxClonesLimit + 1;

// Where the detection rule loses a form, for numbers of clones n up to top:
// at n clones a sample with m mutant clones shows wildtype when
// m <= unseen_mutants[n], mutant when n - m <= unseen_wildtype[n] (and not
// wildtype), mixed otherwise, exactly as codon_state says. low and high are
// the largest of these over n, those at top.
struct UnseenBands {
  std::array<int, kMoiSlots> unseen_mutants;
  std::array<int, kMoiSlots> unseen_wildtype;
  int low;
  int high;
};

// The bands of codon_state for lose_minority_clones and detection_limit at
// numbers of clones up to top (0..20); all 0 when no form is ever lost.
UnseenBands unseen_bands(DetectionRule rule, int top);

// The codon state at n clones of which m carry the mutant form.
inline int shown_state(const UnseenBands& bands, int m, int n) {
  if (m <= bands.unseen_mutants[n]) return 0;
  if (n - m <= bands.unseen_wildtype[n]) return 2;
  return 1;
}

// Where the count m of mutant clones among c clones stands. Counts that the
// detection rule could still tell apart at some number of clones up to the
// last one wanted are kept exactly: m = 0..low at positions 0..low, and the
// counts with w = c - m = 0..high wildtype clones at positions
// positions - 1 - w. Every other count stands in the one shared position
// low + 1; such a codon shows mixed at every number of clones the pass
// reaches. A codon on which every haplotype in play carries the same form
// has one position (fixed_form 0 or 1): its count is 0 or c throughout.
struct CodonTrack {
  int positions;
  int low;
  int high;
  bool shared;
  int fixed_form;  // -1 unless every haplotype in play carries this form
};

// The track of a codon whose mutant form is carried by some haplotypes in
// play and not by others, for numbers of clones up to top (1..20).
CodonTrack varying_track(const UnseenBands& bands, int top);

// The one-position track of a codon every haplotype in play shows as `form`.
CodonTrack fixed_track(int form);

// The position of the count low + 1 at c clones, where a count leaving the
// band next to none goes; low + 1 itself while c < low + 1.
int low_overflow_position(const CodonTrack& track, int c);

// One track at one number of clones c: the positions held (those a count
// of c clones can stand at) and the codon state each shows.
struct TrackStep {
  std::array<int, kTrackPositions> held;  // ascending
  int held_count;
  int last;  // held[held_count - 1]
  // The codon state at c clones; 0 for a position not held.
  std::array<int, kTrackPositions> shown;
};

// Describes `track` at c clones (0..20).
void describe_track_step(const CodonTrack& track, const UnseenBands& bands, int c, TrackStep& step);

// The positions at c clones whose counts reach position q at c + 1 clones,
// as offsets from q, each with the form of the added clone that takes it
// there. A clone of the wildtype form keeps a count where it stands next to
// none and moves it one position down next to all (one more wildtype
// clone); one of the mutant form does the opposite. The shared position
// also takes the counts that leave either band.
struct PositionSources {
  int count;
  std::array<int, 4> offset;
  std::array<int, 4> form;
};

// The sources of position q (0..positions-1) at c + 1 clones, c < top,
// where the count low + 1 stands at `overflow_to` at c + 1 clones
// (low_overflow_position). An offset may point one position past either
// end, where nothing stands.
inline PositionSources sources_of(const CodonTrack& track, int overflow_to, int q) {
  PositionSources sources{};
  const auto add = [&sources](int offset, int form) {
    sources.offset[sources.count] = offset;
    sources.form[sources.count] = form;
    ++sources.count;
  };
  if (track.fixed_form >= 0) {
    add(0, track.fixed_form);
  } else if (q <= track.low) {
    add(0, 0);
    add(-1, 1);
  } else if (track.shared && q == track.low + 1) {
    add(0, 0);
    add(0, 1);
    add(1, 0);
    if (overflow_to == q) add(-1, 1);
  } else {
    add(1, 0);
    add(0, 1);
    if (overflow_to == q) add(track.low - q, 1);
  }
  return sources;
}

}  // namespace qdl
