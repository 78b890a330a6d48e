// ReportWatch: splits the report into lines, recognises the program's
// warnings by their opening words, and keeps the last paragraph.
#include "results/report_watch.h"

#include <cstring>

namespace qdl {
namespace {

// A warning is recognised by the start of its first line (and, where that
// start is shared with other messages, by a word it contains); the lines
// that the program writes with it follow directly.
struct WarningPattern {
  const char* starts_with;
  const char* contains;  // "" when the start alone decides
  int lines_to_follow;
};

constexpr WarningPattern kWarningPatterns[] = {
    {"WARNING>>>> sample size is small", "", 1},
    {"WARNING record ", " could not be read as four whole numbers", 1},
    {"WARNING value of ", "", 1},
    {"WARNING second codon value of ", "", 1},
    {"WARNING third codon value of ", "", 1},
    {"WARNING for record ", "", 2},
    {"WARNING certain dhfr genotypes", "", 3},
    {"WARNING", "", 0},
    {"may need to increase value of max_clones", "", 1},
    {"Hillclimb is breaking out of precision cycle", "", 0},
    {"Hillclimb having to ajdust frequencies", "", 0},
    {"probable error, CI for NB mean can exceed", "", 0},
};

bool starts_with(const std::string& line, const char* start) {
  return line.compare(0, std::strlen(start), start) == 0;
}

// The number of lines that follow a warning opened by `line`, or -1 when
// the line opens none.
int warning_lines_to_follow(const std::string& line) {
  for (const WarningPattern& w : kWarningPatterns) {
    if (!starts_with(line, w.starts_with)) continue;
    if (w.contains[0] != '\0' && line.find(w.contains) == std::string::npos) continue;
    return w.lines_to_follow;
  }
  return -1;
}

}  // namespace

void ReportWatch::written(const char* text, std::size_t length) {
  for (std::size_t n = 0; n < length; ++n) {
    if (text[n] == '\n') {
      line_ended(partial_);
      partial_.clear();
    } else {
      partial_ += text[n];
    }
  }
}

void ReportWatch::line_ended(const std::string& line) {
  watch_for_warning(line);
  if (line.empty()) {
    if (!paragraph_.empty()) paragraph_closed_ = true;
    return;
  }
  if (paragraph_closed_) {
    paragraph_.clear();
    paragraph_closed_ = false;
  }
  paragraph_.push_back(line);
  if (paragraph_.size() > kParagraphLines) paragraph_.pop_front();
}

void ReportWatch::watch_for_warning(const std::string& line) {
  if (lines_to_follow_ > 0) {
    // A blank line ends a warning early; the program never puts one inside.
    if (!line.empty()) {
      pending_ += '\n';
      pending_ += line;
      --lines_to_follow_;
      if (lines_to_follow_ > 0) return;
    }
    lines_to_follow_ = 0;
    keep_warning(pending_);
    pending_.clear();
    if (!line.empty()) return;
  }
  const int follow = warning_lines_to_follow(line);
  if (follow < 0) return;
  if (follow == 0) {
    keep_warning(line);
    return;
  }
  pending_ = line;
  lines_to_follow_ = follow;
}

void ReportWatch::keep_warning(const std::string& text) {
  const auto found = index_.find(text);
  if (found != index_.end()) {
    ++warnings_[found->second].count;
    return;
  }
  if (warnings_.size() >= kMaxWarningTexts) {
    ++not_listed_;
    return;
  }
  index_.emplace(text, warnings_.size());
  warnings_.push_back({text, 1, replicate_});
}

void ReportWatch::finish() {
  if (lines_to_follow_ > 0) {
    lines_to_follow_ = 0;
    keep_warning(pending_);
    pending_.clear();
  }
}

std::vector<std::string> ReportWatch::last_paragraph() const {
  std::vector<std::string> lines;
  // A line begun after a blank line opens a new paragraph.
  if (!(paragraph_closed_ && !partial_.empty())) lines.assign(paragraph_.begin(), paragraph_.end());
  if (!partial_.empty()) lines.push_back(partial_);
  if (lines.size() > kParagraphLines) lines.erase(lines.begin());
  return lines;
}

std::string ReportWatch::last_line() const {
  if (!partial_.empty()) return partial_;
  return paragraph_.empty() ? std::string() : paragraph_.back();
}

}  // namespace qdl
