// ReportWatch: reads the report as it is written, gathering the warnings of
// the run (the texts written inside a WarningLines bracket) into groups of
// one kind, and the last paragraph, so that a stop can say why it stopped.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/output_sink.h"

namespace qdl {

// The smallest and largest value a number of a warning took.
struct ValueRange {
  double min;
  double max;
};

// The warnings of one kind: the texts that differ only in the numbers they
// carry (a percentage, a record number), counted together. `pattern` is the
// text with each number written as '#'; `values` holds the range of each
// number of the pattern, in order.
struct WarningGroup {
  WarningKind kind;
  std::string pattern;
  std::string text;             // the first text given, its lines joined by line ends
  long long count;              // appearances of all its texts
  int first_replicate;          // of the first appearance; 0 before the first replicate
  long long before_replicates;  // appearances before the first replicate
  std::vector<ValueRange> values;
};

// The pattern of `text` (each number written as '#') and the numbers it
// carries, in order. A number is a run of digits with an optional sign,
// decimal part and exponent that does not touch a letter, digit, '_' or '.'
// on either side, so that names such as "i1" or "95percent" stay words.
std::string warning_pattern(const std::string& text, std::vector<double>& numbers);

// The group of one appearance of `text` in `replicate`.
WarningGroup warning_group(const std::string& text, WarningKind kind, int replicate);

// The name of each kind in QDLresults.json ("record", "sample_size", ...),
// and the kind of a name; none for a name that is not one.
const char* warning_kind_name(WarningKind kind);
std::optional<WarningKind> warning_kind_named(const std::string& name);

class ReportWatch : public OutputObserver {
 public:
  // Groups of warnings kept; the appearances of later new groups are only
  // counted.
  static constexpr std::size_t kMaxWarningGroups = 1000;
  // Lines kept of the last paragraph.
  static constexpr std::size_t kParagraphLines = 10;

  void written(const char* text, std::size_t length) override;
  void warning_begins(WarningKind kind) override;
  void warning_ends() override;

  // Warnings not written through the report (a note of the run), or that an
  // earlier run's report gave: counted with this run's own, as if written
  // here, into the group of their pattern.
  void add_warning(const WarningGroup& warning);
  // Appearances an earlier run's report could not list.
  void add_not_listed(long long count) { not_listed_ += count; }

  // Warnings that appear from now on belong to `replicate`.
  void set_replicate(int replicate) { replicate_ = replicate; }

  // The groups in the order of their first appearance.
  const std::vector<WarningGroup>& warnings() const { return warnings_; }
  // Appearances of warnings beyond the first kMaxWarningGroups groups.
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
  std::vector<WarningGroup> warnings_;
  std::unordered_map<std::string, std::size_t> index_;
  long long not_listed_ = 0;
};

}  // namespace qdl
