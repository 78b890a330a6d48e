// Checking each limit triple before the limits are reported.
#include "estimate/limits_hold_estimates.h"

#include <algorithm>
#include <string>

#include "core/fatal_stop.h"

namespace qdl {
namespace {

bool holds(const LimitTriple& limits) {
  return limits[kLower] <= limits[kBest] && limits[kBest] <= limits[kUpper];
}

void stop_on_limits(const char* name, const LimitTriple& limits, OutputSink& out) {
  out.write(
      "ERROR the 95 percent limits found for %s, %f to %f, do not hold its best estimate %f, so "
      "the limit search failed and no limits are reported\n",
      name, limits[kLower], limits[kUpper], limits[kBest]);
  fatal_stop(out);
}

}  // namespace

void check_limits_hold_estimates(const AnalysisState& state, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  for (const Haplotype& h : kHaplotypes) {
    if (t.haplotype_allowed[h.i][h.j][h.k] != 'y') continue;
    const LimitTriple& limits = t.haplotype_CI[h.i][h.j][h.k];
    if (holds(limits)) continue;
    const std::string name = "allele[" + std::to_string(h.i) + "][" + std::to_string(h.j) + "][" +
                             std::to_string(h.k) + "]";
    stop_on_limits(name.c_str(), limits, out);
  }
  if (!clone_distribution_fitted(state.params)) return;
  // An upper limit beyond the search's last ceiling is no limit: only the
  // lower one is then asked to hold the estimate.
  LimitTriple mean_limits = t.NB_mean_CI;
  if (t.NB_mean_upper_beyond_search)
    mean_limits[kUpper] = std::max(mean_limits[kUpper], mean_limits[kBest]);
  if (!holds(mean_limits)) stop_on_limits("NB_mean", t.NB_mean_CI, out);
  if (state.params.distribution_type == 0 && !holds(t.NB_disp_CI))
    stop_on_limits("NB_disp", t.NB_disp_CI, out);
  if (state.params.distribution_type == 0 && !holds(t.conditional_mean_CI))
    stop_on_limits("the conditional mean", t.conditional_mean_CI, out);
}

}  // namespace qdl
