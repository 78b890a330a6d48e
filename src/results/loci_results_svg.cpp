// QDLresults.svg over L loci: the heading, the leading haplotypes, the
// combinations and the clone distribution.
#include "results/loci_results_svg.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "data/loci_haplotype_label.h"
#include "results/loci_result_values.h"
#include "results/svg_canvas.h"
#include "results/svg_heading.h"
#include "results/svg_panels.h"

namespace qdl {
namespace {

// Builds the heading's description. For example, field mode with loci A and B gives "field data; 2
// loci (A B); " followed by the MOI description.
std::string loci_description(const LociRunResults& results, const AnalysisParameters& p) {
  const std::string mode = run_mode(p);
  std::string text = mode == "field" ? "field data" : mode;
  text += "; " + std::to_string(results.loci.size()) +
          (results.loci.size() == 1 ? " locus (" : " loci (");
  for (std::size_t l = 0; l < results.loci.size(); ++l)
    text += (l > 0 ? " " : "") + results.loci[l].name;
  text += ")";
  return text + "; " + moi_description(p);
}

// The haplotypes some sample supports (every one when the replicate does
// not say), highest estimate first, at most kLeadingHaplotypesShown.
std::vector<std::size_t> leading_haplotypes(const LociReplicateResult& r, int loci) {
  // The haplotype count and the estimate vector both bound the loop, so a short estimate vector
  // cannot be read past its end.
  std::vector<std::size_t> order;
  const std::vector<double>& p = r.estimate.fit.point.p;
  for (std::size_t h = 0; h < haplotype_count(loci) && h < p.size(); ++h)
    if (haplotype_supported(r, h).value_or(true)) order.push_back(h);
  // stable_sort keeps equal estimates in index order, so ties always come out the same way.
  std::stable_sort(order.begin(), order.end(),
                   [&p](std::size_t a, std::size_t b) { return p[a] > p[b]; });
  if (order.size() > kLeadingHaplotypesShown) order.resize(kLeadingHaplotypesShown);
  return order;
}

LabelledInterval labelled(std::vector<std::string> label, const ShownInterval& shown) {
  // A missing estimate is drawn at 0; missing limits stay absent.
  return LabelledInterval{std::move(label), shown.estimate.value_or(0.0), shown.lower, shown.upper};
}

double draw_haplotypes(SvgCanvas& canvas, const LociRunResults& results,
                       const LociReplicateResult& r, const std::string& of_replicate, double top) {
  const int loci = static_cast<int>(results.loci.size());
  const std::vector<std::size_t> shown = leading_haplotypes(r, loci);
  // With nothing to show, the panel is skipped and a height of 0 leaves y unchanged.
  if (shown.empty()) return 0.0;
  std::vector<LabelledInterval> slots;
  for (const std::size_t h : shown) {
    const int index = static_cast<int>(h);
    slots.push_back(
        labelled({loci_haplotype_digits(loci, index), loci_haplotype_label(results.loci, index)},
                 shown_haplotype(r, h)));
  }
  // Singular title for one haplotype, plural with the count otherwise.
  const std::string leading = shown.size() == 1
                                  ? std::string("the leading haplotype")
                                  : "the " + std::to_string(shown.size()) + " leading haplotypes";
  const std::string title = "Haplotype frequencies" + of_replicate + ": " + leading +
                            " by maximum-likelihood estimate, with 95% limits";
  // Returns the panel's height plus the gap, which the caller adds to y.
  return draw_labelled_intervals(canvas, title, slots,
                                 "haplotype: a digit a locus (1 the mutant), and its amino acids",
                                 top) +
         kPanelGap;
}

double draw_combinations(SvgCanvas& canvas, const LociRunResults& results,
                         const LociReplicateResult& r, const std::string& of_replicate,
                         double top) {
  // With no named combinations there is no panel and the height is 0.
  if (results.combinations.empty()) return 0.0;
  std::vector<LabelledInterval> slots;
  for (std::size_t c = 0; c < results.combinations.size(); ++c)
    slots.push_back(labelled({results.combinations[c].name, results.combinations[c].pattern},
                             shown_interval(r.limits.combinations, c)));
  return draw_labelled_intervals(
             canvas,
             "Combinations of markers" + of_replicate + ": summed frequencies, with 95% limits",
             slots, "combination, and its pattern (1 mutant, 0 wildtype, * either, in locus order)",
             top) +
         kPanelGap;
}

// "a to b", or the limit that was not found said so.
std::string limits_text(const ShownInterval& shown) {
  // Each limit is given to 4 decimals, and an unfound side is stated in words.
  return (shown.lower ? fixed_decimal(*shown.lower, 4) : std::string("lower limit not found")) +
         " to " +
         (shown.upper ? fixed_decimal(*shown.upper, 4) : std::string("upper limit not found"));
}

double draw_clones(SvgCanvas& canvas, const LociReplicateResult& r, const AnalysisParameters& p,
                   const std::string& of_replicate, double top) {
  const CloneParameters& theta = r.estimate.fit.point.theta;
  CloneBars bars;
  bars.fitted = fitted_clone_distribution(p, theta);
  bars.title = "Clones per infected host: the fitted distribution" + of_replicate;
  bars.summary = "mean of the distribution (NB_mean) " + fixed_decimal(theta.mean, 4);
  if (r.limits.clone_mean.searched)
    bars.summary += " (95% limits " + limits_text(shown_interval({r.limits.clone_mean}, 0)) + ")";
  if (r.conditional_mean) {
    const ShownInterval mean = shown_interval({*r.conditional_mean}, 0);
    bars.summary +=
        "; mean clones per infected host " + fixed_decimal(r.conditional_mean->estimate, 4);
    // The limits of the conditional mean follow the same rule, in parentheses after its estimate.
    if (r.conditional_mean->searched) bars.summary += " (" + limits_text(mean) + ")";
  }
  bars.x_title = "number of clones";
  return draw_clone_bars(canvas, bars, top) + kPanelGap;
}

}  // namespace

std::string loci_results_svg(const LociRunResults& results) {
  SvgCanvas canvas(kFigureWidth);
  const auto& p = results.parameters_in_force;
  std::string line = "random seed " + std::to_string(results.seed);
  if (p) line += "; " + loci_description(results, *p);
  // The stop line is shown only for a run that did not complete.
  const std::vector<std::string> paragraph = results.stop_line.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{results.stop_line};
  double y =
      draw_run_heading(canvas, results.started, line, results.end == RunEnd::completed, paragraph) +
      kPanelGap;
  // With no parameters in force or no replicates, the figure has only the heading.
  if (!p || results.replicates.empty()) return figure_without_estimates(canvas, y);
  // Only the last replicate is drawn.
  const LociReplicateResult& r = results.replicates.back();
  // The replicate number is added to the titles only when there is more than one replicate.
  const std::string of_replicate =
      results.replicates.size() > 1 ? " of replicate " + std::to_string(r.number) : "";
  // Each panel returns its height, so y collects the figure's full height for the document.
  y += draw_haplotypes(canvas, results, r, of_replicate, y);
  y += draw_combinations(canvas, results, r, of_replicate, y);
  if (clone_distribution_fitted(*p)) y += draw_clones(canvas, r, *p, of_replicate, y);
  return canvas.document(y, "Quorandelith results");
}

}  // namespace qdl
