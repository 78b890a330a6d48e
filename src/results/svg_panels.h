// The panels of the results figure. Each draws below `top` and returns the
// height it took; its texts wrap or turn so that none meets another.
#pragma once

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
