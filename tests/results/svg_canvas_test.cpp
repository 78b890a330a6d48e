// The measures every figure is laid out from: text widths and boxes, the
// test of two boxes meeting, wrapping, axis ends and slot labels.
#include "results/svg_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "svg_layout_checks.h"

namespace qdl {
namespace {

// Widths and corners below are sums of a few ems times a size, worked by
// hand: exact but for rounding in the last bits.
constexpr double kRel = 1e-12;
constexpr double kAbs = 1e-9;

TEST(SvgCanvas, TextWidthAddsEachCharacterAdvance) {
  struct Case {
    const char* text;
    double size;
    bool bold;
    double width;
  };
  const Case cases[] = {
      // d h _ N 5 1 at 0.66, f r I at 0.45, N at 0.8: 5.45 em.
      {"dhfr_N51I", 10.0, false, 54.5},
      {"dhfr_N51I", 10.0, true, 61.3125},  // a further eighth
      {"Mm W", 20.0, false, 69.0},         // 1 + 1 + 0.45 + 1
      {"", 13.0, false, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(test::near(c.width, text_width(c.text, c.size, c.bold), kRel, kAbs)) << c.text;
}

TEST(SvgCanvas, TextBoxFollowsAnchorAndRotation) {
  struct Case {
    const char* anchor;
    double rotate;
    std::array<SvgPoint, 4> corners;
  };
  // "ab" at size 10 is 13.2 wide, 9.3 above its baseline and 2.4 below.
  const Case cases[] = {
      {"start", 0.0, {{{100.0, 40.7}, {113.2, 40.7}, {113.2, 52.4}, {100.0, 52.4}}}},
      {"middle", 0.0, {{{93.4, 40.7}, {106.6, 40.7}, {106.6, 52.4}, {93.4, 52.4}}}},
      // Turned upright and ending at its point, the text runs down from it.
      {"end", -90.0, {{{90.7, 63.2}, {90.7, 50.0}, {102.4, 50.0}, {102.4, 63.2}}}},
  };
  for (const Case& c : cases) {
    const auto box = text_box(100.0, 50.0, "ab", 10.0, c.anchor, false, c.rotate);
    for (std::size_t n = 0; n < 4; ++n) {
      EXPECT_TRUE(test::near(c.corners[n].x, box[n].x, kRel, kAbs)) << c.anchor << " corner " << n;
      EXPECT_TRUE(test::near(c.corners[n].y, box[n].y, kRel, kAbs)) << c.anchor << " corner " << n;
    }
  }
}

TEST(SvgCanvas, BoxesIntersectOnlyWhenTheyShareArea) {
  using Box = std::array<SvgPoint, 4>;
  const Box square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  struct Case {
    const char* what;
    Box other;
    bool meet;
  };
  const Case cases[] = {
      {"overlapping", {{{5, 5}, {15, 5}, {15, 15}, {5, 15}}}, true},
      {"sharing an edge", {{{10, 0}, {20, 0}, {20, 10}, {10, 10}}}, false},
      {"apart", {{{11, 0}, {20, 0}, {20, 10}, {11, 10}}}, false},
      {"inside", {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}}, true},
      // Diamonds: their bounding boxes overlap the square's either way;
      // the first stays beyond the line x + y = 20 through its corner.
      {"a diamond off the corner", {{{17, 7}, {27, 17}, {17, 27}, {7, 17}}}, false},
      {"a diamond over the corner", {{{14, 4}, {24, 14}, {14, 24}, {4, 14}}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boxes_intersect(square, c.other), c.meet) << c.what;
    EXPECT_EQ(boxes_intersect(c.other, square), c.meet) << c.what << ", turned about";
  }
}

TEST(SvgCanvas, WrapTextBreaksAtBlanksThenInsideLongWords) {
  struct Case {
    const char* text;
    double width;
    std::vector<std::string> lines;
  };
  // At size 10: dhfr_N51I 54.5, dhfr_C59R 58, dhps_K540E 68.8, a blank 4.5.
  const Case cases[] = {
      {"dhfr_N51I dhfr_C59R dhps_K540E", 200.0, {"dhfr_N51I dhfr_C59R dhps_K540E"}},
      {"dhfr_N51I dhfr_C59R dhps_K540E", 150.0, {"dhfr_N51I dhfr_C59R", "dhps_K540E"}},
      {"dhfr_N51I dhfr_C59R dhps_K540E", 60.0, {"dhfr_N51I", "dhfr_C59R", "dhps_", "K540E"}},
      {"ABCDEFGH", 20.0, {"AB", "CD", "EF", "GH"}},  // 8 a capital, no separator
      {"  two   blanks ", 500.0, {"two blanks"}},
      {"", 50.0, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, 10.0, c.width), c.lines) << c.text;
}

TEST(SvgCanvas, NiceRangeRoundsOutwardWithinItsBounds) {
  struct Case {
    double lo, hi, floor, ceiling;
    double first, last;
  };
  const Case cases[] = {
      {0.81, 0.93, 0.0, 1.0, 0.80, 0.94},      // step 0.02
      {0.02, 0.97, 0.0, 1.0, 0.0, 1.0},        // step 0.2
      {1.2, 2.9, 1.0, 1e9, 1.0, 3.0},          // step 0.5
      {0.5, 0.5, 0.0, 1.0, 0.44, 0.56},        // widened by 0.05, step 0.02
      {0.001, 0.004, 0.0, 1.0, 0.001, 0.004},  // step 0.0005
  };
  for (const Case& c : cases) {
    const auto ends = nice_range(c.lo, c.hi, c.floor, c.ceiling);
    EXPECT_TRUE(test::near(c.first, ends[0], 1e-12, 1e-12)) << c.lo << " to " << c.hi;
    EXPECT_TRUE(test::near(c.last, ends[1], 1e-12, 1e-12)) << c.lo << " to " << c.hi;
  }
}

// Every combination of `markers` as the markers at which it carries the
// mutant, as a haplotype is named.
std::vector<std::vector<std::string>> combinations(const std::vector<std::string>& markers) {
  std::vector<std::vector<std::string>> labels;
  for (std::size_t bits = 0; bits < (std::size_t{1} << markers.size()); ++bits) {
    std::string name;
    for (std::size_t m = 0; m < markers.size(); ++m)
      if (bits & (std::size_t{1} << m)) name += (name.empty() ? "" : " ") + markers[m];
    labels.push_back({std::to_string(bits), name.empty() ? "wildtype" : name});
  }
  return labels;
}

TEST(SvgCanvas, SlotLabelsStackTurnOrThinAndNeverMeet) {
  const std::vector<std::string> eight = {"dhfr_N51I",  "dhfr_C59R",  "dhfr_S108N", "dhfr_I164L",
                                          "dhps_S436A", "dhps_A437G", "dhps_K540E", "dhps_A581G"};
  struct Case {
    const char* what;
    std::vector<std::string> markers;
    std::size_t texts;  // text elements written
    bool upright;
  };
  const Case cases[] = {
      // 8 slots of 104 px: a number over the names, which wrap only for
      // the triple mutant (130 px as one line).
      {"3 short markers", {"N51I", "C59R", "S108N"}, 8 + 9, false},
      // Two long names (152 px) take two lines and three take three.
      {"3 long markers", {"dhfr_N51I", "dhfr_C59R", "dhps_K540E"}, 8 + 13, false},
      // 256 slots of 3.24 px: upright lines 19.2 px thick (1.17 em of 13 px
      // and a 4 px gap), so one slot in 6 is labelled: slots 0, 6, ..., 252.
      {"8 long markers", eight, 43, true},
  };
  for (const Case& c : cases) {
    SvgCanvas canvas(960.0);
    const auto labels = combinations(c.markers);
    const double slot = 830.0 / static_cast<double>(labels.size());
    const double height = draw_slot_labels(canvas, 100.0, slot, labels, 20.0, kTickFont);
    const std::string svg = canvas.document(20.0 + height, c.what);
    const auto texts = test::svg_texts(svg);
    EXPECT_EQ(texts.size(), c.texts) << c.what;
    EXPECT_EQ(svg.find("rotate(") != std::string::npos, c.upright) << c.what;
    for (const std::string& fault : test::layout_faults(svg))
      ADD_FAILURE() << c.what << ": " << fault;
    EXPECT_EQ(test::render_fault(svg), "") << c.what;
  }
}

// The estimate holds what the renderer draws: the ink of each text lies in
// the box text_box gives it. The texts are the widest and the tallest the
// font has (runs of W, m, M, %, @ and capitals), digits, descenders and
// the names the figures hold, upright and turned, regular and bold.
TEST(SvgCanvas, TheRenderedInkLiesInsideTheEstimatedBox) {
  struct Case {
    const char* text;
    double size;
    bool bold;
    double rotate;
  };
  const Case cases[] = {
      {"WWWWWWWWWW", 20.0, false, 0.0},
      {"mmmmmmmmmm", 20.0, true, 0.0},
      {"MMMMMMMMMM", 20.0, true, 0.0},
      {"%%%%@@@@", 20.0, false, 0.0},
      {"OOOQQQGGGHHHNNN", 13.0, true, 0.0},
      {"0123456789 -1.2e-13", 13.0, false, 0.0},
      {"gjpqy|_", 20.0, false, 0.0},
      {"dhfr_N51I dhps_K540E", 13.0, false, -90.0},
      {"Blantyre_North_District_Hospital", 15.0, true, -90.0},
      {"haplotype [0][1][1]", 18.0, true, 0.0},
  };
  for (const Case& c : cases) {
    SvgCanvas canvas(700.0);
    // Upright, from (20, 60); turned, down from (60, 20), as labels go.
    const bool upright = c.rotate == 0.0;
    const double x = upright ? 20.0 : 60.0;
    const double y = upright ? 60.0 : 20.0;
    const char* anchor = upright ? "start" : "end";
    canvas.text(x, y, c.text, c.size, anchor, "#000000", c.bold, c.rotate);
    const auto box = text_box(x, y, c.text, c.size, anchor, c.bold, c.rotate);
    double left = box[0].x, right = box[0].x, top = box[0].y, bottom = box[0].y;
    for (const SvgPoint& p : box) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    // Anti-aliasing tints the pixel a glyph's edge only touches.
    constexpr double kEdge = 1.0;
    const auto ink = test::ink_box(canvas.document(500.0, c.text));
    ASSERT_GE(ink[0], 0.0) << c.text << ": nothing rendered";
    EXPECT_GE(ink[0], left - kEdge) << c.text;
    EXPECT_GE(ink[1], top - kEdge) << c.text;
    EXPECT_LE(ink[2], right + kEdge) << c.text;
    EXPECT_LE(ink[3], bottom + kEdge) << c.text;
  }
}

}  // namespace
}  // namespace qdl
