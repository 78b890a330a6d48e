// Whether the detection rule can lose a clone at the numbers of clones an
// analysis reaches, and what the pass that keeps every locus's mutant count
// on a track costs over L loci.
#pragma once

#include "core/detection_rule.h"

namespace qdl {

// The most cell updates one evaluation of the track pass may take.
inline constexpr double kTrackCellUpdateLimit = 1e8;

// True when no clone is lost at any number of clones 1..max_clones: one
// clone of n is seen as the minority form and as the majority form, by the
// detection rule's own comparisons, so that the closed formula is exact.
bool no_clone_lost(DetectionRule rule, int max_clones);

// The positions of each locus's track at numbers of clones up to max_clones:
// the mutant counts that can go unseen, the wildtype counts that can go
// unseen, both exact, and one shared position for the rest.
int track_positions(DetectionRule rule, int max_clones);

// positions^loci x 2^loci x max_clones.
double track_cell_updates(int positions, int loci, int max_clones);

// Whether the track pass over `loci` loci fits within kTrackCellUpdateLimit.
bool track_pass_fits(DetectionRule rule, int loci, int max_clones);

// What would fit when the track pass does not: the most loci at this
// detection limit (0 when none), the highest detection limit for these loci,
// and the largest max_clones (1..20) at which no clone is lost.
struct TrackPassAlternatives {
  int most_loci;
  double highest_limit;
  int nothing_lost_max_clones;
};

TrackPassAlternatives track_pass_alternatives(DetectionRule rule, int loci, int max_clones);

}  // namespace qdl
