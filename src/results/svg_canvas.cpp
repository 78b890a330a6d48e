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
  // Non-finite values are replaced before formatting, so no attribute is ever written as "nan" or
  // "inf"; finite values keep one decimal, so 12.36 becomes "12.4".
  if (!std::isfinite(value)) value = 0.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The advance of one character, in ems; see kTextAscent.
double char_width(char c) {
  // Each byte is measured on its own: digits, most lower-case letters and every byte not listed
  // (each byte of a multi-byte UTF-8 character too) take 0.66 em.
  switch (c) {
    case 'M':
    case 'W':
    case 'm':
    case 'w':
    case '%':
    case '@':
      return 1.0;
    case ' ':
    case 'i':
    case 'l':
    case 'j':
    case 'f':
    case 't':
    case 'r':
    case 'I':
    case '.':
    case ',':
    case ':':
    case ';':
    case '\'':
    case '|':
    case '!':
    case '(':
    case ')':
    case '[':
    case ']':
      return 0.45;
    default:
      return c >= 'A' && c <= 'Z' ? 0.8 : 0.66;
  }
}

// Blank-separated words of `text`.
std::vector<std::string> words_of(const std::string& text) {
  // Only the blank separates words, so a tab stays inside a word; runs of blanks give no empty
  // words, and an empty text gives no words at all.
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The longest head of `word` (one character at least) no wider than
// `width`, ending after a separator when such a head fits.
std::size_t head_that_fits(const std::string& word, double size, double width, bool bold) {
  // `fits` starts at 1 so that a word whose first character is already too wide still yields a
  // one-character head, and wrap_text always makes progress. Character widths are never negative,
  // so once a head is too wide every longer one is too, and the loop may stop. For "alpha_beta"
  // with room for seven characters, fits is 7 ("alpha_b") but at_separator is 6, so "alpha_" is
  // returned.
  std::size_t fits = 1;
  std::size_t at_separator = 0;
  for (std::size_t n = 1; n <= word.size(); ++n) {
    if (text_width(word.substr(0, n), size, bold) > width) break;
    fits = n;
    const char last = word[n - 1];
    if (last == '_' || last == '/' || last == '-') at_separator = n;
  }
  return at_separator > 0 && fits < word.size() ? at_separator : fits;
}

}  // namespace

// Sums the em advances byte by byte and scales by the font size: "Mi" at size 10 is (1.0 + 0.45) ×
// 10 = 14.5 px, or 16.3 px bold.
double text_width(const std::string& content, double size, bool bold) {
  double ems = 0.0;
  for (char c : content) ems += char_width(c);
  return ems * size * (bold ? 1.125 : 1.0);
}

// Before turning, the corners run top-left, top-right, bottom-right, bottom-left, so each corner
// shares an edge with the next. boxes_intersect relies on that order when it takes edges 0–1 and
// 1–2.
std::array<SvgPoint, 4> text_box(double x, double y, const std::string& content, double size,
                                 const std::string& anchor, bool bold, double rotate) {
  const double width = text_width(content, size, bold);
  double left = 0.0;
  if (anchor == "middle") left = -width / 2.0;
  if (anchor == "end") left = -width;
  const double top = -kTextAscent * size;
  const double bottom = kTextDescent * size;
  // With y growing downward, this rotation turns a positive angle clockwise on screen. At -90°, c
  // = 0 and s = -1, so placed(dx, dy) is (x + dy, y - dx): the text runs upward from its anchor.
  const double turn = rotate * 3.14159265358979323846 / 180.0;
  const double c = std::cos(turn);
  const double s = std::sin(turn);
  const auto placed = [&](double dx, double dy) {
    return SvgPoint{x + dx * c - dy * s, y + dx * s + dy * c};
  };
  return {placed(left, top), placed(left + width, top), placed(left + width, bottom),
          placed(left, bottom)};
}

bool boxes_intersect(const std::array<SvgPoint, 4>& a, const std::array<SvgPoint, 4>& b) {
  // Boxes that only touch, or overlap by less than this, are apart: the
  // coordinates are written to a tenth of a pixel.
  constexpr double kTouch = 0.05;
  // Separating-axis test: a rectangle has only two edge directions, so edges 0–1 and 1–2 of each
  // box give the four candidate normals. Each box is projected onto each normal.
  for (const auto* box : {&a, &b}) {
    for (std::size_t e = 0; e < 2; ++e) {
      const SvgPoint p = (*box)[e];
      const SvgPoint q = (*box)[e + 1];
      double nx = q.y - p.y;
      double ny = p.x - q.x;
      const double length = std::hypot(nx, ny);
      // A zero-length edge, such as the top of the box of an empty text, has no normal and offers
      // no axis.
      if (!(length > 0.0)) continue;
      nx /= length;
      ny /= length;
      double a_lo = HUGE_VAL, a_hi = -HUGE_VAL, b_lo = HUGE_VAL, b_hi = -HUGE_VAL;
      for (const SvgPoint& v : a) {
        a_lo = std::min(a_lo, v.x * nx + v.y * ny);
        a_hi = std::max(a_hi, v.x * nx + v.y * ny);
      }
      for (const SvgPoint& v : b) {
        b_lo = std::min(b_lo, v.x * nx + v.y * ny);
        b_hi = std::max(b_hi, v.x * nx + v.y * ny);
      }
      // The projections are at most kTouch apart in overlap, so this normal separates the boxes.
      if (a_hi <= b_lo + kTouch || b_hi <= a_lo + kTouch) return false;
    }
  }
  // None of the four normals separates the boxes, so they overlap.
  return true;
}

// Greedy wrapping: each word joins the current line while the joined line fits. Otherwise the word
// starts a new line, first chopped by head_that_fits into full-width pieces if it is too wide
// alone; its last piece then begins the next line.
std::vector<std::string> wrap_text(const std::string& text, double size, double width, bool bold) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string word : words_of(text)) {
    // The first word of a line never takes this branch, so even a fitting word goes through the
    // length check below.
    if (!line.empty() && text_width(line + " " + word, size, bold) <= width) {
      line += " " + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    // A single character wider than `width` is kept whole on its own line, since it cannot be
    // split further.
    while (text_width(word, size, bold) > width && word.size() > 1) {
      const std::size_t head = head_that_fits(word, size, width, bold);
      lines.push_back(word.substr(0, head));
      word = word.substr(head);
    }
    line = word;
  }
  // An empty or all-blank text still yields one empty line, so paragraph counts one line of height
  // for it.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void SvgCanvas::line(double x1, double y1, double x2, double y2, const char* stroke,
                     double stroke_width, const char* dash) {
  body_ += "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) +
           "\" y2=\"" + fixed(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" +
           fixed(stroke_width) + "\"";
  // A null `dash` gives a solid line.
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

// The transform rotates about (x, y) itself, the same pivot text_box assumes. Only `content` goes
// through svg_escape; anchor and fill are written as given.
void SvgCanvas::text(double x, double y, const std::string& content, double size,
                     const char* anchor, const char* fill, bool bold, double rotate) {
  body_ += "<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" font-size=\"" + fixed(size) +
           "\" text-anchor=\"" + anchor + "\" fill=\"" + fill + "\"";
  if (bold) body_ += " font-weight=\"bold\"";
  // The transform attribute is written only for a non-zero angle.
  if (rotate != 0.0) {
    body_ += " transform=\"rotate(" + fixed(rotate) + " " + fixed(x) + " " + fixed(y) + ")\"";
  }
  body_ += ">" + svg_escape(content) + "</text>\n";
}

namespace {

// SVG point list: "x,y" pairs separated by blanks, each coordinate to a tenth.
std::string point_list(const std::vector<SvgPoint>& points) {
  std::string list;
  for (std::size_t n = 0; n < points.size(); ++n) {
    if (n > 0) list += ' ';
    list += fixed(points[n].x) + "," + fixed(points[n].y);
  }
  return list;
}

}  // namespace

void SvgCanvas::polyline(const std::vector<SvgPoint>& points, const char* stroke,
                         double stroke_width) {
  // Fewer than two points draw nothing.
  if (points.size() < 2) return;
  body_ += "<polyline points=\"" + point_list(points) + "\" fill=\"none\" stroke=\"" + stroke +
           "\" stroke-width=\"" + fixed(stroke_width) + "\"/>\n";
}

void SvgCanvas::polygon(const std::vector<SvgPoint>& points, const char* fill, double opacity) {
  // A polygon needs three corners, so fewer points draw nothing.
  if (points.size() < 3) return;
  body_ += "<polygon points=\"" + point_list(points);
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%.2f", opacity);
  body_ += std::string("\" fill=\"") + fill + "\" fill-opacity=\"" + alpha + "\"/>\n";
}

// Line n has its baseline at y + n × 1.25 × size. The returned height is the line count times that
// spacing, so a paragraph started at y plus the returned value lands one spacing below the last
// baseline.
double SvgCanvas::paragraph(double x, double y, const std::string& content, double size,
                            double width, const char* fill, bool bold) {
  const auto lines = wrap_text(content, size, width, bold);
  for (std::size_t n = 0; n < lines.size(); ++n)
    text(x, y + static_cast<double>(n) * kLineSpacing * size, lines[n], size, "start", fill, bold);
  return static_cast<double>(lines.size()) * kLineSpacing * size;
}

// Width, height and viewBox use the same numbers, so one user unit is one pixel. The white
// rectangle is written before body_, so it lies behind every drawn element.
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

// An axis without width, or a NaN value, maps to the bottom. With lo 0, hi 1, bottom 200 and top
// 30, the value 0.25 maps to 200 − 0.25 × 170 = 157.5.
double ValueAxis::pixel(double value) const {
  if (!(hi > lo) || std::isnan(value)) return bottom;
  // Values beyond the axis are drawn at its ends.
  const double clamped = std::min(std::max(value, lo), hi);
  return bottom - (clamped - lo) / (hi - lo) * (bottom - top);
}

// The raw step range/target is split into a power of ten and a factor in [1, 10), and the factor
// is rounded to 1, 2, 5 or 10. For 0..1 with target 5: raw 0.2, factor 2, step 0.2. For 0..0.37:
// raw 0.074, factor 7.4, step 0.1.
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
  // An infinite or NaN end gives no ticks; a range without width gives the single tick lo.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  if (!(hi > lo)) {
    ticks.push_back(lo);
    return ticks;
  }
  // A tick within a hundredth of a step of a limit counts as on it.
  const double first = std::ceil(lo / step - 0.01);
  const double last = std::floor(hi / step + 0.01);
  // Each tick is computed as n × step rather than by repeated addition, so errors do not build up
  // along the axis.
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
  // For step 0.2, ceil(0.699) gives one decimal. For step 1 or more, the result is 0. The 1e-9
  // keeps an exact power of ten such as 0.1 from gaining a digit when log10 lands a hair off. For
  // step 0.25, 0.25 × 10 = 2.5 is not whole, so two decimals are used.
  int decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (decimals < 0) decimals = 0;
  // Steps of 2.5 or 0.25 need one digit more than their power of ten.
  if (std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) >
      1e-6)
    ++decimals;
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The step depends on the ceiling, which depends on the step, so a few rounds let the pair settle.
// For 0.37: step 0.1 gives 0.4, and nice_step(0, 0.4) is again 0.1, so the result is 0.4. A zero,
// negative or NaN input gives 1.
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

std::array<double, 2> nice_range(double lo, double hi, double floor, double ceiling) {
  // sites_axis passes ±HUGE_VAL when a panel has no values; that case falls back to the full
  // floor..ceiling.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {floor, ceiling};
  // For example lo = hi = 0.3 is widened by 0.03 on each side; lo = hi = 0 is widened by 0.01.
  if (!(hi > lo)) {
    const double pad = std::max(std::fabs(lo) * 0.1, 0.01);
    lo -= pad;
    hi += pad;
  }
  // For 0.12..0.46 the step is 0.05 (raw 0.068), so the ends become 0.10 and 0.50, then clamped to
  // the floor and ceiling.
  const double step = nice_step(lo, hi, 5);
  return {std::max(floor, step * std::floor(lo / step + 1e-9)),
          std::min(ceiling, step * std::ceil(hi / step - 1e-9))};
}

void draw_value_axis(SvgCanvas& canvas, const ValueAxis& axis, double left, double right,
                     const std::string& title) {
  // This uses the same target of 5 as nice_ticks, so the label precision matches the step that
  // actually separates the ticks.
  const double step = nice_step(axis.lo, axis.hi, 5);
  double widest = 0.0;
  for (double tick : nice_ticks(axis.lo, axis.hi, 5)) {
    const double y = axis.pixel(tick);
    const std::string label = tick_label(tick, step);
    canvas.line(left, y, right, y, "#dddddd", 1.0);
    // Adding 0.35 × size to the baseline roughly centres the digits on their grid line.
    canvas.text(left - 8.0, y + kTickFont * 0.35, label, kTickFont, "end");
    widest = std::max(widest, text_width(label, kTickFont));
  }
  canvas.line(left, axis.bottom, left, axis.top, "#444444", 1.0);
  canvas.line(left, axis.bottom, right, axis.bottom, "#444444", 1.0);
  // Turned upright, the title's descent faces the tick labels.
  const double title_x = left - 8.0 - widest - 6.0 - kTextDescent * kLabelFont;
  canvas.text(title_x, (axis.bottom + axis.top) / 2.0, title, kLabelFont, "middle", "#222222",
              false, -90.0);
}

// First try keeping each label upright in its slot, wrapped at blanks. This fails if any word
// alone exceeds the room, since wrapping would then split it mid-word, or if a label needs more
// than five lines. Either way every label is drawn turned upright instead.
double draw_slot_labels(SvgCanvas& canvas, double left, double slot,
                        const std::vector<std::vector<std::string>>& labels, double top,
                        double size, const char* fill) {
  // Room kept between neighbouring labels, and the most lines a label may
  // stack before it is turned upright instead.
  constexpr double kLabelGap = 4.0;
  constexpr std::size_t kMostStackedLines = 5;
  const double room = slot - kLabelGap;
  const double line_height = kLineSpacing * size;
  std::vector<std::vector<std::string>> stacked(labels.size());
  bool fits = room > 0.0;
  std::size_t most_lines = 0;
  for (std::size_t s = 0; s < labels.size() && fits; ++s) {
    for (const std::string& line : labels[s]) {
      for (const std::string& word : words_of(line))
        if (text_width(word, size) > room) fits = false;
      for (const std::string& wrapped : wrap_text(line, size, room)) stacked[s].push_back(wrapped);
    }
    most_lines = std::max(most_lines, stacked[s].size());
    if (most_lines > kMostStackedLines) fits = false;
  }
  if (fits) {
    for (std::size_t s = 0; s < labels.size(); ++s) {
      const double x = left + (static_cast<double>(s) + 0.5) * slot;
      for (std::size_t n = 0; n < stacked[s].size(); ++n)
        canvas.text(x, top + kTextAscent * size + static_cast<double>(n) * line_height,
                    stacked[s][n], size, "middle", fill);
    }
    return static_cast<double>(most_lines) * line_height + kLabelGap;
  }
  // Upright, a line is as thick as the font is high; one slot in `every`
  // is labelled so that neighbours keep apart.
  const double thickness = (kTextAscent + kTextDescent) * size + kLabelGap;
  // At size 13, thickness is (0.93 + 0.24) × 13 + 4 = 19.21 px. With 10 px slots, every =
  // ceil(1.921) = 2, so every other slot is labelled.
  const auto every = static_cast<std::size_t>(std::max(1.0, std::ceil(thickness / slot - 1e-9)));
  double longest = 0.0;
  for (std::size_t s = 0; s < labels.size(); s += every) {
    std::string joined;
    for (const std::string& line : labels[s]) joined += (joined.empty() ? "" : " ") + line;
    // Turned -90°, a glyph spans `ascent` to the left of x and `descent` to the right. Shifting x
    // by half their difference centres the line on the slot. With anchor "end", the text hangs
    // down from `top` and reads bottom to top.
    const double x =
        left + (static_cast<double>(s) + 0.5) * slot + (kTextAscent - kTextDescent) * size / 2.0;
    canvas.text(x, top + kLabelGap, joined, size, "end", fill, false, -90.0);
    longest = std::max(longest, text_width(joined, size));
  }
  // One gap is left above the labels (top + kLabelGap) and one below the longest.
  return longest + 2.0 * kLabelGap;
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
