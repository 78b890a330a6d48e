// The heading of a results figure.
#include "results/svg_heading.h"

#include <cstddef>

#include "core/version.h"

namespace qdl {
namespace {

// A stop paragraph longer than this is cut: the report holds it whole.
constexpr std::size_t kLongestShownLine = 300;

// Returns lines of up to 300 characters unchanged; a longer one keeps its first 297 characters and
// gains "...", so the result is exactly 300 long (a 450-character line becomes 297 + 3).
std::string shortened(const std::string& line) {
  if (line.size() <= kLongestShownLine) return line;
  return line.substr(0, kLongestShownLine - 3) + "...";
}

}  // namespace

// Only 'n' and kMoiPartlyKnown get their own wording; every other value of clonality_known reads
// as "MOI known".
const char* moi_description(const AnalysisParameters& p) {
  if (p.clonality_known == 'n') return "MOI not known";
  if (p.clonality_known == kMoiPartlyKnown) return "MOI known in some samples";
  return "MOI known";
}

double draw_run_heading(SvgCanvas& canvas, const std::string& started, const std::string& line,
                        bool completed, const std::vector<std::string>& stop_paragraph) {
  // Texts start 30 pixels in from the left, so taking 60 off the width leaves the same 30-pixel
  // margin on the right.
  const double room = canvas.width() - 60.0;
  const double title_size = kTitleFont + 2.0;
  const double title_y = 12.0 + kTextAscent * title_size;
  const double title_height = canvas.paragraph(
      30.0, title_y,
      std::string("Quorandelith ") + kVersion + ": results of the run started " + started,
      title_size, room, "#111111", true);
  // Takes one line spacing off the title's height and adds the descent, which puts the title's
  // last line below title_y; then a 4-pixel gap and the label's ascent give the baseline of the
  // line that says what ran.
  const double line_y = title_y + title_height - kLineSpacing * title_size +
                        kTextDescent * title_size + 4.0 + kTextAscent * kLabelFont;
  double y = line_y + canvas.paragraph(30.0, line_y, line, kLabelFont, room, "#333333") -
             kTextAscent * kLabelFont;
  // A completed run has no stop box, so the first panel may start just under the line.
  if (completed) return y;

  // The box's texts are wrapped to its inside, 12 pixels from each side.
  const double inside = room - 24.0;
  const double stop_size = kTickFont + 1.0;
  const std::string opening =
      "The run did not complete; the results below are only those reported before it "
      "stopped. The report's last lines:";
  std::vector<std::string> lines;
  for (const std::string& text : wrap_text(opening, stop_size, inside, true)) lines.push_back(text);
  // Records how many wrapped lines belong to the bold opening, so the drawing loop can tell them
  // from the report's lines.
  const std::size_t bold_lines = lines.size();
  for (const std::string& paragraph : stop_paragraph)
    for (const std::string& text : wrap_text(shortened(paragraph), kTickFont, inside))
      lines.push_back(text);
  const double line_height = kLineSpacing * stop_size;
  // The box keeps 8 pixels of padding above and below the text. Every line is given the larger
  // font's spacing, including the report's lines drawn at kTickFont.
  const double box = 16.0 + line_height * static_cast<double>(lines.size());
  canvas.rect(30.0, y, canvas.width() - 60.0, box, "#fdecea", "#c62828");
  double stop_y = y + 8.0 + kTextAscent * stop_size;
  for (std::size_t n = 0; n < lines.size(); ++n, stop_y += line_height) {
    const bool bold = n < bold_lines;
    canvas.text(42.0, stop_y, lines[n], bold ? stop_size : kTickFont, "start", "#8e0000", bold);
  }
  // Leaves an 8-pixel gap between the box and the first panel.
  return y + box + 8.0;
}

std::string figure_without_estimates(SvgCanvas& canvas, double y) {
  // Writes the notice 20 pixels below y and passes y + 50 to document, leaving 30 pixels under the
  // notice's baseline.
  canvas.text(30.0, y + 20.0, "No estimates: the run ended before a replicate was reported.",
              kLabelFont, "start");
  return canvas.document(y + 50.0, "Quorandelith results");
}

}  // namespace qdl
