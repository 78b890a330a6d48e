// What one read of the data file leaves for the results files: the fate of
// each record, the direct-count estimates and the prevalence counts. The
// driver owns the summary; reading the data file fills it.
#pragma once

#include <array>
#include <iterator>
#include <vector>

#include "core/analysis_state.h"

namespace qdl {

// What became of one record of the data file: kept, or the first reason it
// was ignored for, in the order the checks run.
enum class RecordFate {
  kept,
  malformed,             // not four whole numbers
  too_short,             // fewer characters than a record holds
  too_long,              // more characters than a record holds
  invalid_code,          // a codon code other than 0, 1, 2 or 99
  missing_code,          // 99 at a codon that is analysed
  moi_out_of_range,      // MOI below 1 or above max_clones
  missing_moi,           // MOI 99 while the MOI is known
  mixed_with_one_clone,  // a mixed codon in a sample of one clone
  dhfr_rule,             // a combination the dhfr rule excludes
  impossible_genotype,   // a genotype no sample of its MOI can show
};

// The name of each fate in the results files, in the order of RecordFate.
constexpr const char* kRecordFateNames[] = {"kept",
                                            "malformed",
                                            "too_short",
                                            "too_long",
                                            "invalid_code",
                                            "missing_code",
                                            "moi_out_of_range",
                                            "missing_moi",
                                            "mixed_with_one_clone",
                                            "dhfr_rule",
                                            "impossible_genotype"};
constexpr int kRecordFates = static_cast<int>(std::size(kRecordFateNames));
static_assert(static_cast<int>(RecordFate::impossible_genotype) == kRecordFates - 1,
              "one name for each RecordFate, in its order");

// The reasons a record is ignored: every fate but kept.
constexpr int kIgnoreReasons = kRecordFates - 1;

// A frequency counted directly, with its 95% interval, as the direct-count
// report gives it; no estimate when the total is 0.
struct DirectEstimate {
  bool reported;  // the report has this line under the data_type in force
  int count;
  int total;
  double frequency;
  double lower;
  double upper;
};

// A record of the data file that was ignored, and the first reason why.
struct IgnoredRecord {
  int record;
  RecordFate fate;
};

// One read of the data file as the results files show it: the fate of its
// records, its direct-count estimates and its prevalence counts.
struct FieldDataSummary {
  bool opened;       // the file was opened for this read
  bool read_to_end;  // every record was read and the reports were written
  int records_read;
  int records_kept;
  std::array<int, kIgnoreReasons> records_ignored;  // by RecordFate, less one
  std::vector<IgnoredRecord> ignored_records;       // each ignored record, in file order
  std::array<std::array<DirectEstimate, kCodons>, kDirectCountBlocks> codon_estimates;
  // Two-codon haplotypes [x][y] sit in [x][y][0].
  std::array<HaplotypeArray<DirectEstimate>, kDirectCountBlocks> haplotype_estimates;
  std::array<int, kCodons> prev_wildtype;
  std::array<int, kCodons> prev_mutant;
  std::array<int, kCodons> prev_total;
  std::array<std::array<int, 2>, 2> joint2;
  HaplotypeArray<int> joint3;
  int joint_total;
};

}  // namespace qdl
