// sites.svg: the sites side by side, one panel per haplotype.
#include <algorithm>
#include <cstddef>

#include "core/version.h"
#include "results/site_results.h"
#include "results/svg_canvas.h"
#include "results/svg_panels.h"

namespace qdl {
namespace {

constexpr double kFigureWidth = 960.0;
constexpr double kSitePlotHeight = 220.0;
constexpr double kAbovePlot = 40.0;      // the panel's title
constexpr double kBelowSitePlot = 90.0;  // the folder names, turned
constexpr double kPanelGap = 16.0;
constexpr const char* kSiteEstimateColour = "#1f4e9a";
constexpr std::size_t kLongestFolderShown = 28;

std::string shortened(const std::string& text) {
  if (text.size() <= kLongestFolderShown) return text;
  return "..." + text.substr(text.size() - (kLongestFolderShown - 3));
}

// One haplotype across the sites: a dot at each estimate and a bar between
// its limits; a site without an estimate shows a dash.
double draw_site_panel(SvgCanvas& canvas, const std::vector<SiteResult>& sites, std::size_t h,
                       double top) {
  const double right = canvas.width() - kPlotRightMargin;
  canvas.text(kPlotLeft - 70.0, top + 24.0, "haplotype " + haplotype_label(kHaplotypes[h]),
              kTitleFont, "start", "#111111", true);
  const ValueAxis axis{0.0, 1.0, top + kAbovePlot + kSitePlotHeight, top + kAbovePlot};
  draw_value_axis(canvas, axis, kPlotLeft, right, "frequency");
  const double slot = (right - kPlotLeft) / static_cast<double>(sites.size());
  for (std::size_t s = 0; s < sites.size(); ++s) {
    const double x = kPlotLeft + (static_cast<double>(s) + 0.5) * slot;
    const auto& e = sites[s].haplotypes[h];
    if (e) {
      if (e->lower && e->upper) {
        canvas.line(x, axis.pixel(*e->lower), x, axis.pixel(*e->upper), kSiteEstimateColour, 2.0);
        canvas.line(x - 5.0, axis.pixel(*e->lower), x + 5.0, axis.pixel(*e->lower),
                    kSiteEstimateColour, 2.0);
        canvas.line(x - 5.0, axis.pixel(*e->upper), x + 5.0, axis.pixel(*e->upper),
                    kSiteEstimateColour, 2.0);
      }
      canvas.circle(x, axis.pixel(e->estimate), 4.5, kSiteEstimateColour, "#ffffff", 1.0);
    } else {
      canvas.text(x, axis.bottom - 6.0, sites[s].completed ? "-" : "stopped", kTickFont, "middle",
                  "#c62828");
    }
    canvas.text(x + 4.0, axis.bottom + 16.0, shortened(sites[s].folder), kTickFont, "end",
                "#222222", false, -35.0);
  }
  return kAbovePlot + kSitePlotHeight + kBelowSitePlot;
}

}  // namespace

std::string sites_svg(const std::vector<SiteResult>& sites) {
  SvgCanvas canvas(kFigureWidth);
  canvas.text(
      30.0, 34.0,
      std::string("Quorandelith ") + kVersion + ": haplotype frequencies by site, with 95% limits",
      kTitleFont + 2.0, "start", "#111111", true);
  double y = 50.0 + kPanelGap;
  bool any = false;
  for (std::size_t h = 0; h < kHaplotypes.size(); ++h) {
    const bool estimated = std::any_of(sites.begin(), sites.end(), [h](const SiteResult& s) {
      return s.haplotypes[h].has_value();
    });
    if (!estimated) continue;
    any = true;
    y += draw_site_panel(canvas, sites, h, y) + kPanelGap;
  }
  if (!any) {
    canvas.text(30.0, y + 20.0, "No estimates: no folder completed a field analysis.", kLabelFont,
                "start");
    y += 50.0;
  }
  return canvas.document(y, "Quorandelith sites");
}

}  // namespace qdl
