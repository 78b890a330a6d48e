// ReportWatch: splits the report into lines, keeps the text of each
// warning bracket, and keeps the last paragraph.
#include "results/report_watch.h"

namespace qdl {

void ReportWatch::written(const char* text, std::size_t length) {
  if (in_warning_) warning_text_.append(text, length);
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

void ReportWatch::warning_begins(WarningKind kind) {
  warning_ends();  // brackets do not nest: a new one ends any still open
  in_warning_ = true;
  warning_kind_ = kind;
}

// The warning's text without the line ends (and blank lines) that close it.
void ReportWatch::warning_ends() {
  if (!in_warning_) return;
  in_warning_ = false;
  const std::size_t last = warning_text_.find_last_not_of('\n');
  if (last != std::string::npos) keep_warning(warning_text_.substr(0, last + 1), warning_kind_);
  warning_text_.clear();
}

void ReportWatch::keep_warning(const std::string& text, WarningKind kind) {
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
  warnings_.push_back({text, kind, 1, replicate_});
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
