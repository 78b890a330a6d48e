// QDLloci.tsv: the calls of samples over 1 to 8 named loci, read into the
// observations the likelihood core takes, with the fate of every record.
#pragma once

#include <string>
#include <vector>

#include "core/output_sink.h"
#include "data/field_data_summary.h"
#include "io/marker_name.h"
#include "model/loci_observations.h"

namespace qdl {

constexpr const char* kLociDataFile = "QDLloci.tsv";

// One locus column: its name as the header gives it, and what the name says.
struct LocusColumn {
  std::string name;  // gene:XnnY
  MarkerName marker;
};

// What the reader needs of the run's settings.
struct LociReadSettings {
  int max_clones = 0;
  char clonality_known = 'n';                // 'y', 'n' or 'p', as the parameter file gives it
  std::vector<std::string> ignored_columns;  // header names read past
};

// One record (a line after the header that is not blank): its line in the
// file, its sample ("" without a sample column) and what became of it:
// malformed for a count of fields other than the header's, invalid_code
// for a call that is not one, moi_out_of_range, missing_moi,
// mixed_with_one_clone, and missing_code when every locus is missing.
struct LociRecord {
  int line = 0;
  std::string sample;
  RecordFate fate = RecordFate::kept;
  // The locus (0 for the first) whose call the fate is about: a call that
  // is not one, or a mixed call with MOI 1; -1 for any other fate.
  int locus = -1;
};

// What the file holds: its loci in locus order, the kept samples (with the
// MOI only where it is used: never when clonality_known is 'n'), the sample
// of each kept record at the same place, and every record in file order.
struct LociDataFile {
  std::vector<LocusColumn> loci;
  LociObservations observations;
  std::vector<std::string> samples;
  std::vector<LociRecord> records;
};

// Reads the text of QDLloci.tsv (after any byte-order mark): `#` comment
// lines, then the header, then one record a line, fields split on tabs
// and stripped of blanks, CRLF accepted. A line of nothing but blanks and
// tabs is no record. A record at fault is reported with its line and column
// and skipped. A fault of the whole file (no header, no locus column, more
// than kMaxLoci, a column unknown or repeated, no moi column while
// clonality_known is y) is reported and stops the run.
LociDataFile parse_loci_data(const std::string& text, const LociReadSettings& settings,
                             OutputSink& out);

// Opens QDLloci.tsv in `directory` (past a byte-order mark) and parses it;
// stops the run when it cannot be opened or read.
LociDataFile read_loci_data_file(const std::string& directory, const LociReadSettings& settings,
                                 OutputSink& out);

// A field as a message quotes it: control characters as '?', and at most
// 40 characters, then "...".
std::string shown_field(const std::string& field);

// What the larger class table of `loci` loci would cost: the bytes of one
// table of 3^loci doubles, and the seconds of one evaluation of the
// likelihood at `max_clones`, about 3^loci (max_clones + loci) operations.
struct LociTableCost {
  double bytes;
  double seconds;
};
LociTableCost loci_table_cost(int loci, int max_clones);

}  // namespace qdl
