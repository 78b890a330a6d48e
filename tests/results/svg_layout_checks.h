// Checks of a figure's layout read back from its SVG text: the boxes of its
// texts, and its rendering by a real SVG renderer.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "results/svg_canvas.h"

namespace qdl::test {

// A text element of an SVG document and the box it covers.
struct SvgText {
  std::string content;  // with the entities written back as characters
  std::array<SvgPoint, 4> box;
};

// Every text element of `svg`, its box from its position, size, anchor,
// weight and rotation.
std::vector<SvgText> svg_texts(const std::string& svg);

// The width and height the root element of `svg` declares.
std::array<double, 2> svg_size(const std::string& svg);

// Each pair of texts whose boxes intersect, and each text whose box
// crosses the edge of the canvas, said in a line; empty when none.
std::vector<std::string> layout_faults(const std::string& svg);

// The document rendered to PNG by rsvg-convert: empty when it rendered to
// a PNG of the size the document declares, else what went wrong.
std::string render_fault(const std::string& svg);

// The box of the ink rsvg-convert lays down for `svg`: the left, top,
// right and bottom edges of its pixels that are not white, or all -1 when
// it could not render or read the image.
std::array<double, 4> ink_box(const std::string& svg);

}  // namespace qdl::test
