// Reading a lab's calls into genotype codes, and finding which coding a
// table uses from the calls it holds.
#include "import/call_coding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "import/text_fields.h"

namespace qdl {
namespace {

// Command-line names of the codings. coding_name and coding_from_name search this table in both
// directions, and coding_names lists it in this order, so "auto" comes first.
constexpr std::array<std::pair<const char*, CallCoding>, 5> kCodingNames{{
    {"auto", CallCoding::automatic},
    {"012-both", CallCoding::both012},
    {"012-mixed", CallCoding::mixed012},
    {"0-0.5-1", CallCoding::half},
    {"letters", CallCoding::letters},
}};

// The words of the letters coding, in lower case, with their codes.
constexpr std::array<std::pair<const char*, int>, 16> kCallWords{{
    {"w", 0},
    {"wt", 0},
    {"wild", 0},
    {"wildtype", 0},
    {"wild-type", 0},
    {"m", 2},
    {"mut", 2},
    {"mutant", 2},
    {"b", 1},
    {"both", 1},
    {"mix", 1},
    {"mixed", 1},
    {"h", 1},
    {"het", 1},
    {"wt/mut", 1},
    {"mut/wt", 1},
}};

// Compares the cell with each word exactly, after trimmed and lower. "Mut" matches "mut" and gives
// 2. "wt / mut", with spaces inside, matches no word.
std::optional<int> word_code(const std::string& cell) {
  const std::string word = lower(trimmed(cell));
  for (const auto& [name, code] : kCallWords)
    if (word == name) return code;
  return std::nullopt;
}

// The call as a number, when the whole cell is one (0, 0.5, 1, 2, "1.0").
std::optional<double> number_of(const std::string& cell) {
  const std::string text = trimmed(cell);
  // Without this check, strtod on an empty text leaves `end` at the start, which equals start plus
  // size 0, so a blank would be read as 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole trimmed text must be consumed. "1.0" gives 1.0, but "1a" stops at 'a' and gives no
  // number.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// The problem quotes the trimmed cell and names the coding it failed under, for the log and
// refusal messages.
CallReading unreadable(const std::string& cell, CallCoding coding) {
  return CallReading{std::nullopt, "call '" + trimmed(cell) + "' is not a call of the " +
                                       coding_name(coding) + " coding"};
}

// "line 4" or "lines 4, 9 and 12", for messages; at most ten are named.
std::string lines_text(const std::vector<int>& lines) {
  constexpr std::size_t kNamed = 10;
  std::string text = lines.size() == 1 ? "line " : "lines ";
  for (std::size_t n = 0; n < lines.size() && n < kNamed; ++n) {
    if (n > 0) text += n + 1 == lines.size() ? " and " : ", ";
    text += std::to_string(lines[n]);
  }
  if (lines.size() > kNamed) text += " and " + std::to_string(lines.size() - kNamed) + " more";
  return text;
}

// Both thresholds must hold. With 80 samples of MOI 1, at least 5 and at least 8 rows are needed,
// so 6 rows fail. The rows are distinct lines, since note_row keeps one entry per row.
bool enough_rows(const std::vector<int>& rows, int single_clone_samples) {
  const auto count = static_cast<double>(rows.size());
  return count >= kFewestDecidingRows &&
         count >= kSmallestDecidingShare * static_cast<double>(single_clone_samples);
}

// Only called when `rows` is non-empty, because detect_coding reaches it only after a call of 1 or
// 2 in a sample of MOI 1.
std::string too_few_rows(const std::vector<int>& rows, int single_clone_samples, const char* call,
                         const char* coding) {
  return "only " + std::to_string(rows.size()) + " of the " + std::to_string(single_clone_samples) +
         " samples of MOI 1 (" + lines_text(rows) + ") hold a call of " + call +
         ", which points to " + coding + ", and a coding is taken only when at least " +
         std::to_string(kFewestDecidingRows) +
         " samples and 10% of the samples of MOI 1 show it: one mistyped call could be all there "
         "is";
}

}  // namespace

// Every CallCoding value has an entry, so the final "auto" is reached only for a value outside the
// enum.
const char* coding_name(CallCoding coding) {
  for (const auto& [name, value] : kCodingNames)
    if (value == coding) return name;
  return "auto";
}

// The match is exact and case-sensitive. Any other text gives no coding.
std::optional<CallCoding> coding_from_name(const std::string& name) {
  for (const auto& [text, value] : kCodingNames)
    if (name == text) return value;
  return std::nullopt;
}

std::vector<std::string> coding_names() {
  std::vector<std::string> names;
  for (const auto& entry : kCodingNames) names.emplace_back(entry.first);
  return names;
}

bool is_missing_text(const std::string& cell) {
  const std::string text = lower(trimmed(cell));
  // "n" is not a word of the letters coding, so reading it as missing clashes with no call.
  if (text.empty() || text == "na" || text == "n" || text == "-") return true;
  const auto value = number_of(text);
  // Any text that reads as the number 99, such as "99" or "99.0", marks a missing call.
  return value && *value == 99.0;
}

CallReading read_call(const std::string& cell, CallCoding coding, bool decimal_commas) {
  // Missing is tested before the coding, so 99 never reaches the switch and gives kMissingCall
  // under every coding.
  if (is_missing_text(cell)) return CallReading{kMissingCall, ""};
  if (coding == CallCoding::letters) {
    const auto code = word_code(cell);
    // The letters coding reads words only. A number under it is unreadable.
    return code ? CallReading{*code, ""} : unreadable(cell, coding);
  }
  // When decimal_comma_number gives nothing, the cell is read as written.
  const auto value = number_of(decimal_commas ? decimal_comma_number(cell).value_or(cell) : cell);
  if (!value) return unreadable(cell, coding);
  const double v = *value;
  // Each case maps the lab's values onto the data file's codes (0 wildtype, 1 mixed, 2 mutant).
  // Any other number is unreadable. automatic falls to default and reads nothing, so it must be
  // resolved first.
  switch (coding) {
    case CallCoding::both012:
      if (v == 0.0) return CallReading{0, ""};
      // Under 012-both, 1 is the mutant and 2 is both forms, so the two are swapped.
      if (v == 1.0) return CallReading{2, ""};
      if (v == 2.0) return CallReading{1, ""};
      break;
    case CallCoding::mixed012:
      if (v == 0.0 || v == 1.0 || v == 2.0) return CallReading{static_cast<int>(v), ""};
      break;
    case CallCoding::half:
      if (v == 0.0) return CallReading{0, ""};
      // The 0.5 of a mixed call becomes code 1.
      if (v == 0.5) return CallReading{1, ""};
      if (v == 1.0) return CallReading{2, ""};
      break;
    default:
      break;
  }
  return unreadable(cell, coding);
}

void add_sample(bool single_clone, CodingEvidence& evidence) {
  // The count of rows of MOI 1 is the base of the share in enough_rows.
  if (single_clone) ++evidence.single_clone_samples;
}

void add_evidence(const std::string& cell, bool single_clone, int line, const std::string& where,
                  CodingEvidence& evidence) {
  // Words are tried before numbers. Numbers other than 0, 0.5, 1 and 2 leave no evidence and are
  // refused when the rows are read.
  if (is_missing_text(cell)) return;
  if (word_code(cell)) {
    if (!evidence.letters) evidence.first_letter = where;
    evidence.letters = true;
    return;
  }
  const auto value = number_of(cell);
  if (!value) return;  // fits no coding: refused with its row
  const double v = *value;
  if (v != 0.0 && v != 0.5 && v != 1.0 && v != 2.0) return;
  evidence.numbers = true;
  if (v == 0.5) {
    if (!evidence.half) evidence.first_half = where;
    evidence.half = true;
  }
  // A row with two calls of the same kind counts once.
  const auto note_row = [line](std::vector<int>& lines) {
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  };
  if (v == 1.0) {
    evidence.one = true;
    if (single_clone) {
      ++evidence.one_in_single;
      note_row(evidence.one_lines);
    }
  }
  if (v == 2.0) {
    if (!evidence.two) evidence.first_two = where;
    evidence.two = true;
    if (single_clone) {
      ++evidence.two_in_single;
      note_row(evidence.two_lines);
    }
  }
}

// The order of the tests decides. Words, or no call at all, settle it first. Then 0.5 names the
// 0-0.5-1 coding, unless a 2 is also present. Only after that do samples of MOI 1 tell the two
// 0/1/2 codings apart. Example: 60 samples of MOI 1, 7 of them with a call of 1 and none with 2,
// pass enough_rows (7 ≥ 5 and 7 ≥ 6) and give 012-both.
CodingChoice detect_coding(const CodingEvidence& e) {
  if (e.letters && e.numbers)
    return {std::nullopt, "the calls hold both words (" + e.first_letter + ") and numbers"};
  if (e.letters) return {CallCoding::letters, "the calls are words such as W, M and B"};
  if (!e.numbers)
    return {CallCoding::mixed012, "no call is given: every coding reads the table alike"};
  if (e.half && e.two)
    return {std::nullopt, "the calls hold both 0.5 (" + e.first_half + ") and 2 (" + e.first_two +
                              "), which no coding has together"};
  // A 1 among 0.5 calls is the mutant under 0-0.5-1, so no test of MOI 1 is needed.
  if (e.half) return {CallCoding::half, "a call of 0.5 (" + e.first_half + ") marks a mixed call"};
  if (!e.one && !e.two)
    return {CallCoding::mixed012, "every call is 0 (wildtype): every coding reads them alike"};
  const std::string single = " among samples of MOI 1";
  // A 1 in one single-clone sample and a 2 in another cannot both be the mutant under a single
  // coding.
  if (e.one_in_single > 0 && e.two_in_single > 0)
    return {std::nullopt,
            "calls of 1 (" + std::to_string(e.one_in_single) + ", " + lines_text(e.one_lines) +
                ") and of 2 (" + std::to_string(e.two_in_single) + ", " + lines_text(e.two_lines) +
                ")" + single + " point to different codings, and one clone cannot be mixed"};
  if (e.one_in_single > 0) {
    if (!enough_rows(e.one_lines, e.single_clone_samples))
      return {std::nullopt, too_few_rows(e.one_lines, e.single_clone_samples, "1", "012-both")};
    return {CallCoding::both012, std::to_string(e.one_in_single) + " call(s) of 1" + single +
                                     ", where one clone cannot be mixed: 1 is the mutant"};
  }
  if (e.two && e.two_in_single > 0) {
    if (!enough_rows(e.two_lines, e.single_clone_samples))
      return {std::nullopt, too_few_rows(e.two_lines, e.single_clone_samples, "2", "012-mixed")};
    return {CallCoding::mixed012, std::to_string(e.two_in_single) + " call(s) of 2" + single +
                                      ", where one clone cannot hold both forms: 2 is the mutant"};
  }
  // Neither any sample of MOI 1 nor a 2 decides it, so the choice is left to --coding.
  if (!e.two)
    return {std::nullopt,
            "the calls are 0 and 1 only: 1 is the mutant in 012-both and 0-0.5-1 but mixed in "
            "012-mixed, and no sample of MOI 1 with a call of 1 tells them apart"};
  return {std::nullopt,
          "the calls are 0, 1 and 2: 1 is the mutant in 012-both but mixed in 012-mixed, and no "
          "sample of MOI 1 with a call of 1 or 2 tells them apart"};
}

}  // namespace qdl
