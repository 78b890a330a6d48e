// The panels of the results figure. Each draws below `top` and returns the
// height it took; its texts wrap or turn so that none meets another.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "results/run_results.h"
#include "results/svg_canvas.h"

namespace qdl {

// Left and right edges of every panel's plot area, in pixels.
constexpr double kPlotLeft = 100.0;
constexpr double kPlotRightMargin = 30.0;

// Haplotype estimates of every replicate (with their 95% limits when they
// were searched) and the direct-count estimate beside each as an open
// marker with its limits.
double draw_estimates_panel(SvgCanvas& canvas, const RunResults& results,
                            const AnalysisParameters& params, double top);

// `value` with `decimals` digits after the point, as the figure's texts
// write numbers.
std::string fixed_decimal(double value, int decimals);

// A distribution of clones per infected host drawn as bars: `fitted` and
// each entry of `ranges` run n = 0..max_clones, entry 0 unused; `ranges`
// (the lowest and highest share of each n), when not empty, as whiskers.
struct CloneBars {
  std::string title;
  std::string summary;  // the line below the title
  std::vector<double> fitted;
  std::vector<std::array<double, 2>> ranges;
  std::string x_title;
};
double draw_clone_bars(SvgCanvas& canvas, const CloneBars& bars, double top);

// Estimates with their 95% limits side by side, each slot labelled by its
// lines; a limit that is absent is not drawn, and the legend says so.
struct LabelledInterval {
  std::vector<std::string> label;
  double estimate;
  std::optional<double> lower;
  std::optional<double> upper;
};
double draw_labelled_intervals(SvgCanvas& canvas, const std::string& title,
                               const std::vector<LabelledInterval>& slots,
                               const std::string& axis_title, double top);

// The fitted distribution of clones per infected host of the last
// replicate as bars, with its values at the limits of NB_mean.
double draw_clone_panel(SvgCanvas& canvas, const RunResults& results,
                        const AnalysisParameters& params, double top);

// The comparison of distributions: the three fitted distributions of clones
// per infected host side by side, with their Akaike weights.
double draw_distributions_panel(SvgCanvas& canvas, const RunResults& results,
                                const AnalysisParameters& params, double top);

// Accuracy check: the coverage of each haplotype against the 95% line.
double draw_coverage_panel(SvgCanvas& canvas, const RunResults& results,
                           const AnalysisParameters& params, double top);

// Accuracy check: every replicate's interval and estimate less the true
// frequency, in order of the estimate's error, the intervals drawn as bands
// (those that miss the truth in red) so that a thousand stay readable.
double draw_interval_panel(SvgCanvas& canvas, const RunResults& results,
                           const AnalysisParameters& params, double top);

// Convergence check: the maximum log-likelihood of every replicate less the
// largest.
double draw_maxima_panel(SvgCanvas& canvas, const RunResults& results, double top);

}  // namespace qdl
