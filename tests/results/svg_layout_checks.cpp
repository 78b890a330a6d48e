// Reading a figure's texts back from its SVG, and rendering it.
#include "svg_layout_checks.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "support/test_support.h"

namespace qdl::test {
namespace {

// Takes the value in double quotes of the attribute `name`, or empty when it is absent. The
// leading blank keeps a short name from matching the end of a longer one: "x" does not match in
// dx="3".
std::string attribute(const std::string& tag, const std::string& name) {
  const std::regex pattern("\\s" + name + "=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(tag, match, pattern) ? match[1].str() : "";
}

constexpr std::array<std::array<const char*, 2>, 5> kEntities = {
    {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}};

// Works left to right and does not rescan what it writes, so "&amp;lt;" becomes "&lt;", not "<".
// Entities not in kEntities, such as numeric ones, are copied unchanged.
std::string unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& e : kEntities) {
      const std::string entity = e[0];
      if (text.compare(at, entity.size(), entity) == 0) {
        plain += e[1];
        at += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) plain += text[at++];
  }
  return plain;
}

// A corner lying exactly on an edge of the canvas counts as inside.
bool inside(const std::array<SvgPoint, 4>& box, double width, double height) {
  for (const SvgPoint& p : box)
    if (p.x < 0.0 || p.y < 0.0 || p.x > width || p.y > height) return false;
  return true;
}

}  // namespace

// Only text elements whose content holds no '<' are matched, so one with nested tags is skipped.
// The rotation is the number after the first '(', and std::stod stops at the first blank, so
// "rotate(-90 60 20)" gives -90. std::stod throws when x, y or font-size is missing.
std::vector<SvgText> svg_texts(const std::string& svg) {
  std::vector<SvgText> texts;
  const std::regex element("<text([^>]*)>([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it) {
    const std::string tag = (*it)[1].str();
    const std::string content = unescaped((*it)[2].str());
    double rotate = 0.0;
    const std::string transform = attribute(tag, "transform");
    if (!transform.empty()) rotate = std::stod(transform.substr(transform.find('(') + 1));
    const std::string anchor = attribute(tag, "text-anchor");
    texts.push_back(
        {content,
         text_box(std::stod(attribute(tag, "x")), std::stod(attribute(tag, "y")), content,
                  std::stod(attribute(tag, "font-size")), anchor.empty() ? "start" : anchor,
                  attribute(tag, "font-weight") == "bold", rotate)});
  }
  return texts;
}

// Reads the first "<svg" tag up to its '>'. std::stod throws when the width or height is absent.
std::array<double, 2> svg_size(const std::string& svg) {
  const std::size_t root = svg.find("<svg");
  const std::string tag = svg.substr(root, svg.find('>', root) - root);
  return {std::stod(attribute(tag, "width")), std::stod(attribute(tag, "height"))};
}

// Each pair is tested once, b after a, so n texts take n(n-1)/2 tests.
std::vector<std::string> layout_faults(const std::string& svg) {
  const auto texts = svg_texts(svg);
  const auto size = svg_size(svg);
  std::vector<std::string> faults;
  for (std::size_t a = 0; a < texts.size(); ++a) {
    if (!inside(texts[a].box, size[0], size[1]))
      faults.push_back("'" + texts[a].content + "' crosses the edge");
    for (std::size_t b = a + 1; b < texts.size(); ++b)
      if (boxes_intersect(texts[a].box, texts[b].box))
        faults.push_back("'" + texts[a].content + "' overlaps '" + texts[b].content + "'");
  }
  return faults;
}

std::string render_fault(const std::string& svg) {
  TempDir dir;
  // The renderer's standard error goes to a file, so its message can be quoted when the status is
  // not zero.
  write_file(dir.file("figure.svg"), svg);
  const std::string command = "rsvg-convert -o '" + dir.file("figure.png") + "' '" +
                              dir.file("figure.svg") + "' 2>'" + dir.file("errors") + "'";
  const int status = std::system(command.c_str());
  if (status != 0)
    return "rsvg-convert (Debian package librsvg2-bin) ended with status " +
           std::to_string(status) + ": " + read_file(dir.file("errors"));
  const std::string png = read_file(dir.file("figure.png"));
  // The PNG signature, then the IHDR chunk: its width and height are the
  // big-endian words at bytes 16 and 20.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG";
  // Four bytes, most significant first: 00 00 03 C0 gives 960.
  const auto word = [&](std::size_t at) {
    unsigned long value = 0;
    for (std::size_t n = 0; n < 4; ++n)
      value = (value << 8) | static_cast<unsigned char>(png[at + n]);
    return static_cast<double>(value);
  };
  const auto size = svg_size(svg);
  // A fractional declared size must round up to whole pixels: a height of 412.5 requires 413 rows.
  if (word(16) != std::ceil(size[0]) || word(20) != std::ceil(size[1]))
    return "PNG of " + std::to_string(word(16)) + " x " + std::to_string(word(20)) +
           " for a figure of " + std::to_string(size[0]) + " x " + std::to_string(size[1]);
  return "";
}

std::array<double, 4> ink_box(const std::string& svg) {
  std::array<double, 4> box{-1.0, -1.0, -1.0, -1.0};
  TempDir dir;
  write_file(dir.file("text.svg"), svg);
  const std::string command =
      "rsvg-convert -o '" + dir.file("text.png") + "' '" + dir.file("text.svg") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return box;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, dir.file("text.png").c_str())) return box;
  // Grey on white: transparency is composed over white first.
  image.format = PNG_FORMAT_GRAY;
  // In the gray format each pixel takes one byte. A row stride of 0 packs the rows width bytes
  // apart, which is what y * width + x assumes.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) return box;
  bool any = false;
  for (png_uint_32 y = 0; y < image.height; ++y)
    for (png_uint_32 x = 0; x < image.width; ++x) {
      // Only pure white is skipped, so any faint tint left by anti-aliasing counts as ink.
      if (pixels[static_cast<std::size_t>(y) * image.width + x] == 255) continue;
      const double left = x;
      const double top = y;
      // Pixel x covers [x, x + 1), so the right and bottom edges are one past the last inked
      // pixel.
      box = any ? std::array<double, 4>{std::min(box[0], left), std::min(box[1], top),
                                        std::max(box[2], left + 1.0), std::max(box[3], top + 1.0)}
                : std::array<double, 4>{left, top, left + 1.0, top + 1.0};
      any = true;
    }
  return box;
}

}  // namespace qdl::test
