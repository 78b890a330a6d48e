// QDLresults.svg: the heading of the figure and the choice and order of its
// panels.
#include "results/results_svg.h"

#include <string>
#include <vector>

#include "core/version.h"
#include "results/svg_canvas.h"
#include "results/svg_panels.h"

namespace qdl {
namespace {

constexpr double kFigureWidth = 960.0;
constexpr double kPanelGap = 16.0;
// A stop paragraph longer than this is cut: the report holds it whole.
constexpr std::size_t kLongestShownLine = 300;

std::string shortened(const std::string& line) {
  if (line.size() <= kLongestShownLine) return line;
  return line.substr(0, kLongestShownLine - 3) + "...";
}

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
  if (p.clonality_known == 'n') {
    text += "; MOI not known";
  } else if (p.clonality_known == kMoiPartlyKnown) {
    text += "; MOI known in some samples";
  } else {
    text += "; MOI known";
  }
  return text;
}

// The heading: what ran, when, and for a run that did not complete, why.
double draw_heading(SvgCanvas& canvas, const RunResults& results) {
  const double room = canvas.width() - 60.0;
  const double title_size = kTitleFont + 2.0;
  const double title_y = 12.0 + kTextAscent * title_size;
  const double title_height = canvas.paragraph(
      30.0, title_y,
      std::string("Quorandelith ") + kVersion + ": results of the run started " + results.started(),
      title_size, room, "#111111", true);
  const auto& p = results.parameters_in_force();
  std::string line = "random seed " + std::to_string(results.seed());
  if (p) line += "; " + run_description(*p);
  if (const auto& slice = results.slice())
    line += "; this slice: replicates " + std::to_string((*slice)[0]) + " to " +
            std::to_string((*slice)[1]);
  const double line_y = title_y + title_height - kLineSpacing * title_size +
                        kTextDescent * title_size + 4.0 + kTextAscent * kLabelFont;
  double y = line_y + canvas.paragraph(30.0, line_y, line, kLabelFont, room, "#333333") -
             kTextAscent * kLabelFont;
  if (results.end() == RunEnd::completed) return y;

  // The box's texts are wrapped to its inside, 12 pixels from each side.
  const double inside = room - 24.0;
  const double stop_size = kTickFont + 1.0;
  const std::string opening =
      "The run did not complete; the results below are only those reported before it "
      "stopped. The report's last lines:";
  std::vector<std::string> lines;
  for (const std::string& text : wrap_text(opening, stop_size, inside, true)) lines.push_back(text);
  const std::size_t bold_lines = lines.size();
  for (const std::string& paragraph : results.stop_paragraph())
    for (const std::string& text : wrap_text(shortened(paragraph), kTickFont, inside))
      lines.push_back(text);
  const double line_height = kLineSpacing * stop_size;
  const double box = 16.0 + line_height * static_cast<double>(lines.size());
  canvas.rect(30.0, y, canvas.width() - 60.0, box, "#fdecea", "#c62828");
  double stop_y = y + 8.0 + kTextAscent * stop_size;
  for (std::size_t n = 0; n < lines.size(); ++n, stop_y += line_height) {
    const bool bold = n < bold_lines;
    canvas.text(42.0, stop_y, lines[n], bold ? stop_size : kTickFont, "start", "#8e0000", bold);
  }
  return y + box + 8.0;
}

}  // namespace

std::string results_svg(const RunResults& results) {
  SvgCanvas canvas(kFigureWidth);
  double y = draw_heading(canvas, results) + kPanelGap;
  const auto& p = results.parameters_in_force();
  if (!p || results.replicates().empty()) {
    canvas.text(30.0, y + 20.0, "No estimates: the run ended before a replicate was reported.",
                kLabelFont, "start");
    return canvas.document(y + 50.0, "Quorandelith results");
  }
  const std::string mode = run_mode(*p);
  if (mode == "accuracy_check") {
    if (results.accuracy()) y += draw_coverage_panel(canvas, results, *p, y) + kPanelGap;
    y += draw_interval_panel(canvas, results, *p, y) + kPanelGap;
  } else {
    y += draw_estimates_panel(canvas, results, *p, y) + kPanelGap;
    if (results.convergence()) y += draw_maxima_panel(canvas, results, y) + kPanelGap;
  }
  if (clone_distribution_fitted(*p)) y += draw_clone_panel(canvas, results, *p, y) + kPanelGap;
  if (results.distribution_comparison())
    y += draw_distributions_panel(canvas, results, *p, y) + kPanelGap;
  return canvas.document(y, "Quorandelith results");
}

}  // namespace qdl
