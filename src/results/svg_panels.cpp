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

// Height in pixels of every panel's plot area; plot_axis uses it.
constexpr double kPlotHeight = 280.0;
constexpr const char* kEstimateColour = "#1f4e9a";
constexpr const char* kDirectColour = "#d9730d";
constexpr const char* kMissColour = "#c62828";
constexpr const char* kBarColour = "#8fb3d9";
// Caps the dots drawn by the estimates and maxima panels; their titles then say that only the
// first 500 are shown.
constexpr std::size_t kMostDotsShown = 500;  // keeps the file small for long checks

// Keeps the haplotypes of kHaplotypes that the replicate marks 'y' in haplotype_allowed, in
// kHaplotypes order. The panels call it on the first replicate, so that replicate fixes the number
// and order of their slots.
std::vector<Haplotype> model_haplotypes(const ReplicateResult& r) {
  std::vector<Haplotype> list;
  for (const Haplotype& h : kHaplotypes)
    if (entry(r.haplotype_allowed, h) == 'y') list.push_back(h);
  return list;
}

// "wt mut mut": the form at each codon analysed.
std::string forms_label(const Haplotype& h, int data_type) {
  const int forms[] = {h.i, h.j, h.k};
  // At most three codons are written, fewer when data_type is below 3: with data_type 2, i = 1 and
  // j = 0 give "mut wt", and a data_type of 0 or less gives an empty string.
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

// Divides the plot's width into equal slots and returns the middle of one. On a 960-pixel canvas
// the plot runs from 100 to 930; with 4 slots each is 207.5 wide, and slot 0 is centred at 203.75.
double slot_centre(const SvgCanvas& canvas, std::size_t slot, std::size_t slots) {
  const double width = (plot_right(canvas) - kPlotLeft) / static_cast<double>(slots);
  return kPlotLeft + (static_cast<double>(slot) + 0.5) * width;
}

double slot_width(const SvgCanvas& canvas, std::size_t slots) {
  return (plot_right(canvas) - kPlotLeft) / static_cast<double>(slots);
}

// Draws a vertical stroke from y1 to y2. When cap is positive, it also draws a horizontal bar
// reaching cap to each side at both ends; a cap of 0 leaves the stroke bare.
void whisker(SvgCanvas& canvas, double x, double y1, double y2, const char* colour, double width,
             double cap) {
  canvas.line(x, y1, x, y2, colour, width);
  if (cap > 0.0) {
    canvas.line(x - cap, y1, x + cap, y1, colour, width);
    canvas.line(x - cap, y2, x + cap, y2, colour, width);
  }
}

// Texts above the plot run from the title's left edge to the canvas's
// right margin.
constexpr double kTextLeft = kPlotLeft - 70.0;

// With kTextLeft at 30 this is the canvas width less 60, for example 900 on a 960-pixel canvas.
double text_room(const SvgCanvas& canvas) {
  return canvas.width() - kTextLeft - kPlotRightMargin;
}

// The panel's title, wrapped; returns where the next block may start.
double draw_title(SvgCanvas& canvas, double top, const std::string& title) {
  // The first baseline sits 8 pixels below top plus the font's ascent. The return value takes the
  // ascent back off and adds a 4-pixel gap under the wrapped block.
  const double first = top + 8.0 + kTextAscent * kTitleFont;
  return first +
         canvas.paragraph(kTextLeft, first, title, kTitleFont, text_room(canvas), "#111111", true) -
         kTextAscent * kTitleFont + 4.0;
}

// A line of small text below `top`, wrapped; returns where the next block
// may start.
double draw_note(SvgCanvas& canvas, double top, const std::string& note) {
  // Same layout as draw_title, but without the 8-pixel gap above and in the smaller tick font.
  const double first = top + kTextAscent * kTickFont;
  return first + canvas.paragraph(kTextLeft, first, note, kTickFont, text_room(canvas)) -
         kTextAscent * kTickFont + 4.0;
}

// The keys of a legend, left to right from `left`, onto a new line when
// the next would pass the right margin.
class LegendFlow {
 public:
  LegendFlow(SvgCanvas& canvas, double left, double top)
      : canvas_(canvas), left_(left), x_(left), baseline_(top + kTextAscent * kTickFont) {}

  // Writes `text` after a key `key_width` wide and returns where the key
  // goes: its left edge, and the middle of the text's height.
  SvgPoint add(double key_width, const std::string& text) {
    const double width = key_width + kKeyGap + text_width(text, kTickFont);
    // Wraps only when something is already on the line, so a key wider than the whole line stays
    // where it starts and runs past the margin.
    if (x_ > left_ && x_ + width > canvas_.width() - kPlotRightMargin) {
      x_ = left_;
      baseline_ += kLineSpacing * kTickFont;
    }
    canvas_.text(x_ + key_width + kKeyGap, baseline_, text, kTickFont, "start");
    // Places the key 0.35 of the font size above the baseline, roughly the middle of the text's
    // height, so markers line up with their text.
    const SvgPoint key{x_, baseline_ - 0.35 * kTickFont};
    // The next key starts kItemGap pixels after this one's text.
    x_ += width + kItemGap;
    return key;
  }

  // Where the next block may start.
  double bottom() const { return baseline_ + kTextDescent * kTickFont + 4.0; }

 private:
  static constexpr double kKeyGap = 6.0;
  static constexpr double kItemGap = 24.0;
  SvgCanvas& canvas_;
  double left_;
  double x_;
  double baseline_;
};

// A centred title below a horizontal axis, wrapped to the plot's width;
// returns the height taken.
double draw_axis_title(SvgCanvas& canvas, double top, const std::string& title) {
  const double room = plot_right(canvas) - kPlotLeft;
  // Each wrapped line is centred on the plot's middle, with baselines one line spacing apart; the
  // height returned adds 8 pixels to the lines' total spacing.
  const auto lines = wrap_text(title, kLabelFont, room);
  const double centre = (kPlotLeft + plot_right(canvas)) / 2.0;
  for (std::size_t n = 0; n < lines.size(); ++n)
    canvas.text(
        centre,
        top + 4.0 + kTextAscent * kLabelFont + static_cast<double>(n) * kLineSpacing * kLabelFont,
        lines[n], kLabelFont);
  return 8.0 + static_cast<double>(lines.size()) * kLineSpacing * kLabelFont;
}

// Below the plot, each haplotype as the report writes it and its forms.
// With the side file of marker names, the forms are the haplotype's
// mutations by name. Returns the height taken.
double draw_haplotype_labels(SvgCanvas& canvas, const std::vector<Haplotype>& haplotypes,
                             const RunResults& results, int data_type, double bottom) {
  // When the labels side file is present, each slot's second line lists marker names from
  // haplotype_markers; otherwise it gives the wt/mut forms from forms_label.
  const auto& labels = results.labels();
  std::vector<std::vector<std::string>> texts;
  for (const Haplotype& h : haplotypes)
    texts.push_back({haplotype_label(h), labels ? haplotype_markers(*labels, data_type, h)
                                                : forms_label(h, data_type)});
  // A 6-pixel gap, then the slot labels, then the axis title starting just below whatever height
  // draw_slot_labels reports.
  double height = 6.0 + draw_slot_labels(canvas, kPlotLeft, slot_width(canvas, haplotypes.size()),
                                         texts, bottom + 6.0, kTickFont);
  height += draw_axis_title(canvas, bottom + height,
                            labels ? "haplotype, and the markers at which it carries the mutant"
                                   : "haplotype, and its form (wildtype or mutant) at each codon");
  return height;
}

// Below the plot, the numbers of clones 1 to max_clones. Returns the
// height taken.
double draw_clone_numbers(SvgCanvas& canvas, int max_clones, double bottom,
                          const std::string& title) {
  std::vector<std::vector<std::string>> texts;
  // One slot for each clone count from 1 to max_clones; 0 clones gets no slot.
  for (int j = 1; j <= max_clones; ++j) texts.push_back({std::to_string(j)});
  double height = 6.0 + draw_slot_labels(canvas, kPlotLeft,
                                         slot_width(canvas, static_cast<std::size_t>(max_clones)),
                                         texts, bottom + 6.0, kTickFont);
  return height + draw_axis_title(canvas, bottom + height, title);
}

std::string shortest(double value) {
  char text[64];
  // %g keeps at most six significant digits and drops trailing zeros: 0.00012 stays "0.00012",
  // while 1234567 becomes "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The plot's value axis from `top` down; the gap above keeps tick labels
// and values written beside the top of the plot clear of the texts above.
ValueAxis plot_axis(double lo, double hi, double top) {
  // The plot runs from 14 pixels below top down kPlotHeight pixels; with top at 100, hi sits at
  // pixel 114 and lo at 394.
  return ValueAxis{lo, hi, top + 14.0 + kPlotHeight, top + 14.0};
}

}  // namespace

std::string fixed_decimal(double value, int decimals) {
  char text[64];
  // %.*f takes the digit count from decimals, so (2.5, 3) gives "2.500" and (1234.6, 0) gives
  // "1235".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

double draw_estimates_panel(SvgCanvas& canvas, const RunResults& results,
                            const AnalysisParameters& params, double top) {
  const auto& replicates = results.replicates();
  // Expects at least one replicate; the first one decides which haplotypes get slots.
  const auto haplotypes = model_haplotypes(replicates.front());
  const auto& data = results.field_data();
  const bool several = replicates.size() > 1;
  const std::size_t shown = std::min(replicates.size(), kMostDotsShown);

  // The scale is set by each shown replicate's upper limit when limits were searched, or by its
  // best estimate otherwise. Any direct-count upper limit below can raise it further.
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
    // With 800 replicates, for example, the title ends "from 800 random starts (one dot each, the
    // first 500)".
    title += shown < replicates.size() ? ", the first " + std::to_string(shown) + ")" : ")";
  }
  const double below_title = draw_title(canvas, top, title);
  LegendFlow legend(canvas, kPlotLeft, below_title);
  const SvgPoint estimate_key =
      legend.add(12.0, several ? "maximum-likelihood estimate"
                               : "maximum-likelihood estimate, whiskers 95% limits");
  canvas.circle(estimate_key.x + 6.0, estimate_key.y, 5.0, kEstimateColour, kEstimateColour, 1.0);
  if (direct_counts) {
    const SvgPoint key = legend.add(12.0, "direct count in unambiguous samples, 95% limits");
    canvas.circle(key.x + 6.0, key.y, 5.0, "#ffffff", kDirectColour, 2.0);
  } else if (data) {
    // Field data exists but gives no haplotype a direct count; the zero key width makes this a
    // text-only legend line.
    legend.add(0.0, "no sample could be counted directly");
  }

  const ValueAxis axis = plot_axis(0.0, frequency_ceiling(highest), legend.bottom());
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
    // Without field data there is nothing to draw on the right side of the slot.
    if (!data) continue;
    if (const auto d = direct_haplotype_estimate(*data, params.data_type, h)) {
      whisker(canvas, x + 11.0, axis.pixel(d->lower), axis.pixel(d->upper), kDirectColour, 1.5,
              4.0);
      canvas.circle(x + 11.0, axis.pixel(d->estimate), 5.5, "#ffffff", kDirectColour, 2.0);
    }
  }
  // The height is the span from top to the plot's bottom, plus what the labels under the plot
  // take.
  return axis.bottom - top +
         draw_haplotype_labels(canvas, haplotypes, results, params.data_type, axis.bottom);
}

double draw_clone_bars(SvgCanvas& canvas, const CloneBars& bars, double top) {
  // Entry 0 of fitted is unused, so its last index is max_clones.
  const int max_clones = static_cast<int>(bars.fitted.size()) - 1;
  const bool ranges = !bars.ranges.empty();
  double highest = 0.0;
  // Only counts 1 to max_clones set the scale, so entry 0 never stretches the axis.
  for (int j = 1; j <= max_clones; ++j) {
    highest = std::max(highest, bars.fitted[index_of(j)]);
    if (ranges)
      highest = std::max({highest, bars.ranges[index_of(j)][0], bars.ranges[index_of(j)][1]});
  }
  const double below_title = draw_title(canvas, top, bars.title);
  const double below_summary = draw_note(canvas, below_title, bars.summary);

  const ValueAxis axis = plot_axis(0.0, frequency_ceiling(highest), below_summary);
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "frequency");
  const auto slots = static_cast<std::size_t>(max_clones);
  // Bars are 60% of a slot but never wider than 60 pixels: 10 slots on a 960-pixel canvas are 83
  // pixels wide, giving bars of 49.8.
  const double bar = std::min(60.0, slot_width(canvas, slots) * 0.6);
  for (int j = 1; j <= max_clones; ++j) {
    const double x = slot_centre(canvas, static_cast<std::size_t>(j - 1), slots);
    const double y = axis.pixel(bars.fitted[index_of(j)]);
    canvas.rect(x - bar / 2.0, y, bar, axis.bottom - y, kBarColour, "#4a78a8");
    if (ranges) {
      const double a = bars.ranges[index_of(j)][0];
      const double b = bars.ranges[index_of(j)][1];
      // The two range values may come in either order, so min and max put the whisker the right
      // way round. The cap is never wider than half the bar.
      whisker(canvas, x, axis.pixel(std::min(a, b)), axis.pixel(std::max(a, b)), "#222222", 1.5,
              std::min(5.0, bar / 2.0));
    }
  }
  return axis.bottom - top + draw_clone_numbers(canvas, max_clones, axis.bottom, bars.x_title);
}

double draw_clone_panel(SvgCanvas& canvas, const RunResults& results,
                        const AnalysisParameters& params, double top) {
  // Uses the last replicate; its number appears in the title when there are several.
  const ReplicateResult& r = results.replicates().back();
  const int max_clones = params.max_clones;
  CloneBars bars;
  // Copies entries 0 to max_clones, so fitted_clone_freq must hold at least max_clones + 1 values.
  bars.fitted.assign(r.fitted_clone_freq.begin(), r.fitted_clone_freq.begin() + max_clones + 1);
  // Without an upper limit of NB_mean there is no range to draw.
  const bool ranges = r.has_clone_freq_CI && r.NB_mean_upper_found;
  if (ranges)
    for (int j = 0; j <= max_clones; ++j)
      bars.ranges.push_back(
          {r.clone_freq_CI[index_of(j)][kLower], r.clone_freq_CI[index_of(j)][kUpper]});
  bars.title = "Clones per infected host: the fitted distribution";
  if (results.replicates().size() > 1) bars.title += " of replicate " + std::to_string(r.number);
  std::string summary =
      "mean of the distribution (NB_mean) " + fixed_decimal(r.NB_mean_CI[kBest], 4);
  // When the upper limit of NB_mean was not found, its recorded value is written to no decimals
  // after "above", as a lower bound.
  if (r.has_limits)
    summary += " (95% limits " + fixed_decimal(r.NB_mean_CI[kLower], 4) + " to " +
               (r.NB_mean_upper_found ? fixed_decimal(r.NB_mean_CI[kUpper], 4)
                                      : "above " + fixed_decimal(r.NB_mean_CI[kUpper], 0)) +
               ")";
  summary += "; mean clones per infected host " + fixed_decimal(r.conditional_mean_CI[kBest], 4);
  // The limits of the mean clones per infected host are added only when clone-frequency intervals
  // exist.
  if (r.has_clone_freq_CI)
    summary += " (" + fixed_decimal(r.conditional_mean_CI[kLower], 4) + " to " +
               fixed_decimal(r.conditional_mean_CI[kUpper], 4) + ")";
  bars.summary = summary;
  bars.x_title = "number of clones";
  if (ranges) bars.x_title += " (whiskers: the distribution at the two 95% limits of NB_mean)";
  return draw_clone_bars(canvas, bars, top);
}

double draw_labelled_intervals(SvgCanvas& canvas, const std::string& title,
                               const std::vector<LabelledInterval>& slots,
                               const std::string& axis_title, double top) {
  double highest = 0.0;
  bool some_missing = false;
  for (const LabelledInterval& s : slots) {
    // A slot with no upper limit sets the scale by its estimate alone.
    highest = std::max(highest, s.upper ? *s.upper : s.estimate);
    some_missing = some_missing || !s.lower || !s.upper;
  }
  const double below_title = draw_title(canvas, top, title);
  LegendFlow legend(canvas, kPlotLeft, below_title);
  const SvgPoint key = legend.add(12.0, "maximum-likelihood estimate, whiskers 95% limits");
  canvas.circle(key.x + 6.0, key.y, 5.0, kEstimateColour, kEstimateColour, 1.0);
  if (some_missing) legend.add(0.0, "a limit not drawn was not searched or not found");

  const ValueAxis axis = plot_axis(0.0, frequency_ceiling(highest), legend.bottom());
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "frequency");
  std::vector<std::vector<std::string>> labels;
  for (std::size_t n = 0; n < slots.size(); ++n) {
    const LabelledInterval& s = slots[n];
    const double x = slot_centre(canvas, n, slots.size());
    const double estimate = axis.pixel(s.estimate);
    // Each side is drawn from its limit to the estimate on its own, so a missing limit leaves just
    // the other half of the whisker.
    if (s.lower) whisker(canvas, x, axis.pixel(*s.lower), estimate, kEstimateColour, 2.0, 0.0);
    if (s.upper) whisker(canvas, x, estimate, axis.pixel(*s.upper), kEstimateColour, 2.0, 0.0);
    // Adds a 10-pixel-wide cap at each limit that is present.
    for (const std::optional<double>& limit : {s.lower, s.upper})
      if (limit)
        canvas.line(x - 5.0, axis.pixel(*limit), x + 5.0, axis.pixel(*limit), kEstimateColour, 2.0);
    canvas.circle(x, estimate, 5.5, kEstimateColour, kEstimateColour, 1.0);
    labels.push_back(s.label);
  }
  double height = 6.0 + draw_slot_labels(canvas, kPlotLeft, slot_width(canvas, slots.size()),
                                         labels, axis.bottom + 6.0, kTickFont);
  height += draw_axis_title(canvas, axis.bottom + height, axis_title);
  return axis.bottom - top + height;
}

double draw_distributions_panel(SvgCanvas& canvas, const RunResults& results,
                                const AnalysisParameters& params, double top) {
  const DistributionComparison& c = *results.distribution_comparison();
  // One fill and one edge colour per compared distribution, indexed the same way as c.fits.
  const char* colours[kComparedDistributions] = {"#8fb3d9", "#f2b36b", "#9ccc8a"};
  const char* edges[kComparedDistributions] = {"#4a78a8", "#b5701d", "#4c8a3a"};
  const int max_clones = params.max_clones;
  double highest = 0.0;
  // Every fit, at counts 1 to max_clones, shares a single scale, so the bars can be compared.
  for (const FittedDistribution& f : c.fits)
    for (int j = 1; j <= max_clones; ++j) highest = std::max(highest, f.clone_freq[index_of(j)]);
  const double below_title =
      draw_title(canvas, top,
                 "Clones per infected host under each distribution compared, with Akaike weights");
  LegendFlow legend(canvas, kPlotLeft, below_title);
  for (int m = 0; m < kComparedDistributions; ++m) {
    const FittedDistribution& f = c.fits[index_of(m)];
    const std::string label = std::string(distribution_names(f.distribution_type).legend) + " " +
                              fixed_decimal(f.akaike_weight, 3) +
                              (m == c.supported ? ", supported" : "");
    const SvgPoint key = legend.add(14.0, label);
    canvas.rect(key.x, key.y - 7.0, 14.0, 14.0, colours[m], edges[m]);
  }
  const ValueAxis axis = plot_axis(0.0, frequency_ceiling(highest), legend.bottom());
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "frequency");
  const auto slots = static_cast<std::size_t>(max_clones);
  // A group takes 75% of its slot, capped at 72 pixels, and is split evenly among the
  // distributions: an 83-pixel slot gives a 62.25-pixel group of three 20.75-pixel bars.
  const double group = std::min(72.0, slot_width(canvas, slots) * 0.75);
  const double bar = group / kComparedDistributions;
  for (int j = 1; j <= max_clones; ++j) {
    const double x = slot_centre(canvas, static_cast<std::size_t>(j - 1), slots);
    for (int m = 0; m < kComparedDistributions; ++m) {
      const double y = axis.pixel(c.fits[index_of(m)].clone_freq[index_of(j)]);
      // Bars go left to right in the order of c.fits, matching the legend's order.
      canvas.rect(x - group / 2.0 + bar * m, y, bar, axis.bottom - y, colours[m], edges[m]);
    }
  }
  return axis.bottom - top +
         draw_clone_numbers(canvas, max_clones, axis.bottom, "number of clones");
}

double draw_coverage_panel(SvgCanvas& canvas, const RunResults& results,
                           const AnalysisParameters& params, double top) {
  // Dereferences the accuracy records without checking, so this panel must be drawn only when they
  // exist.
  const SelfCheckRecords& c = *results.accuracy();
  const auto haplotypes = model_haplotypes(results.replicates().front());
  const double below_title =
      draw_title(canvas, top,
                 "Coverage: share of " + std::to_string(params.required_reps) +
                     " simulated data sets whose 95% interval holds the true frequency");
  LegendFlow legend(canvas, kPlotLeft, below_title);
  const SvgPoint key = legend.add(30.0, "95%, the coverage a correct interval has");
  canvas.line(key.x, key.y, key.x + 30.0, key.y, kMissColour, 2.0, "6 4");
  // Coverage is a share, so the axis always runs from 0 to 1.
  const ValueAxis axis = plot_axis(0.0, 1.0, legend.bottom());
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "coverage");
  // The dashed 95% reference line uses the same "6 4" dash as its legend key.
  canvas.line(kPlotLeft, axis.pixel(0.95), plot_right(canvas), axis.pixel(0.95), kMissColour, 2.0,
              "6 4");
  for (std::size_t s = 0; s < haplotypes.size(); ++s) {
    const Haplotype& h = haplotypes[s];
    const double x = slot_centre(canvas, s, haplotypes.size());
    const double coverage = entry(c.CI_coverage, h);
    canvas.circle(x, axis.pixel(coverage), 6.0, kEstimateColour, kEstimateColour, 1.0);
    // Beside the dot, but raised above the axis when the dot sits on it, so
    // that the value stays clear of the labels below the plot.
    const double baseline =
        std::min(axis.pixel(coverage) + 4.5, axis.bottom - kTextDescent * kTickFont - 2.0);
    const std::string value = fixed_decimal(coverage, 3);
    // On a white patch, so that the 95% line does not run through it.
    canvas.rect(x + 10.0, baseline - 12.5, text_width(value, kTickFont) + 4.0, 16.0, "#ffffff",
                "none");
    canvas.text(x + 12.0, baseline, value, kTickFont, "start");
  }
  return axis.bottom - top +
         draw_haplotype_labels(canvas, haplotypes, results, params.data_type, axis.bottom);
}

namespace {

// One replicate's interval and estimate less the true frequency.
struct Residual {
  double lower;
  double estimate;
  double upper;
  bool holds;  // the interval holds the true frequency
};

std::vector<Residual> residuals_of(const std::vector<ReplicateResult>& replicates,
                                   const Haplotype& h) {
  std::vector<Residual> list;
  for (const ReplicateResult& r : replicates) {
    const LimitTriple& ci = entry(r.haplotype_CI, h);
    const double truth = entry(r.true_freq, h);
    // An interval holds the truth when it reaches it at either end, since both comparisons include
    // equality.
    list.push_back({ci[kLower] - truth, ci[kBest] - truth, ci[kUpper] - truth,
                    ci[kLower] <= truth && truth <= ci[kUpper]});
  }
  // In order of the estimate's error, the misses gather at the two ends.
  std::stable_sort(list.begin(), list.end(),
                   [](const Residual& a, const Residual& b) { return a.estimate < b.estimate; });
  return list;
}

// The intervals of `list` side by side from `left`, `width` wide in all:
// each run of neighbours that hold (or miss) the truth as one band, so that
// a thousand intervals draw as a shape rather than a block of lines.
void draw_residual_bands(SvgCanvas& canvas, const std::vector<Residual>& list,
                         const ValueAxis& axis, double left, double width) {
  // Each interval gets a column step pixels wide; x_of gives the column's middle.
  const double step = width / static_cast<double>(list.size());
  const auto x_of = [&](std::size_t n) { return left + (static_cast<double>(n) + 0.5) * step; };
  std::size_t first = 0;
  while (first < list.size()) {
    std::size_t last = first;
    while (last + 1 < list.size() && list[last + 1].holds == list[first].holds) ++last;
    std::vector<SvgPoint> band;
    // A run is at least a pixel wide, so that a lone miss still shows.
    const double half = std::max(step / 2.0, 0.5);
    // The outline runs along the upper limits from left to right, then back along the lower limits
    // from right to left, closing the band.
    band.push_back({x_of(first) - half, axis.pixel(list[first].upper)});
    for (std::size_t n = first; n <= last; ++n)
      band.push_back({x_of(n), axis.pixel(list[n].upper)});
    band.push_back({x_of(last) + half, axis.pixel(list[last].upper)});
    band.push_back({x_of(last) + half, axis.pixel(list[last].lower)});
    // Counting down with n-- > first stops cleanly even when first is 0, where an unsigned n >=
    // first test would never end.
    for (std::size_t n = last + 1; n-- > first;)
      band.push_back({x_of(n), axis.pixel(list[n].lower)});
    band.push_back({x_of(first) - half, axis.pixel(list[first].lower)});
    canvas.polygon(band, list[first].holds ? kEstimateColour : kMissColour, 0.45);
    first = last + 1;
  }
  std::vector<SvgPoint> estimates;
  for (std::size_t n = 0; n < list.size(); ++n)
    estimates.push_back({x_of(n), axis.pixel(list[n].estimate)});
  // A single estimate gets a dot, because a polyline through one point has no length to show.
  if (estimates.size() == 1) {
    canvas.circle(estimates[0].x, estimates[0].y, 2.5, "#111111", "#111111", 0.5);
  } else {
    canvas.polyline(estimates, "#111111", 1.5);
  }
}

}  // namespace

double draw_interval_panel(SvgCanvas& canvas, const RunResults& results,
                           const AnalysisParameters& params, double top) {
  const auto& replicates = results.replicates();
  const auto haplotypes = model_haplotypes(replicates.front());
  // widest covers every haplotype, so all slots share one axis that is symmetric about zero.
  double widest = 0.0;
  std::vector<std::vector<Residual>> residuals;
  for (const Haplotype& h : haplotypes) {
    residuals.push_back(residuals_of(replicates, h));
    for (const Residual& r : residuals.back())
      widest = std::max({widest, std::fabs(r.lower), std::fabs(r.upper)});
  }
  const double below_title = draw_title(
      canvas, top,
      "Each replicate's 95% interval less the true frequency, in order of the estimate's error");
  LegendFlow legend(canvas, kPlotLeft, below_title);
  const SvgPoint holds = legend.add(14.0, "intervals that hold the true frequency");
  canvas.rect(holds.x, holds.y - 6.0, 14.0, 12.0, kEstimateColour, "none");
  const SvgPoint misses = legend.add(14.0, "intervals that miss it");
  canvas.rect(misses.x, misses.y - 6.0, 14.0, 12.0, kMissColour, "none");
  const SvgPoint line = legend.add(14.0, "estimate less the true frequency");
  canvas.line(line.x, line.y, line.x + 14.0, line.y, "#111111", 1.5);

  // When widest is zero or not finite, the axis falls back to ±0.1.
  const double reach = widest > 0.0 && std::isfinite(widest) ? frequency_ceiling(widest) : 0.1;
  const ValueAxis axis = plot_axis(-reach, reach, legend.bottom());
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "estimate - true frequency");
  canvas.line(kPlotLeft, axis.pixel(0.0), plot_right(canvas), axis.pixel(0.0), "#444444", 1.0);
  // The bands fill 80% of each slot, centred in it.
  const double spread = slot_width(canvas, haplotypes.size()) * 0.8;
  for (std::size_t s = 0; s < haplotypes.size(); ++s)
    draw_residual_bands(canvas, residuals[s], axis,
                        slot_centre(canvas, s, haplotypes.size()) - spread / 2.0, spread);
  return axis.bottom - top +
         draw_haplotype_labels(canvas, haplotypes, results, params.data_type, axis.bottom);
}

double draw_maxima_panel(SvgCanvas& canvas, const RunResults& results, double top) {
  // Dereferences the convergence records without checking. Entry 0 of LnL_range is taken as the
  // largest maximum and entry 1 as the lowest.
  const SelfCheckRecords& c = *results.convergence();
  const auto& replicates = results.replicates();
  const double largest = c.LnL_range[0];
  const double spread = c.LnL_range[0] - c.LnL_range[1];
  const std::size_t shown = std::min(replicates.size(), kMostDotsShown);
  std::string title = "Maximum log-likelihood of each random start, less the largest";
  if (shown < replicates.size()) title += " (the first " + std::to_string(shown) + ")";
  const double below_title = draw_title(canvas, top, title);
  const double below_note =
      draw_note(canvas, below_title,
                "largest " + fixed_decimal(c.LnL_range[0], 6) + ", lowest " +
                    fixed_decimal(c.LnL_range[1], 6) + ", spread " + shortest(spread) +
                    (spread == 0.0 ? ": every start reached the same maximum" : ""));
  // With no spread at all (or none that is finite) the axis keeps a unit
  // range below 0.
  const double low = spread > 0.0 && std::isfinite(spread) ? -spread : -1.0;
  const ValueAxis axis = plot_axis(low - 0.05 * std::fabs(low), 0.0, below_note);
  draw_value_axis(canvas, axis, kPlotLeft, plot_right(canvas), "log-likelihood - largest");
  const double count = static_cast<double>(shown);
  // Replicate 1 sits 20 pixels inside the left edge and the last shown one 20 pixels inside the
  // right. The max keeps a single replicate from dividing by zero and puts it at the left.
  const auto x_of = [&](double replicate) {
    return kPlotLeft + 20.0 +
           (plot_right(canvas) - kPlotLeft - 40.0) * (replicate - 1.0) / std::max(1.0, count - 1.0);
  };
  // Replicate 1, then round numbers far enough apart for their labels.
  double step = std::max(1.0, nice_step(1.0, std::max(2.0, count), 8));
  const double label_room = text_width(fixed_decimal(count, 0), kTickFont) + 12.0;
  while (x_of(1.0 + step) - x_of(1.0) < label_room) step *= 2.0;
  const double tick_y = axis.bottom + 6.0 + kTextAscent * kTickFont;
  canvas.text(x_of(1.0), tick_y, "1", kTickFont);
  // The small tolerance lets the last tick land on count despite rounding in the repeated
  // additions; ticks too close to the "1" label are skipped.
  for (double tick = step; tick <= count + 1e-9; tick += step) {
    if (x_of(tick) - x_of(1.0) >= label_room)
      canvas.text(x_of(tick), tick_y, fixed_decimal(tick, 0), kTickFont);
  }
  for (std::size_t n = 0; n < shown; ++n)
    canvas.circle(x_of(static_cast<double>(n + 1)), axis.pixel(replicates[n].best_LnL - largest),
                  4.0, kEstimateColour, kEstimateColour, 1.0);
  // Room for the row of tick labels, kept between the plot and the axis title.
  const double below_ticks = 6.0 + kLineSpacing * kTickFont;
  return axis.bottom - top + below_ticks +
         draw_axis_title(canvas, axis.bottom + below_ticks, "replicate");
}

}  // namespace qdl
