// The check of lost minority clones before the analysis of loci fits.
#include "analysis/loci_lost_clones_check.h"

#include "core/detection_rule.h"
#include "core/fatal_stop.h"
#include "data/loci_data_file.h"
#include "model/loci_lost_clones.h"

namespace qdl {

void refuse_lost_clones_beyond_reach(const AnalysisParameters& p, int loci, OutputSink& out) {
  const DetectionRule rule = detection_rule(p);
  if (no_clone_lost(rule, p.max_clones)) return;
  const TrackPassAlternatives fit = track_pass_alternatives(rule, loci, p.max_clones);
  // When the track pass over these loci would cost more than the guard allows, the refusal names
  // three ways to fit instead: the most loci at this limit, the highest limit for these loci, and
  // the max_clones at which nothing is lost.
  if (!track_pass_fits(rule, loci, p.max_clones)) {
    const int positions = track_positions(rule, p.max_clones);
    out.write(
        "ERROR in QDLparameters.txt: lose_minority_clones is y with detection_limit %g and "
        "max_clones %d, so clones can be lost; following them over %d loci takes %.3g cell "
        "updates per evaluation, more than the %.0e allowed. What would fit: at most %d loci at "
        "this detection_limit, a detection_limit of at most %g for %d loci, or max_clones %d, at "
        "which no clone is lost\n",
        p.detection_limit, p.max_clones, loci, track_cell_updates(positions, loci, p.max_clones),
        kTrackCellUpdateLimit, fit.most_loci, fit.highest_limit, loci, fit.nothing_lost_max_clones);
    fatal_stop(out);
  }
  // This point is reached when the track pass would fit within the guard. The refusal then says
  // that the loci analysis does not yet follow lost clones, and it offers a lower max_clones or n
  // for lose_minority_clones.
  out.write(
      "ERROR in QDLparameters.txt: lose_minority_clones is y with detection_limit %g and "
      "max_clones %d, so clones can be lost, which the analysis of %s does not do yet; write "
      "max_clones %d or less on line 4 (no clone is then lost), or n on line 5, to analyse it\n",
      p.detection_limit, p.max_clones, kLociDataFile, fit.nothing_lost_max_clones);
  fatal_stop(out);
}

}  // namespace qdl
