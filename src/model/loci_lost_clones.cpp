// Whether a clone can be lost, and the cost of the track pass over L loci.
#include "model/loci_lost_clones.h"

#include <cmath>

#include "core/analysis_state.h"
#include "model/codon_tracks.h"
#include "model/loci_observations.h"

namespace qdl {

bool no_clone_lost(DetectionRule rule, int max_clones) {
  if (!rule.lose_minority_clones) return true;
  for (int n = 2; n <= max_clones; ++n)
    if (codon_state(1, n, rule) != 1 || codon_state(n - 1, n, rule) != 1) return false;
  return true;
}

int track_positions(DetectionRule rule, int max_clones) {
  const UnseenBands bands = unseen_bands(rule, max_clones);
  return bands.low + bands.high + 3;
}

double track_cell_updates(int positions, int loci, int max_clones) {
  return std::pow(static_cast<double>(positions), loci) * std::pow(2.0, loci) *
         static_cast<double>(max_clones);
}

bool track_pass_fits(DetectionRule rule, int loci, int max_clones) {
  return track_cell_updates(track_positions(rule, max_clones), loci, max_clones) <=
         kTrackCellUpdateLimit;
}

TrackPassAlternatives track_pass_alternatives(DetectionRule rule, int loci, int max_clones) {
  TrackPassAlternatives fit{0, 0.0, 1};
  const int positions = track_positions(rule, max_clones);
  for (int l = 1; l <= kMaxLoci; ++l)
    if (track_cell_updates(positions, l, max_clones) <= kTrackCellUpdateLimit) fit.most_loci = l;
  // At a limit of (u + 1) / max_clones at most u clones of one form go
  // unseen among max_clones, the most at any number of clones up to it; the
  // limit is taken from that bound and checked with the rule itself.
  for (int unseen = 0; 2 * (unseen + 1) <= max_clones; ++unseen) {
    const double limit = static_cast<double>(unseen + 1) / static_cast<double>(max_clones);
    const DetectionRule candidate{true, limit};
    if (track_pass_fits(candidate, loci, max_clones)) fit.highest_limit = limit;
  }
  for (int n = 1; n <= kMaxClonesLimit; ++n)
    if (no_clone_lost(rule, n)) fit.nothing_lost_max_clones = n;
  return fit;
}

}  // namespace qdl
