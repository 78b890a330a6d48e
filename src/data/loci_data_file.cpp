// Reading QDLloci.tsv: the header names the loci, each line after it is one
// sample's calls. A record at fault is reported and skipped; a header at
// fault stops the run, since nothing after it can be read.
#include "data/loci_data_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "core/fatal_stop.h"
#include "data/data_record.h"
#include "io/input_file.h"
#include "io/whole_file.h"

namespace qdl {
namespace {

// Header names matched exactly, with no change of case, against each field of the header.
constexpr const char* kSampleColumn = "sample";
constexpr const char* kMoiColumn = "moi";
constexpr std::size_t kLongestQuote = 40;  // characters of a field quoted in a message
// The time the cost estimate allows for each operation of one likelihood evaluation.
constexpr double kSecondsPerOperation = 1e-9;

// What a column of the header holds.
enum class ColumnRole { locus, sample, moi, ignored };

// One entry per header field, in order, so a record's field c is read by columns[c].
struct Column {
  ColumnRole role;
  // The locus's position in the loci list for a locus column, and -1 for any other role.
  int locus;  // its place among the loci, for a locus column
};

// Line counts from 1; the sample and MOI columns are 0-based field indexes, or -1 when the header
// lacks them.
struct Header {
  int line = 0;
  std::vector<Column> columns;
  int sample_column = -1;
  int moi_column = -1;
};

// Splits on newlines and drops one trailing carriage return, so CRLF files read alike. Empty lines
// stay as empty strings, keeping each line's number equal to its index plus one; a final newline
// adds no empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Splits on tabs only and trims spaces, not tabs, from each field's ends. An empty line gives one
// empty field, and a trailing tab gives a last empty field, so field counts match the tabs.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find('\t', start);
    std::string field = line.substr(start, end == std::string::npos ? end : end - start);
    const auto first = field.find_first_not_of(' ');
    field = first == std::string::npos ? std::string() : field.substr(first);
    field.erase(field.find_last_not_of(' ') + 1);
    fields.push_back(std::move(field));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// True for an empty line or one of spaces and tabs only.
bool blank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Missing means an empty field, NA, or the missing code written as plain digits; the same number
// with a leading zero is not missing and fails as a call.
bool missing_value(const std::string& field) {
  return field.empty() || field == "NA" || field == std::to_string(kMissingData);
}

// Calls are exact text, so 00 or 1.0 are no call and the record gets the invalid_code fate.
std::optional<LocusCall> locus_call(const std::string& field) {
  if (missing_value(field)) return LocusCall::kMissing;
  if (field == "0") return LocusCall::kWildtype;
  if (field == "1") return LocusCall::kBoth;
  if (field == "2") return LocusCall::kMutant;
  return std::nullopt;
}

// The whole field must be digits of an int: a sign of minus is accepted, a plus, decimal point or
// trailing text is refused, and a value out of int range fails.
std::optional<int> whole_number(const std::string& field) {
  int value = 0;
  const auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || parsed.ec != std::errc() || parsed.ptr != field.data() + field.size())
    return std::nullopt;
  return value;
}

// Decimal units, rounded. Worked example: 472392 bytes prints as 472 kB.
std::string size_text(double bytes) {
  char text[64];
  if (bytes < 1e6)
    std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
  else if (bytes < 1e9)
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
  else
    std::snprintf(text, sizeof text, "%.0f GB", bytes / 1e9);
  return text;
}

std::string time_text(double seconds) {
  char text[64];
  if (seconds < 1e-3)
    std::snprintf(text, sizeof text, "%.0f microseconds", seconds * 1e6);
  else if (seconds < 1.0)
    std::snprintf(text, sizeof text, "%.0f milliseconds", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.0f seconds", seconds);
  return text;
}

// Gives the cost at the number of loci the header names and at the largest allowed count, then
// stops the run.
[[noreturn]] void refuse_too_many_loci(int line, int column, const std::string& name, int loci,
                                       int max_clones, OutputSink& out) {
  const LociTableCost cost = loci_table_cost(loci, max_clones);
  const LociTableCost most = loci_table_cost(kMaxLoci, max_clones);
  out.write(
      "ERROR in QDLloci.tsv line %d, column %d (%s): the header names %d loci but one analysis "
      "holds at most %d\n",
      line, column, shown_field(name).c_str(), loci, kMaxLoci);
  out.write(
      "at %d loci the table of observation classes holds 3^%d = %.0f entries (%s), and one "
      "evaluation of the likelihood would take about %s, against %s and %s at %d loci; an "
      "analysis with its limits makes many thousands of evaluations\n",
      loci, loci, std::pow(3.0, loci), size_text(cost.bytes).c_str(),
      time_text(cost.seconds).c_str(), size_text(most.bytes).c_str(),
      time_text(most.seconds).c_str(), kMaxLoci);
  out.write("analyse at most %d loci at once, or list the others to be ignored\n", kMaxLoci);
  fatal_stop(out);
}

bool ignored_column(const std::string& name, const LociReadSettings& settings) {
  return std::find(settings.ignored_columns.begin(), settings.ignored_columns.end(), name) !=
         settings.ignored_columns.end();
}

// Reads the header at `line` (from 1) into the columns and the loci.
Header read_header(const std::string& text, int line, const LociReadSettings& settings,
                   std::vector<LocusColumn>& loci, OutputSink& out) {
  Header header;
  header.line = line;
  const std::vector<std::string> names = split_fields(text);
  int locus_columns = 0;
  // Counted before the main pass so the refusal can quote the full number of loci named, not the
  // count reached when the limit is hit.
  for (const std::string& name : names)
    if (!ignored_column(name, settings) && marker_name(name)) ++locus_columns;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string& name = names[c];
    const int column = static_cast<int>(c) + 1;
    // Ignored names skip every later check, so an ignored name may repeat or be any text.
    if (ignored_column(name, settings)) {
      header.columns.push_back({ColumnRole::ignored, -1});
      continue;
    }
    // Any earlier field of the same text stops the run, including sample and moi given twice.
    for (std::size_t before = 0; before < c; ++before) {
      if (names[before] != name) continue;
      out.write("ERROR in QDLloci.tsv line %d, column %d: '%s' is column %d already\n", line,
                column, shown_field(name).c_str(), static_cast<int>(before) + 1);
      fatal_stop(out);
    }
    if (name == kSampleColumn) {
      header.sample_column = static_cast<int>(c);
      header.columns.push_back({ColumnRole::sample, -1});
      continue;
    }
    if (name == kMoiColumn) {
      header.moi_column = static_cast<int>(c);
      header.columns.push_back({ColumnRole::moi, -1});
      continue;
    }
    const auto marker = marker_name(name);
    if (!marker) {
      out.write(
          "ERROR in QDLloci.tsv line %d, column %d: '%s' is not a column this file can hold: "
          "a locus named gene:XnnY (such as dhfr:S108N), %s or %s\n",
          line, column, shown_field(name).c_str(), kSampleColumn, kMoiColumn);
      fatal_stop(out);
    }
    // Loci clash by gene and position only, so two names that differ only in the letters of the
    // forms are the same codon and stop the run.
    for (const LocusColumn& earlier : loci) {
      if (earlier.marker.gene != marker->gene || earlier.marker.position != marker->position)
        continue;
      out.write(
          "ERROR in QDLloci.tsv line %d, column %d: '%s' is codon %d of %s again, already "
          "given as '%s'\n",
          line, column, shown_field(name).c_str(), marker->position,
          shown_field(marker->gene).c_str(), shown_field(earlier.name).c_str());
      fatal_stop(out);
    }
    // Checked before adding, so the list never grows past kMaxLoci.
    if (static_cast<int>(loci.size()) == kMaxLoci)
      refuse_too_many_loci(line, column, name, locus_columns, settings.max_clones, out);
    header.columns.push_back({ColumnRole::locus, static_cast<int>(loci.size())});
    loci.push_back({name, *marker});
  }
  if (loci.empty()) {
    out.write(
        "ERROR in QDLloci.tsv line %d: the header names no locus; a locus column is named "
        "gene:XnnY (such as dhfr:S108N)\n",
        line);
    fatal_stop(out);
  }
  // With clonality_known y every record needs an MOI, so the column itself must exist.
  if (settings.clonality_known == 'y' && header.moi_column < 0) {
    out.write(
        "ERROR in QDLloci.tsv line %d: clonality_known is y but the header has no %s column\n",
        line, kMoiColumn);
    fatal_stop(out);
  }
  return header;
}

// Reports one fault of a record; the record's fate is its first fault.
void fault(LociRecord& record, RecordFate fate, OutputSink& out, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The message is cut to 511 characters and begins with its own separator to follow the line
// number. Each fault writes a warning, but only the first sets the fate, which is the one kept.
void fault(LociRecord& record, RecordFate fate, OutputSink& out, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WarningLines warning(out, WarningKind::record);
  out.write("WARNING QDLloci.tsv line %d%s, so this record will be ignored\n", record.line, text);
  if (record.fate == RecordFate::kept) record.fate = fate;
}

// Reads one record; `sample` is filled when the record is kept.
LociRecord read_record(const std::string& text, int line, const Header& header,
                       const std::vector<LocusColumn>& loci, const LociReadSettings& settings,
                       LociSample& sample, OutputSink& out) {
  LociRecord record;
  record.line = line;
  const std::vector<std::string> fields = split_fields(text);
  // Taken before any check so that a faulty record still carries its sample name.
  if (header.sample_column >= 0 && static_cast<std::size_t>(header.sample_column) < fields.size())
    record.sample = fields[static_cast<std::size_t>(header.sample_column)];
  if (fields.size() != header.columns.size()) {
    // The first column past the shorter list. Worked example: 3 fields against 4 columns names
    // column 4; 5 against 4 names column 5.
    const int column = static_cast<int>(std::min(fields.size(), header.columns.size())) + 1;
    fault(record, RecordFate::malformed, out,
          ", column %d: %d fields where the header on line %d has %d", column,
          static_cast<int>(fields.size()), header.line, static_cast<int>(header.columns.size()));
    return record;
  }
  sample.calls.assign(loci.size(), LocusCall::kMissing);
  sample.moi.reset();
  std::optional<int> moi;
  // Every field is checked even after a fault, so each bad call or MOI gets its own warning.
  for (std::size_t c = 0; c < fields.size(); ++c) {
    const Column& column = header.columns[c];
    const int number = static_cast<int>(c) + 1;
    if (column.role == ColumnRole::locus) {
      const auto call = locus_call(fields[c]);
      const std::string& name = loci[static_cast<std::size_t>(column.locus)].name;
      // Records the first locus at fault only while the record is still clean.
      if (!call && record.fate == RecordFate::kept) record.locus = column.locus;
      if (!call)
        fault(record, RecordFate::invalid_code, out,
              ", column %d (%s): '%s' is not a call, which is 0 (wildtype), 1 (both), 2 (mutant), "
              "or 99, NA or empty when missing",
              number, shown_field(name).c_str(), shown_field(fields[c]).c_str());
      else
        sample.calls[static_cast<std::size_t>(column.locus)] = *call;
    } else if (column.role == ColumnRole::moi) {
      if (missing_value(fields[c])) {
        if (settings.clonality_known == 'y')
          fault(record, RecordFate::missing_moi, out,
                ", column %d (%s): the MOI is missing but clonality_known is y", number,
                kMoiColumn);
        continue;
      }
      moi = whole_number(fields[c]);
      // An MOI of 0, a negative one, or one above max_clones all take the same fate as text that
      // is no number.
      if (!moi || *moi < 1 || *moi > settings.max_clones) {
        fault(record, RecordFate::moi_out_of_range, out,
              ", column %d (%s): MOI '%s' is not a whole number from 1 to max_clones (%d), or 99, "
              "NA or empty when unknown",
              number, kMoiColumn, shown_field(fields[c]).c_str(), settings.max_clones);
        // Cleared so a refused MOI cannot feed the mixed-call check below.
        moi.reset();
      }
    }
  }
  // The checks below need every call and the MOI read, so they run only for records clean so far.
  if (record.fate != RecordFate::kept) return record;
  bool every_locus_missing = true;
  for (std::size_t c = 0; c < fields.size(); ++c) {
    const Column& column = header.columns[c];
    if (column.role != ColumnRole::locus) continue;
    const LocusCall call = sample.calls[static_cast<std::size_t>(column.locus)];
    every_locus_missing = every_locus_missing && call == LocusCall::kMissing;
    // An MOI that is unknown compares unequal to 1, so the check runs only when the MOI is given;
    // only the first such locus warns, as the fate changes.
    if (call == LocusCall::kBoth && moi == 1 && record.fate == RecordFate::kept) {
      record.locus = column.locus;
      fault(record, RecordFate::mixed_with_one_clone, out,
            ", column %d (%s): a mixed call in a sample of one clone", static_cast<int>(c) + 1,
            shown_field(loci[static_cast<std::size_t>(column.locus)].name).c_str());
    }
  }
  // A record with no call at any locus carries nothing to analyse.
  if (every_locus_missing && record.fate == RecordFate::kept)
    fault(record, RecordFate::missing_code, out, ": every locus is missing");
  // With clonality_known n the MOI is dropped even when the column gives one.
  if (settings.clonality_known != 'n') sample.moi = moi;
  return record;
}

}  // namespace

// Keeps the first 40 characters, turns control characters into question marks, and marks a cut
// field with three dots.
std::string shown_field(const std::string& field) {
  std::string shown = field.substr(0, kLongestQuote);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (field.size() > kLongestQuote) shown += "...";
  return shown;
}

// Worked example: 5 loci and max_clones 10 give 243 entries, 1944 bytes, and 243 × 15 × 1e-9
// seconds, shown as 4 microseconds.
LociTableCost loci_table_cost(int loci, int max_clones) {
  const double entries = std::pow(3.0, loci);
  return {entries * static_cast<double>(sizeof(double)),
          entries * static_cast<double>(max_clones + loci) * kSecondsPerOperation};
}

LociDataFile parse_loci_data(const std::string& text, const LociReadSettings& settings,
                             OutputSink& out) {
  LociDataFile file;
  const std::vector<std::string> lines = split_lines(text);
  std::size_t next = 0;
  while (next < lines.size() && (blank(lines[next]) || lines[next].front() == '#')) ++next;
  // The line quoted is the one past the last line of the file.
  if (next == lines.size()) {
    out.write(
        "ERROR in QDLloci.tsv line %d: the file ends without a header naming its loci (such as "
        "sample, dhfr:N51I, dhps:K540E, moi, separated by tabs)\n",
        static_cast<int>(lines.size()) + 1);
    fatal_stop(out);
  }
  const Header header =
      read_header(lines[next], static_cast<int>(next) + 1, settings, file.loci, out);
  file.observations.loci = static_cast<int>(file.loci.size());
  // Each nonblank line after the header yields a record, kept or not; kept ones also add a sample
  // and its name, so the two lists stay in step.
  for (++next; next < lines.size(); ++next) {
    if (blank(lines[next])) continue;
    LociSample sample;
    LociRecord record = read_record(lines[next], static_cast<int>(next) + 1, header, file.loci,
                                    settings, sample, out);
    if (record.fate == RecordFate::kept) {
      file.observations.samples.push_back(std::move(sample));
      file.samples.push_back(record.sample);
    }
    file.records.push_back(std::move(record));
  }
  return file;
}

// The stream is closed before the read result is checked; failure to open or read stops the run.
LociDataFile read_loci_data_file(const std::string& directory, const LociReadSettings& settings,
                                 OutputSink& out) {
  std::FILE* stream = open_input_file(path_in(directory, kLociDataFile));
  if (stream == nullptr) {
    out.write("cannot open %s for reading\n", kLociDataFile);
    fatal_stop(out);
  }
  std::string text;
  const bool read = read_rest(stream, text);
  std::fclose(stream);
  if (!read) {
    out.write("error reading %s\n", kLociDataFile);
    fatal_stop(out);
  }
  return parse_loci_data(text, settings, out);
}

}  // namespace qdl
