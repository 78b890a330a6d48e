// QDLresults.svg: the heading of the figure and the choice and order of its
// panels.
#include "results/results_svg.h"

#include <string>
#include <vector>

#include "results/svg_canvas.h"
#include "results/svg_heading.h"
#include "results/svg_panels.h"

namespace qdl {
namespace {

// Builds the description as the run mode's phrase, then the codons that data_type names (a value
// outside 1 to 4 is written as a number), then moi_description.
std::string run_description(const AnalysisParameters& p) {
  std::string text;
  const std::string mode = run_mode(p);
  if (mode == "accuracy_check") {
    text = "accuracy check on " + std::to_string(p.required_reps) + " simulated data sets of " +
           std::to_string(p.required_dataset_size) + " samples";
  } else if (mode == "convergence_check") {
    text = "convergence check: the field data from " + std::to_string(p.required_reps) +
           " random starts";
  } else {
    text = "field data";
  }
  switch (p.data_type) {
    case 1:
      text += "; codon 1";
      break;
    case 2:
      text += "; codons 1 and 2";
      break;
    case 3:
      text += "; codons 1, 2 and 3";
      break;
    case 4:
      text += "; codons 1, 2 and 3 under the dhfr rule";
      break;
    default:
      text += "; data_type " + std::to_string(p.data_type);
      break;
  }
  return text + "; " + moi_description(p);
}

// The heading: what ran, when, and for a run that did not complete, why.
double draw_heading(SvgCanvas& canvas, const RunResults& results) {
  // The run description is added only once parameters are known. A sliced run also names its
  // replicate range.
  const auto& p = results.parameters_in_force();
  std::string line = "random seed " + std::to_string(results.seed());
  if (p) line += "; " + run_description(*p);
  if (const auto& slice = results.slice())
    line += "; this slice: replicates " + std::to_string((*slice)[0]) + " to " +
            std::to_string((*slice)[1]);
  // The completion flag and the stop paragraph let the heading explain why an incomplete run
  // stopped.
  return draw_run_heading(canvas, results.started(), line, results.end() == RunEnd::completed,
                          results.stop_paragraph());
}

}  // namespace

// y is the running height of the figure. Each panel drawer returns its own height, which is added
// along with kPanelGap, and the final y sizes the document.
std::string results_svg(const RunResults& results) {
  SvgCanvas canvas(kFigureWidth);
  double y = draw_heading(canvas, results) + kPanelGap;
  const auto& p = results.parameters_in_force();
  // With no parameters or no replicate there is nothing to plot, and the figure has only its
  // heading.
  if (!p || results.replicates().empty()) {
    return figure_without_estimates(canvas, y);
  }
  const std::string mode = run_mode(*p);
  if (mode == "accuracy_check") {
    // The coverage panel needs the accuracy results recorded at the end of the checks. The
    // interval panel is drawn from the replicates alone.
    if (results.accuracy()) y += draw_coverage_panel(canvas, results, *p, y) + kPanelGap;
    y += draw_interval_panel(canvas, results, *p, y) + kPanelGap;
  } else {
    y += draw_estimates_panel(canvas, results, *p, y) + kPanelGap;
    if (results.convergence()) y += draw_maxima_panel(canvas, results, y) + kPanelGap;
  }
  // The clone panel and the distribution comparison follow whichever mode's panels were drawn,
  // each only when the run produced it.
  if (clone_distribution_fitted(*p)) y += draw_clone_panel(canvas, results, *p, y) + kPanelGap;
  if (results.distribution_comparison())
    y += draw_distributions_panel(canvas, results, *p, y) + kPanelGap;
  return canvas.document(y, "Quorandelith results");
}

}  // namespace qdl
