// The tracks of mutant counts kept by the pass that adds clones one at a
// time: the bands the detection rule needs, and each track's positions.
#include "model/codon_tracks.h"

#include <algorithm>
#include <cassert>

#include "model/class_probabilities.h"

namespace qdl {
namespace {

// The count a shared position stands for: every count outside both bands.
constexpr int kSharedCount = -1;

int position_of(const CodonTrack& track, int mutants, int clones) {
  if (track.fixed_form >= 0) return 0;
  if (mutants <= track.low) return mutants;
  const int wildtype = clones - mutants;
  if (wildtype <= track.high) return track.positions - 1 - wildtype;
  assert(track.shared);
  return track.low + 1;
}

// Whether position p holds a count at c clones, and which.
bool count_at(const CodonTrack& track, int p, int c, int& mutants) {
  if (track.fixed_form >= 0) {
    mutants = track.fixed_form == 1 ? c : 0;
    return p == 0;
  }
  if (p <= track.low) {
    mutants = p;
    return p <= c;
  }
  if (track.shared && p == track.low + 1) {
    mutants = kSharedCount;
    return c >= track.low + track.high + 2;
  }
  mutants = c - (track.positions - 1 - p);
  return mutants > track.low;
}

}  // namespace

// A form carried by m of n clones goes unseen when its share m/n lies below
// detection_limit, so up to top clones the counts that can go unseen lie
// below about detection_limit * top: 4 counts next to none and 4 next to
// all for a limit of 0.25 and 20 clones, 1 each for 0.1. At each n the
// unseen counts run from 1 upwards (the share grows with the count), and a
// count unseen at n is unseen at n + 1 too (its share only falls), so each
// n starts from the run of the one before; the band is the run at top. It
// is read off codon_state itself, not worked out from the product, so that
// a limit on a share (such as 0.3333333 beside 1/3) falls on the same side
// of every comparison as in the enumeration.
UnseenBands unseen_bands(DetectionRule rule, int top) {
  UnseenBands bands{};
  if (!rule.lose_minority_clones) return bands;
  int mutants = 0, wildtype = 0;
  for (int n = 2; n <= top; ++n) {
    while (mutants + 1 < n && codon_state(mutants + 1, n, rule) == 0) ++mutants;
    while (wildtype + 1 < n && codon_state(n - wildtype - 1, n, rule) == 2) ++wildtype;
    bands.unseen_mutants[n] = mutants;
    bands.unseen_wildtype[n] = wildtype;
  }
  bands.low = bands.unseen_mutants[top];
  bands.high = bands.unseen_wildtype[top];
  return bands;
}

// Adding a clone never lowers the count of either form, so a count with more
// than `low` mutant and more than `high` wildtype clones stays so and shows
// mixed at every number of clones up to top: all such counts can share one
// position. When no count can be outside both bands by top clones, the
// wildtype band is cut to what top clones can reach and the track is exact.
CodonTrack varying_track(const UnseenBands& bands, int top) {
  assert(top >= 1 && top <= kMaxClonesLimit);
  assert(bands.low <= top - 1);
  CodonTrack track{0, bands.low, bands.high, false, -1};
  track.shared = track.low + track.high + 2 <= top;
  if (!track.shared) track.high = top - track.low - 1;
  track.positions = track.low + track.high + 2 + (track.shared ? 1 : 0);
  assert(track.positions <= kTrackPositions);
  return track;
}

CodonTrack fixed_track(int form) {
  assert(form == 0 || form == 1);
  return CodonTrack{1, 0, 0, false, form};
}

int low_overflow_position(const CodonTrack& track, int c) {
  if (track.fixed_form >= 0 || c < track.low + 1) return track.low + 1;
  return position_of(track, track.low + 1, c);
}

void describe_track_step(const CodonTrack& track, const UnseenBands& bands, int c,
                         TrackStep& step) {
  step.held_count = 0;
  for (int p = 0; p < track.positions; ++p) {
    step.shown[p] = 0;
    int mutants = 0;
    if (!count_at(track, p, c, mutants)) continue;
    step.held[step.held_count++] = p;
    step.shown[p] = mutants == kSharedCount ? 1 : shown_state(bands, mutants, c);
  }
  assert(step.held_count >= 1);
  step.last = step.held[step.held_count - 1];
}

}  // namespace qdl
