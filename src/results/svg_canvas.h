// SvgCanvas: the few SVG elements the results figure is drawn with, and the
// value axes of its panels.
#pragma once

#include <string>
#include <vector>

namespace qdl {

// Sizes that keep the figure legible at 100% zoom, in pixels.
constexpr double kTickFont = 13.0;
constexpr double kLabelFont = 15.0;
constexpr double kTitleFont = 18.0;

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

// Horizontal grid lines, tick labels on the left of `left` and the axis
// title turned upright beside them.
void draw_value_axis(SvgCanvas& canvas, const ValueAxis& axis, double left, double right,
                     const std::string& title);

// Text with &, <, >, " and ' written as entities.
std::string svg_escape(const std::string& text);

}  // namespace qdl
