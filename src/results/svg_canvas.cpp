// SvgCanvas: SVG elements as text, and round ticks for the value axes.
#include "results/svg_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qdl {
namespace {

// A coordinate or size; a value that is not finite, which no drawing can
// use, is drawn at 0.
std::string fixed(double value) {
  if (!std::isfinite(value)) value = 0.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

void SvgCanvas::line(double x1, double y1, double x2, double y2, const char* stroke,
                     double stroke_width, const char* dash) {
  body_ += "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) +
           "\" y2=\"" + fixed(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" +
           fixed(stroke_width) + "\"";
  if (dash != nullptr) body_ += std::string(" stroke-dasharray=\"") + dash + "\"";
  body_ += "/>\n";
}

void SvgCanvas::circle(double cx, double cy, double r, const char* fill, const char* stroke,
                       double stroke_width) {
  body_ += "<circle cx=\"" + fixed(cx) + "\" cy=\"" + fixed(cy) + "\" r=\"" + fixed(r) +
           "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\" stroke-width=\"" +
           fixed(stroke_width) + "\"/>\n";
}

void SvgCanvas::rect(double x, double y, double w, double h, const char* fill, const char* stroke) {
  body_ += "<rect x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" width=\"" + fixed(w) +
           "\" height=\"" + fixed(h) + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
}

void SvgCanvas::text(double x, double y, const std::string& content, double size,
                     const char* anchor, const char* fill, bool bold, double rotate) {
  body_ += "<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" font-size=\"" + fixed(size) +
           "\" text-anchor=\"" + anchor + "\" fill=\"" + fill + "\"";
  if (bold) body_ += " font-weight=\"bold\"";
  if (rotate != 0.0) {
    body_ += " transform=\"rotate(" + fixed(rotate) + " " + fixed(x) + " " + fixed(y) + ")\"";
  }
  body_ += ">" + svg_escape(content) + "</text>\n";
}

std::string SvgCanvas::document(double height, const std::string& title) const {
  const std::string w = fixed(width_);
  const std::string h = fixed(height);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" xml:space=\"preserve\">\n"
         "<title>" +
         svg_escape(title) + "</title>\n<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
         "\" fill=\"#ffffff\"/>\n" + body_ + "</svg>\n";
}

double ValueAxis::pixel(double value) const {
  if (!(hi > lo) || std::isnan(value)) return bottom;
  // Values beyond the axis are drawn at its ends.
  const double clamped = std::min(std::max(value, lo), hi);
  return bottom - (clamped - lo) / (hi - lo) * (bottom - top);
}

double nice_step(double lo, double hi, int target) {
  const double range = hi - lo;
  if (!(range > 0.0) || !std::isfinite(range)) return 1.0;
  const double raw = range / target;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double scaled = raw / magnitude;
  double step = 10.0;
  if (scaled < 1.5) {
    step = 1.0;
  } else if (scaled < 3.0) {
    step = 2.0;
  } else if (scaled < 7.0) {
    step = 5.0;
  }
  return step * magnitude;
}

std::vector<double> nice_ticks(double lo, double hi, int target) {
  const double step = nice_step(lo, hi, target);
  std::vector<double> ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  if (!(hi > lo)) {
    ticks.push_back(lo);
    return ticks;
  }
  // A tick within a hundredth of a step of a limit counts as on it.
  const double first = std::ceil(lo / step - 0.01);
  const double last = std::floor(hi / step + 0.01);
  for (double n = first; n <= last; n += 1.0) ticks.push_back(n * step);
  return ticks;
}

std::string tick_label(double value, double step) {
  char text[32];
  if (std::fabs(value) < step * 1e-6) value = 0.0;  // no "-0.00"
  if (step < 1e-4) {
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
  }
  int decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (decimals < 0) decimals = 0;
  // Steps of 2.5 or 0.25 need one digit more than their power of ten.
  if (std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) >
      1e-6)
    ++decimals;
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void draw_value_axis(SvgCanvas& canvas, const ValueAxis& axis, double left, double right,
                     const std::string& title) {
  const double step = nice_step(axis.lo, axis.hi, 5);
  for (double tick : nice_ticks(axis.lo, axis.hi, 5)) {
    const double y = axis.pixel(tick);
    canvas.line(left, y, right, y, "#dddddd", 1.0);
    canvas.text(left - 8.0, y + kTickFont * 0.35, tick_label(tick, step), kTickFont, "end");
  }
  canvas.line(left, axis.bottom, left, axis.top, "#444444", 1.0);
  canvas.line(left, axis.bottom, right, axis.bottom, "#444444", 1.0);
  canvas.text(left - 62.0, (axis.bottom + axis.top) / 2.0, title, kLabelFont, "middle", "#222222",
              false, -90.0);
}

std::string svg_escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML; the figure's texts
        // are the program's own, but a stop message may quote any byte.
        escaped += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                       ? '?'
                       : c;
        break;
    }
  }
  return escaped;
}

}  // namespace qdl
