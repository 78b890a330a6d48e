// sites.svg: a grid of panels, one per haplotype estimated anywhere and one
// for the mean number of clones, each with the sites side by side.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/version.h"
#include "results/site_results.h"
#include "results/svg_canvas.h"

namespace qdl {
namespace {

constexpr double kSitesWidth = 960.0;
constexpr double kSitesMargin = 20.0;
constexpr double kSitesColumnGap = 24.0;
constexpr double kSitesRowGap = 20.0;
constexpr double kSitesPlotHeight = 170.0;
// Room left of each plot for its tick labels and upright axis title.
constexpr double kSitesAxisRoom = 78.0;
constexpr const char* kSitesColour = "#1f4e9a";

// What one panel shows: a value (with its limits) at each site.
struct SitesPanel {
  std::string title;
  std::string subtitle;  // the markers of a haplotype, when named
  std::string axis_title;
  std::vector<std::optional<SiteEstimate>> values;
  double floor;  // the lowest and highest ends its axis may take
  double ceiling;
};

// The name of a site: the last part of its folder's path.
std::string site_name(const std::string& folder) {
  std::filesystem::path path(folder);
  while (!path.empty() && path.filename().empty()) path = path.parent_path();
  const std::string name = path.filename().string();
  return name.empty() || name == "." || name == ".." ? folder : name;
}

std::vector<SitesPanel> panels_of(const std::vector<SiteResult>& sites) {
  std::vector<SitesPanel> panels;
  for (std::size_t h = 0; h < kHaplotypes.size(); ++h) {
    SitesPanel panel{"haplotype " + haplotype_label(kHaplotypes[h]), "", "frequency", {}, 0.0, 1.0};
    for (const SiteResult& site : sites) {
      panel.values.push_back(site.haplotypes[h]);
      if (panel.subtitle.empty() && !site.markers[h].empty()) panel.subtitle = site.markers[h];
    }
    if (std::any_of(panel.values.begin(), panel.values.end(),
                    [](const auto& v) { return v.has_value(); }))
      panels.push_back(panel);
  }
  SitesPanel clones{"mean clones per infected host", "", "clones", {}, 1.0, 1e9};
  for (const SiteResult& site : sites) clones.values.push_back(site.mean_clones);
  if (std::any_of(clones.values.begin(), clones.values.end(),
                  [](const auto& v) { return v.has_value(); }))
    panels.push_back(clones);
  return panels;
}

// Each site's label under the plots: its name where every name fits its
// slot, else its number, the names then given once in a key.
std::vector<std::vector<std::string>> site_labels(const std::vector<SiteResult>& sites,
                                                  bool by_number) {
  std::vector<std::vector<std::string>> labels;
  for (std::size_t s = 0; s < sites.size(); ++s) {
    std::vector<std::string> lines{by_number ? std::to_string(s + 1) : site_name(sites[s].folder)};
    if (!sites[s].completed && !by_number) lines.push_back("stopped");
    labels.push_back(lines);
  }
  return labels;
}

bool names_fit(const std::vector<SiteResult>& sites, double slot) {
  for (const SiteResult& site : sites)
    if (text_width(site_name(site.folder), kTickFont) > slot - 4.0 ||
        text_width("stopped", kTickFont) > slot - 4.0)
      return false;
  return true;
}

// The axis ends for the values of `panel`.
ValueAxis sites_axis(const SitesPanel& panel, double bottom, double top) {
  double lo = HUGE_VAL;
  double hi = -HUGE_VAL;
  for (const auto& v : panel.values) {
    if (!v) continue;
    lo = std::min({lo, v->estimate, v->lower.value_or(v->estimate)});
    hi = std::max({hi, v->estimate, v->upper.value_or(v->estimate)});
  }
  const auto ends = nice_range(lo, hi, panel.floor, panel.ceiling);
  return ValueAxis{ends[0], ends[1], bottom, top};
}

void draw_site_values(SvgCanvas& canvas, const SitesPanel& panel, const ValueAxis& axis,
                      double left, double slot) {
  for (std::size_t s = 0; s < panel.values.size(); ++s) {
    const double x = left + (static_cast<double>(s) + 0.5) * slot;
    const auto& e = panel.values[s];
    if (!e) {
      canvas.text(x, axis.bottom - 6.0, "-", kTickFont, "middle", "#c62828");
      continue;
    }
    const double cap = std::min(5.0, slot / 4.0);
    if (e->lower && e->upper) {
      canvas.line(x, axis.pixel(*e->lower), x, axis.pixel(*e->upper), kSitesColour, 2.0);
      canvas.line(x - cap, axis.pixel(*e->lower), x + cap, axis.pixel(*e->lower), kSitesColour,
                  2.0);
      canvas.line(x - cap, axis.pixel(*e->upper), x + cap, axis.pixel(*e->upper), kSitesColour,
                  2.0);
    }
    canvas.circle(x, axis.pixel(e->estimate), 4.5, kSitesColour, "#ffffff", 1.0);
  }
}

// The heading and, when the sites go by number, the key of their names;
// returns where the panels may start.
double draw_sites_heading(SvgCanvas& canvas, const std::vector<SiteResult>& sites, bool by_number) {
  const double room = kSitesWidth - 2.0 * kSitesMargin;
  double y = 14.0 + kTextAscent * (kTitleFont + 2.0);
  y += canvas.paragraph(
      kSitesMargin, y,
      std::string("Quorandelith ") + kVersion + ": haplotype frequencies by site, with 95% limits",
      kTitleFont + 2.0, room, "#111111", true);
  if (!by_number) return y;
  // One entry a site, kept on one line where it fits.
  std::vector<std::string> lines{"sites:"};
  for (std::size_t s = 0; s < sites.size(); ++s) {
    std::string entry = std::to_string(s + 1) + " " + site_name(sites[s].folder);
    if (!sites[s].completed) entry += " (stopped)";
    if (s + 1 < sites.size()) entry += ";";
    if (text_width(lines.back() + " " + entry, kLabelFont) <= room) {
      lines.back() += " " + entry;
    } else {
      lines.push_back(entry);
    }
  }
  for (const std::string& line : lines)
    y += canvas.paragraph(kSitesMargin, y + 4.0, line, kLabelFont, room, "#333333");
  return y;
}

}  // namespace

std::string sites_svg(const std::vector<SiteResult>& sites) {
  SvgCanvas canvas(kSitesWidth);
  const auto panels = panels_of(sites);
  const std::size_t columns = sites.size() <= 4 ? 3 : sites.size() <= 12 ? 2 : 1;
  const double panel_width =
      (kSitesWidth - 2.0 * kSitesMargin - kSitesColumnGap * static_cast<double>(columns - 1)) /
      static_cast<double>(columns);
  const double plot_width = panel_width - kSitesAxisRoom;
  const double slot = plot_width / static_cast<double>(std::max<std::size_t>(1, sites.size()));
  const bool by_number = !names_fit(sites, slot);
  double y = draw_sites_heading(canvas, sites, by_number) + kSitesRowGap;
  if (panels.empty()) {
    canvas.text(kSitesMargin, y + 20.0, "No estimates: no folder completed a field analysis.",
                kLabelFont, "start");
    return canvas.document(y + 50.0, "Quorandelith sites");
  }
  const auto labels = site_labels(sites, by_number);
  for (std::size_t first = 0; first < panels.size(); first += columns) {
    const std::size_t last = std::min(panels.size(), first + columns);
    // The titles of a row may wrap to different depths; its plots align
    // below the deepest.
    double header = 0.0;
    for (std::size_t p = first; p < last; ++p) {
      double depth =
          4.0 +
          kLineSpacing * kTitleFont *
              static_cast<double>(wrap_text(panels[p].title, kTitleFont, panel_width, true).size());
      if (!panels[p].subtitle.empty())
        depth += kLineSpacing * kTickFont *
                 static_cast<double>(wrap_text(panels[p].subtitle, kTickFont, panel_width).size());
      header = std::max(header, depth);
    }
    double row_height = 0.0;
    for (std::size_t p = first; p < last; ++p) {
      const SitesPanel& panel = panels[p];
      const double left =
          kSitesMargin + static_cast<double>(p - first) * (panel_width + kSitesColumnGap);
      const double plot_left = left + kSitesAxisRoom;
      const double title_y = y + kTextAscent * kTitleFont;
      const double last_title_y =
          title_y +
          canvas.paragraph(left, title_y, panel.title, kTitleFont, panel_width, "#111111", true) -
          kLineSpacing * kTitleFont;
      if (!panel.subtitle.empty())
        canvas.paragraph(left,
                         last_title_y + kTextDescent * kTitleFont + 4.0 + kTextAscent * kTickFont,
                         panel.subtitle, kTickFont, panel_width, "#555555");
      const double plot_top = y + header + 14.0;
      const ValueAxis axis = sites_axis(panel, plot_top + kSitesPlotHeight, plot_top);
      draw_value_axis(canvas, axis, plot_left, plot_left + plot_width, panel.axis_title);
      draw_site_values(canvas, panel, axis, plot_left, slot);
      const double below =
          draw_slot_labels(canvas, plot_left, slot, labels, axis.bottom + 6.0, kTickFont);
      row_height = std::max(row_height, axis.bottom + 6.0 + below - y);
    }
    y += row_height + kSitesRowGap;
  }
  return canvas.document(y, "Quorandelith sites");
}

}  // namespace qdl
