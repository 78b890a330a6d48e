// ReportWatch: splits the report into lines, keeps the text of each
// warning bracket, and keeps the last paragraph.
#include "results/report_watch.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace qdl {
namespace {

constexpr std::array<const char*, 5> kWarningKindNames = {
    "record", "sample_size", "clone_distribution", "search", "likelihood"};

bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A character that makes digits beside it part of a word.
bool joins_word(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// The end of the number starting at `at`, or `at` when none starts there.
std::size_t number_end(const std::string& text, std::size_t at) {
  if (at > 0 && joins_word(text[at - 1])) return at;
  std::size_t n = at;
  if (text[n] == '-') ++n;
  if (n >= text.size() || !is_digit(text[n])) return at;
  while (n < text.size() && is_digit(text[n])) ++n;
  if (n + 1 < text.size() && text[n] == '.' && is_digit(text[n + 1])) {
    ++n;
    while (n < text.size() && is_digit(text[n])) ++n;
  }
  if (n + 1 < text.size() && (text[n] == 'e' || text[n] == 'E')) {
    std::size_t e = n + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && is_digit(text[e])) {
      n = e;
      while (n < text.size() && is_digit(text[n])) ++n;
    }
  }
  // A full stop after a number ends a sentence unless a digit follows it.
  const bool stop_ends =
      n < text.size() && text[n] == '.' && !(n + 1 < text.size() && is_digit(text[n + 1]));
  if (n < text.size() && joins_word(text[n]) && !stop_ends) return at;
  return n;
}

}  // namespace

std::string warning_pattern(const std::string& text, std::vector<double>& numbers) {
  numbers.clear();
  std::string pattern;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = number_end(text, at);
    if (end == at) {
      pattern += text[at++];
      continue;
    }
    numbers.push_back(std::strtod(text.substr(at, end - at).c_str(), nullptr));
    pattern += '#';
    at = end;
  }
  return pattern;
}

WarningGroup warning_group(const std::string& text, WarningKind kind, int replicate) {
  std::vector<double> numbers;
  WarningGroup group{kind,      warning_pattern(text, numbers), text, 1,
                     replicate, replicate == 0 ? 1 : 0,         {}};
  for (const double x : numbers) group.values.push_back({x, x});
  return group;
}

const char* warning_kind_name(WarningKind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < kWarningKindNames.size() ? kWarningKindNames[n] : "record";
}

std::optional<WarningKind> warning_kind_named(const std::string& name) {
  for (std::size_t n = 0; n < kWarningKindNames.size(); ++n)
    if (name == kWarningKindNames[n]) return static_cast<WarningKind>(n);
  return std::nullopt;
}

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
  add_warning(warning_group(text, kind, replicate_));
}

void ReportWatch::add_warning(const WarningGroup& warning) {
  if (warning.count <= 0) return;
  // The kind is part of the key: the same words under two kinds are two
  // groups.
  const std::string key = std::string(warning_kind_name(warning.kind)) + '\n' + warning.pattern;
  const auto found = index_.find(key);
  if (found == index_.end()) {
    if (warnings_.size() >= kMaxWarningGroups) {
      not_listed_ += warning.count;
      return;
    }
    index_.emplace(key, warnings_.size());
    warnings_.push_back(warning);
    return;
  }
  WarningGroup& kept = warnings_[found->second];
  kept.count += warning.count;
  kept.before_replicates += warning.before_replicates;
  if (warning.first_replicate < kept.first_replicate)
    kept.first_replicate = warning.first_replicate;
  // One pattern carries the same count of numbers.
  assert(kept.values.size() == warning.values.size());
  for (std::size_t n = 0; n < kept.values.size() && n < warning.values.size(); ++n) {
    kept.values[n].min = std::min(kept.values[n].min, warning.values[n].min);
    kept.values[n].max = std::max(kept.values[n].max, warning.values[n].max);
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
