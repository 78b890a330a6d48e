// SvgCanvas: the few SVG elements the results figure is drawn with, and the
// value axes of its panels.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qdl {

// Sizes that keep the figure legible at 100% zoom, in pixels.
constexpr double kTickFont = 13.0;
constexpr double kLabelFont = 15.0;
constexpr double kTitleFont = 18.0;

// The figures' font is DejaVu Sans (Verdana or Arial where it is missing).
// Every layout decision uses these measures, in ems. They are set at or
// above the font's real advances, so that a text laid out from them never
// takes more room than they say: the widest glyphs (M, W, m, w, %, @) take
// a full em, other capitals 0.8 em, the narrow ones (blank, i, l, j, f, t,
// r, I, brackets and most punctuation) 0.45 em, everything else 0.66 em,
// and bold a further eighth. The box of a line reaches the font's ascent above the
// baseline and its descent below; lines sit 1.25 em apart.
constexpr double kTextAscent = 0.93;
constexpr double kTextDescent = 0.24;
constexpr double kLineSpacing = 1.25;

// The width in pixels `content` takes at font size `size`.
double text_width(const std::string& content, double size, bool bold = false);

struct SvgPoint {
  double x;
  double y;
};

// The four corners of the box a text element covers: text at (x, y) with
// its anchor ("start", "middle" or "end"), turned by `rotate` degrees about
// (x, y) as SVG turns it (clockwise on screen).
std::array<SvgPoint, 4> text_box(double x, double y, const std::string& content, double size,
                                 const std::string& anchor, bool bold, double rotate);

// Whether two such boxes share more than an edge (they are convex, so a
// line separating them is parallel to an edge of one of them).
bool boxes_intersect(const std::array<SvgPoint, 4>& a, const std::array<SvgPoint, 4>& b);

// `text` broken at blanks into lines no wider than `width`; a word wider
// than `width` is broken after an underscore, slash or hyphen where one
// fits, else between characters.
std::vector<std::string> wrap_text(const std::string& text, double size, double width,
                                   bool bold = false);

class SvgCanvas {
 public:
  explicit SvgCanvas(double width) : width_(width) {}

  double width() const { return width_; }

  void line(double x1, double y1, double x2, double y2, const char* stroke, double stroke_width,
            const char* dash = nullptr);
  void circle(double cx, double cy, double r, const char* fill, const char* stroke,
              double stroke_width);
  void rect(double x, double y, double w, double h, const char* fill, const char* stroke);
  // `anchor` is start, middle or end; `rotate` turns the text about (x, y)
  // by that many degrees.
  void text(double x, double y, const std::string& content, double size,
            const char* anchor = "middle", const char* fill = "#222222", bool bold = false,
            double rotate = 0.0);

  // An open line through `points`.
  void polyline(const std::vector<SvgPoint>& points, const char* stroke, double stroke_width);
  // A closed polygon, filled at `opacity`.
  void polygon(const std::vector<SvgPoint>& points, const char* fill, double opacity);
  // `content` wrapped to `width` from (x, y) on, anchored at its start, the
  // first baseline at y; returns the height its lines take.
  double paragraph(double x, double y, const std::string& content, double size, double width,
                   const char* fill = "#222222", bool bold = false);

  // The whole document, `height` pixels high.
  std::string document(double height, const std::string& title) const;

 private:
  double width_;
  std::string body_;
};

// A linear map from values lo..hi to pixels from `bottom` up to `top`.
struct ValueAxis {
  double lo;
  double hi;
  double bottom;
  double top;
  double pixel(double value) const;
};

// Round tick values covering lo..hi, about `target` of them.
std::vector<double> nice_ticks(double lo, double hi, int target);
// The step between ticks of nice_ticks(lo, hi, target).
double nice_step(double lo, double hi, int target);
// A tick value written with just the digits its step needs.
std::string tick_label(double value, double step);

// A round upper end for a frequency axis holding `highest`, at most 1.
double frequency_ceiling(double highest);

// Round ends for an axis holding lo..hi, no lower than `floor` and no
// higher than `ceiling`; a range without width is widened about its value.
std::array<double, 2> nice_range(double lo, double hi, double floor, double ceiling);

// Horizontal grid lines, tick labels on the left of `left` and the axis
// title turned upright beside the widest of them.
void draw_value_axis(SvgCanvas& canvas, const ValueAxis& axis, double left, double right,
                     const std::string& title);

// Labels of `slots` equal slots starting at `left`, each `slot` pixels
// wide, below `top`. A label is its lines; a line too wide for the slot is
// wrapped at blanks. When a label would still not fit, each is written as
// one line turned upright, and when even those are too thick for a slot,
// only every so many slots is labelled. Returns the height taken.
double draw_slot_labels(SvgCanvas& canvas, double left, double slot,
                        const std::vector<std::vector<std::string>>& labels, double top,
                        double size, const char* fill = "#222222");

// Text with &, <, >, " and ' written as entities.
std::string svg_escape(const std::string& text);

}  // namespace qdl
