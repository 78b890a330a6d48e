// The heading of a results figure, shared by every kind of run: the title
// naming the program and the run's start, a line saying what ran, and for a
// run that did not complete a box with the report's last lines.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "results/svg_canvas.h"

namespace qdl {

// The width of a results figure, and the gap between its panels, in pixels.
inline constexpr double kFigureWidth = 960.0;
inline constexpr double kPanelGap = 16.0;

// What the heading's line says of the MOI: "MOI not known", "MOI known in
// some samples" or "MOI known".
const char* moi_description(const AnalysisParameters& p);

// Draws the heading; returns where the first panel may start.
double draw_run_heading(SvgCanvas& canvas, const std::string& started, const std::string& line,
                        bool completed, const std::vector<std::string>& stop_paragraph);

// The whole figure of a run that ended before a replicate was reported:
// the heading already drawn above `y`, then a line saying so.
std::string figure_without_estimates(SvgCanvas& canvas, double y);

}  // namespace qdl
