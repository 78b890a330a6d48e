// The checks of one data-file record, in the order their messages are
// written, with the recoding of codons that are not analysed.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "data/data_record.h"
#include "data/field_data_summary.h"

namespace qdl {

// Accepted record lengths, in characters read (line end included).
constexpr int kShortestRecord = 7;  // 0 0 0 1 without a line end
constexpr int kLongestRecord = 11;

// Writes the too-short or too-long messages; false when the length is
// outside kShortestRecord..kLongestRecord.
[[nodiscard]] bool check_record_length(int record, int length, OutputSink& out);

// Runs every check of a record whose four fields were read: its length, the
// codes at each codon, its MOI, a mixed codon with one clone, and the dhfr
// rule under data_type 4, writing the message of each fault. Recodes missing
// or non-wildtype codes at codons not analysed to 0 in `fields`. Returns
// kept, or the first fault found when the record is ignored.
[[nodiscard]] RecordFate check_record(const AnalysisParameters& params, int record, int length,
                                      RecordFields& fields, OutputSink& out);

// The guards applied to a kept record before direct counting: a code above
// 2, or an MOI above max_clones (other than a missing MOI when the MOI is
// not known), stops the run.
void apply_direct_count_guards(const AnalysisParameters& params, const RecordFields& fields,
                               OutputSink& out);

}  // namespace qdl
