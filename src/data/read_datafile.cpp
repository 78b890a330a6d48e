// QDLdatafile.txt: the pass over the field records, with the commentary of
// every record, the counts of the kept ones, and the reports after the last.
#include "data/read_datafile.h"

#include <cassert>
#include <cstdio>
#include <memory>

#include "core/fatal_stop.h"
#include "core/interruption.h"
#include "data/data_record.h"
#include "data/direct_count_report.h"
#include "data/direct_counts.h"
#include "data/observation_table.h"
#include "data/record_checks.h"
#include "io/input_file.h"

namespace qdl {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using DataFile = std::unique_ptr<std::FILE, FileCloser>;

void write_banner(int record, OutputSink& out) {
  out.write("\n ********* Now reading and processing record record no. %d ********\n", record);
}

// A line that does not hold four whole numbers, though its length is one a
// record can have, is quoted and ignored.
void report_malformed_record(int record, const RecordPiece& piece, OutputSink& out) {
  std::array<char, kRecordBuffer> shown;
  printable_record_text(piece, shown);
  WarningLines warning(out, WarningKind::record);
  out.write("WARNING record %d could not be read as four whole numbers: %s\n", record,
            shown.data());
  out.write("so this record will be ignored\n");
}

void keep_record(AnalysisState& state, int record, const RecordFields& f, DirectCounts& counts,
                 OutputSink& out) {
  out.write("Record %d being included in ML analysis with data %d %d %d %d\n\n", record, f.i1, f.i2,
            f.i3, f.i4);
  // The guards come before the count into observed: a record they stop on
  // would be counted outside the table, and the run ends there anyway.
  apply_direct_count_guards(state.params, f, out);
  count_observation(state, f.i1, f.i2, f.i3, f.i4);
  tally_direct_counts(state.params, record, f, counts, out);
}

// Counts a record under its fate: kept, or ignored for its first fault.
void tally_fate(RecordFate fate, int record, FieldDataSummary& summary) {
  ++summary.records_read;
  if (fate == RecordFate::kept) {
    ++summary.records_kept;
    return;
  }
  const int reason = static_cast<int>(fate) - 1;
  assert(reason >= 0 && reason < kIgnoreReasons);
  ++summary.records_ignored[static_cast<std::size_t>(reason)];
  summary.ignored_records.push_back(IgnoredRecord{record, fate});
}

// Checks, recodes and counts one record; returns its fields as they stand
// after recoding (those not read are 0).
RecordFields process_record(AnalysisState& state, int record, const RecordPiece& piece,
                            DirectCounts& counts, FieldDataSummary& summary, OutputSink& out) {
  RecordFields f{};
  const int obtained = scan_record_fields(piece.text.data(), f);
  out.write("record read as %d %d %d %d\n", f.i1, f.i2, f.i3, f.i4);
  if (obtained < 4) {
    // A line too short or too long for a record (a blank last line, say) is
    // refused by its length alone; only a line of a record's length is
    // reported as not holding four numbers.
    if (!check_record_length(record, piece.length, out)) {
      tally_fate(piece.length < kShortestRecord ? RecordFate::too_short : RecordFate::too_long,
                 record, summary);
    } else {
      report_malformed_record(record, piece, out);
      tally_fate(RecordFate::malformed, record, summary);
    }
    return f;
  }
  const RecordFate fate = check_record(state.params, record, piece.length, f, out);
  tally_fate(fate, record, summary);
  if (fate == RecordFate::kept) keep_record(state, record, f, counts, out);
  tally_prevalence(state.params, f, counts);
  return f;
}

void keep_prevalence_counts(const DirectCounts& counts, FieldDataSummary& summary) {
  summary.prev_wildtype = counts.prev_wildtype;
  summary.prev_mutant = counts.prev_mutant;
  summary.prev_total = counts.prev_total;
  summary.joint2 = counts.joint2;
  summary.joint3 = counts.joint3;
  summary.joint_total = counts.joint_total;
}

}  // namespace

void read_datafile(AnalysisState& state, const std::string& directory, FieldDataSummary& summary,
                   OutputSink& out) {
  const AnalysisParameters& p = state.params;
  assert(p.data_type >= 1 && p.data_type <= 4);
  assert(p.max_clones <= kMaxClonesLimit);
  state.tables.observed = ObservationTable{};
  summary = FieldDataSummary{};
  DirectCounts counts{};

  DataFile file(open_input_file(path_in(directory, "QDLdatafile.txt")));
  if (file == nullptr) {
    out.write("cannot open QDLdatafile %s for reading\n", "QDLdatafile.txt");
    fatal_stop(out);
  }
  out.write("file QDLdatafile.txt successfully opened for reading genotyping and MOI data\n");
  summary.opened = true;

  RecordFields last{};
  RecordPiece piece;
  int record = 1;
  write_banner(record, out);
  while (read_record_piece(file.get(), piece)) {
    stop_if_interrupted();
    last = process_record(state, record, piece, counts, summary, out);
    ++record;
    write_banner(record, out);
  }
  out.write("last line is\n");
  out.write("i1=%d i2=%d i3=%d i4=%d\n\n", last.i1, last.i2, last.i3, last.i4);
  file.reset();

  summarise_observations(state, out);
  out.write("finished reading datafile\n");
  report_direct_counts(p, counts, summary, out);
  report_prevalence(p, counts, out);
  keep_prevalence_counts(counts, summary);
  summary.read_to_end = true;
}

}  // namespace qdl
