// ReportWatch: reads the report as it is written, gathering the warnings of
// the run (the texts written inside a WarningLines bracket) and the last
// paragraph, so that a stop can say why it stopped.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/output_sink.h"

namespace qdl {

// One warning text, its lines joined by line ends (the line ends after the
// last line left off), what it is about, how often the report gave it and
// the replicate in which it first appeared (0 before the first replicate).
struct WarningRecord {
  std::string text;
  WarningKind kind;
  long long count;
  int first_replicate;
};

class ReportWatch : public OutputObserver {
 public:
  // Distinct warning texts kept; later new texts are only counted.
  static constexpr std::size_t kMaxWarningTexts = 1000;
  // Lines kept of the last paragraph.
  static constexpr std::size_t kParagraphLines = 10;

  void written(const char* text, std::size_t length) override;
  void warning_begins(WarningKind kind) override;
  void warning_ends() override;

  // A warning an earlier run's report gave `count` times, first in
  // `first_replicate`: counted with this run's own, as if written here.
  void add_warning(const WarningRecord& warning);
  // Appearances an earlier run's report could not list.
  void add_not_listed(long long count) { not_listed_ += count; }

  // Warnings that appear from now on belong to `replicate`.
  void set_replicate(int replicate) { replicate_ = replicate; }

  const std::vector<WarningRecord>& warnings() const { return warnings_; }
  // Appearances of warning texts beyond the first kMaxWarningTexts.
  long long warnings_not_listed() const { return not_listed_; }

  // The lines since the last blank line that closed a paragraph (at most
  // the last kParagraphLines), including a line not yet ended.
  std::vector<std::string> last_paragraph() const;
  // The last line written that is not blank, ended or not.
  std::string last_line() const;

 private:
  void line_ended(const std::string& line);
  void keep_warning(const std::string& text, WarningKind kind);

  std::string partial_;  // the line being written
  std::deque<std::string> paragraph_;
  bool paragraph_closed_ = false;

  bool in_warning_ = false;
  WarningKind warning_kind_ = WarningKind::record;
  std::string warning_text_;  // what the open warning has written so far

  int replicate_ = 0;
  std::vector<WarningRecord> warnings_;
  std::unordered_map<std::string, std::size_t> index_;
  long long not_listed_ = 0;
};

}  // namespace qdl
