// The panels of the results figure: estimates, clone distribution,
// coverage, intervals against the truth, and the spread of the maxima.
#include "results/svg_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/distribution_names.h"

namespace qdl {
namespace {

constexpr double kPlotHeight = 280.0;
constexpr double kPlotTopOffset = 64.0;  // title and legend above the plot
constexpr double kBelowPlot = 66.0;      // tick labels and axis title below it
constexpr const char* kEstimateColour = "#1f4e9a";
constexpr const char* kDirectColour = "#d9730d";
constexpr const char* kMissColour = "#c62828";
constexpr const char* kBarColour = "#8fb3d9";
constexpr std::size_t kMostIntervalsShown = 200;  // side by side in one column
constexpr std::size_t kMostDotsShown = 500;       // keeps the file small for long checks

std::vector<Haplotype> model_haplotypes(const ReplicateResult& r) {
  std::vector<Haplotype> list;
  for (const Haplotype& h : kHaplotypes)
    if (entry(r.haplotype_allowed, h) == 'y') list.push_back(h);
  return list;
}

// "wt mut mut": the form at each codon analysed.
std::string forms_label(const Haplotype& h, int data_type) {
  const int forms[] = {h.i, h.j, h.k};
  const int codons = std::min(data_type, 3);
  std::string text;
  for (int c = 0; c < codons; ++c) {
    if (c > 0) text += ' ';
    text += forms[c] == 1 ? "mut" : "wt";
  }
  return text;
}

double plot_right(const SvgCanvas& canvas) {
  return canvas.width() - kPlotRightMargin;
}

double slot_centre(const SvgCanvas& canvas, std::size_t slot, std::size_t slots) {
  const double width = (plot_right(canvas) - kPlotLeft) / static_cast<double>(slots);
  return kPlotLeft + (static_cast<double>(slot) + 0.5) * width;
}

double slot_width(const SvgCanvas& canvas, std::size_t slots) {
  return (plot_right(canvas) - kPlotLeft) / static_cast<double>(slots);
}

void whisker(SvgCanvas& canvas, double x, double y1, double y2, const char* colour, double width,
             double cap) {
  canvas.line(x, y1, x, y2, colour, width);
  if (cap > 0.0) {
    canvas.line(x - cap, y1, x + cap, y1, colour, width);
    canvas.line(x - cap, y2, x + cap, y2, colour, width);
  }
}

// A round upper end for a frequency axis holding `highest`, at most 1.
double frequency_ceiling(double highest) {
  if (!(highest > 0.0)) return 1.0;
  // The axis ticks by the step of its own range: settle on an end that is
  // a whole number of those steps.
  double ceiling = highest;
  for (int round = 0; round < 3; ++round) {
    const double step = nice_step(0.0, ceiling, 5);
    ceiling = step * std::ceil(highest / step - 1e-9);
  }
  return std::min(1.0, ceiling);
}

void draw_title(SvgCanvas& canvas, double top, const std::string& title) {
  canvas.text(kPlotLeft - 70.0, top + 22.0, title, kTitleFont, "start", "#111111", true);
}

// Below the plot, each haplotype as the report writes it and its forms.
// With the side file of marker names, the forms are the haplotype's
// mutations by name, in a smaller type to fit the slot.
void draw_haplotype_labels(SvgCanvas& canvas, const std::vector<Haplotype>& haplotypes,
                           const RunResults& results, int data_type, double bottom) {
  const auto& labels = results.labels();
  for (std::size_t s = 0; s < haplotypes.size(); ++s) {
    const Haplotype& h = haplotypes[s];
    const double x = slot_centre(canvas, s, haplotypes.size());
    canvas.text(x, bottom + 20.0, haplotype_label(h), kTickFont);
    if (labels) {
      canvas.text(x, bottom + 37.0, haplotype_markers(*labels, data_type, h), kTickFont - 2.0,
                  "middle", "#555555");
    } else {
      canvas.text(x, bottom + 37.0, forms_label(h, data_type), kTickFont, "middle", "#555555");
    }
  }
  canvas.text(kPlotLeft - 8.0, bottom + 20.0, "haplotype", kTickFont, "end", "#555555");
  canvas.text(kPlotLeft - 8.0, bottom + 37.0, labels ? "mutations" : "wt/mut", kTickFont, "end",
              "#555555");
}

// `value` with `decimals` digits after the point.
std::string decimal(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string shortest(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

double draw_estimates_panel(SvgCanvas& canvas, const RunResults& results,
                            const AnalysisParameters& params, double top) {
  const auto& replicates = results.replicates();
  const auto haplotypes = model_haplotypes(replicates.front());
  const auto& data = results.field_data();
  const bool several = replicates.size() > 1;
  const std::size_t shown = std::min(replicates.size(), kMostDotsShown);

  double highest = 0.0;
  for (std::size_t n = 0; n < shown; ++n)
    for (const Haplotype& h : haplotypes) {
      const ReplicateResult& r = replicates[n];
      const LimitTriple& ci = entry(r.haplotype_CI, h);
      highest = std::max(highest, r.has_limits ? ci[kUpper] : ci[kBest]);
    }
  bool direct_counts = false;
  if (data)
    for (const Haplotype& h : haplotypes)
      if (const auto d = direct_haplotype_estimate(*data, params.data_type, h)) {
        highest = std::max(highest, d->upper);
        direct_counts = true;
      }
  std::string title = "Haplotype frequencies: maximum-likelihood estimates with 95% limits";
  if (several) {
    title = "Haplotype frequencies estimated from " + std::to_string(replicates.size()) +
            " random starts (one dot each";
    title += shown < replicates.size() ? ", the first " + std::to_string(shown) + ")" : ")";
  }
  draw_title(canvas, top, title);
  const double legend_y = top + 46.0;
  canvas.circle(kPlotLeft + 6.0, legend_y - 5.0, 5.0, kEstimateColour, kEstimateColour, 1.0);
  canvas.text(
      kPlotLeft + 18.0, legend_y,
      several ? "maximum-likelihood estimate" : "maximum-likelihood estimate, whiskers 95% limits",
      kTickFont, "start");
  if (direct_counts) {
    canvas.circle(kPlotLeft + 406.0, legend_y - 5.0, 5.0, "#ffffff", kDirectColour, 2.0);
    canvas.text(kPlotLeft + 418.0, legend_y, "direct count in unambiguous samples, 95% limits",
                kTickFont, "start");
  } else if (data) {
    canvas.text(kPlotLeft + 406.0, legend_y, "no sample could be counted directly", kTickFont,
                "start");
  }

  const ValueAxis axis{0.0, frequency_ceiling(highest), top + kPlotTopOffset + kPlotHeight,
                       top + kPlotTopOffset};
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "frequency");
  for (std::size_t s = 0; s < haplotypes.size(); ++s) {
    const Haplotype& h = haplotypes[s];
    const double x = slot_centre(canvas, s, haplotypes.size());
    for (std::size_t n = 0; n < shown; ++n) {
      const ReplicateResult& r = replicates[n];
      const LimitTriple& ci = entry(r.haplotype_CI, h);
      // Several replicates spread over the left part of the slot.
      const double offset =
          several ? -26.0 + 20.0 * static_cast<double>(n) / static_cast<double>(shown) : -11.0;
      if (r.has_limits)
        whisker(canvas, x + offset, axis.pixel(ci[kLower]), axis.pixel(ci[kUpper]), kEstimateColour,
                2.0, several ? 0.0 : 5.0);
      canvas.circle(x + offset, axis.pixel(ci[kBest]), several ? 3.0 : 5.5, kEstimateColour,
                    kEstimateColour, 1.0);
    }
    if (!data) continue;
    if (const auto d = direct_haplotype_estimate(*data, params.data_type, h)) {
      whisker(canvas, x + 11.0, axis.pixel(d->lower), axis.pixel(d->upper), kDirectColour, 1.5,
              4.0);
      canvas.circle(x + 11.0, axis.pixel(d->estimate), 5.5, "#ffffff", kDirectColour, 2.0);
    }
  }
  draw_haplotype_labels(canvas, haplotypes, results, params.data_type, axis.bottom);
  return kPlotTopOffset + kPlotHeight + kBelowPlot;
}

double draw_clone_panel(SvgCanvas& canvas, const RunResults& results,
                        const AnalysisParameters& params, double top) {
  const ReplicateResult& r = results.replicates().back();
  const int max_clones = params.max_clones;
  // Without an upper limit of NB_mean there is no range to draw.
  const bool ranges = r.has_clone_freq_CI && r.NB_mean_upper_found;
  double highest = 0.0;
  for (int j = 1; j <= max_clones; ++j) {
    highest = std::max(highest, r.fitted_clone_freq[index_of(j)]);
    if (ranges)
      highest = std::max(
          {highest, r.clone_freq_CI[index_of(j)][kLower], r.clone_freq_CI[index_of(j)][kUpper]});
  }
  std::string title = "Clones per infected host: the fitted distribution";
  if (results.replicates().size() > 1) title += " of replicate " + std::to_string(r.number);
  draw_title(canvas, top, title);
  std::string summary = "mean of the distribution (NB_mean) " + decimal(r.NB_mean_CI[kBest], 4);
  if (r.has_limits)
    summary += " (95% limits " + decimal(r.NB_mean_CI[kLower], 4) + " to " +
               (r.NB_mean_upper_found ? decimal(r.NB_mean_CI[kUpper], 4)
                                      : "above " + decimal(r.NB_mean_CI[kUpper], 0)) +
               ")";
  summary += "; mean clones per infected host " + decimal(r.conditional_mean_CI[kBest], 4);
  if (r.has_clone_freq_CI)
    summary += " (" + decimal(r.conditional_mean_CI[kLower], 4) + " to " +
               decimal(r.conditional_mean_CI[kUpper], 4) + ")";
  canvas.text(kPlotLeft - 70.0, top + 46.0, summary, kTickFont, "start");

  const ValueAxis axis{0.0, frequency_ceiling(highest), top + kPlotTopOffset + kPlotHeight,
                       top + kPlotTopOffset};
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "frequency");
  const auto slots = static_cast<std::size_t>(max_clones);
  const double bar = std::min(60.0, slot_width(canvas, slots) * 0.6);
  for (int j = 1; j <= max_clones; ++j) {
    const double x = slot_centre(canvas, static_cast<std::size_t>(j - 1), slots);
    const double y = axis.pixel(r.fitted_clone_freq[index_of(j)]);
    canvas.rect(x - bar / 2.0, y, bar, axis.bottom - y, kBarColour, "#4a78a8");
    if (ranges) {
      const double a = r.clone_freq_CI[index_of(j)][kLower];
      const double b = r.clone_freq_CI[index_of(j)][kUpper];
      whisker(canvas, x, axis.pixel(std::min(a, b)), axis.pixel(std::max(a, b)), "#222222", 1.5,
              5.0);
    }
    canvas.text(x, axis.bottom + 20.0, std::to_string(j), kTickFont);
  }
  std::string x_title = "number of clones";
  if (ranges) x_title += " (whiskers: the distribution at the two 95% limits of NB_mean)";
  canvas.text((kPlotLeft + plot_right(canvas)) / 2.0, axis.bottom + 44.0, x_title, kLabelFont);
  return kPlotTopOffset + kPlotHeight + kBelowPlot;
}

double draw_distributions_panel(SvgCanvas& canvas, const RunResults& results,
                                const AnalysisParameters& params, double top) {
  const DistributionComparison& c = *results.distribution_comparison();
  const char* colours[kComparedDistributions] = {"#8fb3d9", "#f2b36b", "#9ccc8a"};
  const char* edges[kComparedDistributions] = {"#4a78a8", "#b5701d", "#4c8a3a"};
  const int max_clones = params.max_clones;
  double highest = 0.0;
  for (const FittedDistribution& f : c.fits)
    for (int j = 1; j <= max_clones; ++j) highest = std::max(highest, f.clone_freq[index_of(j)]);
  draw_title(canvas, top,
             "Clones per infected host under each distribution compared, with Akaike weights");
  double legend_x = kPlotLeft;
  for (int m = 0; m < kComparedDistributions; ++m) {
    const FittedDistribution& f = c.fits[index_of(m)];
    canvas.rect(legend_x, top + 34.0, 14.0, 14.0, colours[m], edges[m]);
    const std::string label = std::string(distribution_names(f.distribution_type).legend) + " " +
                              decimal(f.akaike_weight, 3) + (m == c.supported ? ", supported" : "");
    canvas.text(legend_x + 20.0, top + 46.0, label, kTickFont, "start");
    legend_x += 50.0 + 6.5 * static_cast<double>(label.size());
  }
  const ValueAxis axis{0.0, frequency_ceiling(highest), top + kPlotTopOffset + kPlotHeight,
                       top + kPlotTopOffset};
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "frequency");
  const auto slots = static_cast<std::size_t>(max_clones);
  const double group = std::min(72.0, slot_width(canvas, slots) * 0.75);
  const double bar = group / kComparedDistributions;
  for (int j = 1; j <= max_clones; ++j) {
    const double x = slot_centre(canvas, static_cast<std::size_t>(j - 1), slots);
    for (int m = 0; m < kComparedDistributions; ++m) {
      const double y = axis.pixel(c.fits[index_of(m)].clone_freq[index_of(j)]);
      canvas.rect(x - group / 2.0 + bar * m, y, bar, axis.bottom - y, colours[m], edges[m]);
    }
    canvas.text(x, axis.bottom + 20.0, std::to_string(j), kTickFont);
  }
  canvas.text((kPlotLeft + plot_right(canvas)) / 2.0, axis.bottom + 44.0, "number of clones",
              kLabelFont);
  return kPlotTopOffset + kPlotHeight + kBelowPlot;
}

double draw_coverage_panel(SvgCanvas& canvas, const RunResults& results,
                           const AnalysisParameters& params, double top) {
  const SelfCheckRecords& c = *results.accuracy();
  const auto haplotypes = model_haplotypes(results.replicates().front());
  draw_title(canvas, top,
             "Coverage: share of " + std::to_string(params.required_reps) +
                 " simulated data sets whose 95% interval holds the true frequency");
  canvas.line(kPlotLeft, top + 41.0, kPlotLeft + 30.0, top + 41.0, kMissColour, 2.0, "6 4");
  canvas.text(kPlotLeft + 38.0, top + 46.0, "95%, the coverage a correct interval has", kTickFont,
              "start");
  const ValueAxis axis{0.0, 1.0, top + kPlotTopOffset + kPlotHeight, top + kPlotTopOffset};
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "coverage");
  canvas.line(kPlotLeft, axis.pixel(0.95), plot_right(canvas), axis.pixel(0.95), kMissColour, 2.0,
              "6 4");
  for (std::size_t s = 0; s < haplotypes.size(); ++s) {
    const Haplotype& h = haplotypes[s];
    const double x = slot_centre(canvas, s, haplotypes.size());
    const double coverage = entry(c.CI_coverage, h);
    canvas.circle(x, axis.pixel(coverage), 6.0, kEstimateColour, kEstimateColour, 1.0);
    // On a white patch, so that the 95% line does not run through it.
    canvas.rect(x + 10.0, axis.pixel(coverage) - 8.0, 42.0, 16.0, "#ffffff", "none");
    canvas.text(x + 12.0, axis.pixel(coverage) + 4.5, decimal(coverage, 3), kTickFont, "start");
  }
  draw_haplotype_labels(canvas, haplotypes, results, params.data_type, axis.bottom);
  return kPlotTopOffset + kPlotHeight + kBelowPlot;
}

double draw_interval_panel(SvgCanvas& canvas, const RunResults& results,
                           const AnalysisParameters& params, double top) {
  const auto& replicates = results.replicates();
  const auto haplotypes = model_haplotypes(replicates.front());
  const std::size_t shown = std::min(replicates.size(), kMostIntervalsShown);
  double widest = 0.0;
  for (std::size_t n = 0; n < shown; ++n)
    for (const Haplotype& h : haplotypes) {
      const ReplicateResult& r = replicates[n];
      const LimitTriple& ci = entry(r.haplotype_CI, h);
      const double truth = entry(r.true_freq, h);
      widest = std::max({widest, std::fabs(ci[kLower] - truth), std::fabs(ci[kUpper] - truth)});
    }
  std::string title = "Each replicate's estimate and 95% interval less the true frequency";
  if (shown < replicates.size()) title += " (first " + std::to_string(shown) + " replicates)";
  draw_title(canvas, top, title);
  canvas.line(kPlotLeft, top + 41.0, kPlotLeft + 14.0, top + 41.0, kEstimateColour, 2.0);
  canvas.text(kPlotLeft + 20.0, top + 46.0, "holds the true frequency", kTickFont, "start");
  canvas.line(kPlotLeft + 210.0, top + 41.0, kPlotLeft + 224.0, top + 41.0, kMissColour, 2.0);
  canvas.text(kPlotLeft + 230.0, top + 46.0, "misses it", kTickFont, "start");

  const double reach = widest > 0.0 ? frequency_ceiling(widest) : 0.1;
  const ValueAxis axis{-reach, reach, top + kPlotTopOffset + kPlotHeight, top + kPlotTopOffset};
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "estimate - true frequency");
  canvas.line(kPlotLeft, axis.pixel(0.0), plot_right(canvas), axis.pixel(0.0), "#444444", 1.0);
  const double spread = slot_width(canvas, haplotypes.size()) * 0.8;
  for (std::size_t s = 0; s < haplotypes.size(); ++s) {
    const Haplotype& h = haplotypes[s];
    const double centre = slot_centre(canvas, s, haplotypes.size());
    for (std::size_t n = 0; n < shown; ++n) {
      const ReplicateResult& r = replicates[n];
      const LimitTriple& ci = entry(r.haplotype_CI, h);
      const double truth = entry(r.true_freq, h);
      const bool inside = ci[kLower] <= truth && truth <= ci[kUpper];
      const double x = centre - spread / 2.0 +
                       spread * (static_cast<double>(n) + 0.5) / static_cast<double>(shown);
      const char* colour = inside ? kEstimateColour : kMissColour;
      whisker(canvas, x, axis.pixel(ci[kLower] - truth), axis.pixel(ci[kUpper] - truth), colour,
              1.0, 0.0);
      canvas.circle(x, axis.pixel(ci[kBest] - truth), 1.8, colour, colour, 0.5);
    }
  }
  draw_haplotype_labels(canvas, haplotypes, results, params.data_type, axis.bottom);
  return kPlotTopOffset + kPlotHeight + kBelowPlot;
}

double draw_maxima_panel(SvgCanvas& canvas, const RunResults& results, double top) {
  const SelfCheckRecords& c = *results.convergence();
  const auto& replicates = results.replicates();
  const double largest = c.LnL_range[0];
  const double spread = c.LnL_range[0] - c.LnL_range[1];
  const std::size_t shown = std::min(replicates.size(), kMostDotsShown);
  std::string title = "Maximum log-likelihood of each random start, less the largest";
  if (shown < replicates.size()) title += " (the first " + std::to_string(shown) + ")";
  draw_title(canvas, top, title);
  canvas.text(kPlotLeft - 70.0, top + 46.0,
              "largest " + decimal(c.LnL_range[0], 6) + ", lowest " + decimal(c.LnL_range[1], 6) +
                  ", spread " + shortest(spread) +
                  (spread == 0.0 ? ": every start reached the same maximum" : ""),
              kTickFont, "start");
  // With no spread at all (or none that is finite) the axis keeps a unit
  // range below 0.
  const double low = spread > 0.0 && std::isfinite(spread) ? -spread : -1.0;
  const ValueAxis axis{low - 0.05 * std::fabs(low), 0.0, top + kPlotTopOffset + kPlotHeight,
                       top + kPlotTopOffset};
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "log-likelihood - largest");
  const double count = static_cast<double>(shown);
  const auto x_of = [&](double replicate) {
    return kPlotLeft + 20.0 +
           (plot_right(canvas) - kPlotLeft - 40.0) * (replicate - 1.0) / std::max(1.0, count - 1.0);
  };
  // Replicate 1, then round numbers.
  const double step = std::max(1.0, nice_step(1.0, std::max(2.0, count), 8));
  canvas.text(x_of(1.0), axis.bottom + 20.0, "1", kTickFont);
  for (double tick = step; tick <= count + 1e-9; tick += step) {
    if (tick > 1.0 + step / 2.0)
      canvas.text(x_of(tick), axis.bottom + 20.0, decimal(tick, 0), kTickFont);
  }
  for (std::size_t n = 0; n < shown; ++n)
    canvas.circle(x_of(static_cast<double>(n + 1)), axis.pixel(replicates[n].best_LnL - largest),
                  4.0, kEstimateColour, kEstimateColour, 1.0);
  canvas.text((kPlotLeft + plot_right(canvas)) / 2.0, axis.bottom + 44.0, "replicate", kLabelFont);
  return kPlotTopOffset + kPlotHeight + kBelowPlot;
}

}  // namespace qdl
