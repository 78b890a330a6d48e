// Checking and recoding one data-file record; each fault writes its
// messages and marks the record ignored, and the later checks still run.
#include "data/record_checks.h"

#include <cassert>

#include "core/fatal_stop.h"
#include "data/record_possible.h"

namespace qdl {
namespace {

bool valid_code(int code) {
  return (code >= 0 && code <= 2) || code == kMissingData;
}

// The lines that follow the missing-data line of a codon that is not
// analysed: its 99 is read as wildtype.
void write_missing_set_to_wildtype(OutputSink& out) {
  out.write("this data is not required because this codon is not being analysed\n");
  out.write(
      "Record will be included in analysis with missing data being set to 0 i.e. homozygous "
      "wildtype\n\n");
}

// The codes at codons 1, 2 and 3. A fault at codon 1 or 2 skips the codons
// after it; a record already ignored (by its length) skips all but the test
// of codon 1's value. Returns the fault found, or kept.
RecordFate check_codons(const AnalysisParameters& p, int record, bool kept_so_far, RecordFields& f,
                        OutputSink& out) {
  if (!valid_code(f.i1)) {
    WarningLines warning(out, WarningKind::record);
    out.write(
        "WARNING value of %d in first codon of record %d is invalid, it must have value 0,1,2 or "
        "99\n",
        f.i1, record);
    out.write("so this record will be ignored\n");
    return RecordFate::invalid_code;
  }
  if (!kept_so_far) return RecordFate::kept;  // its fault is already known
  if (f.i1 == kMissingData) {
    WarningLines warning(out, WarningKind::record);
    out.write("WARNING missing data in first codon of record %d so this record will be ignored\n",
              record);
    return RecordFate::missing_code;
  }

  if (!valid_code(f.i2)) {
    WarningLines warning(out, WarningKind::record);
    out.write(
        "WARNING second codon value of %d in record %d is invalid, it must have value 0,1,2 or "
        "99\n",
        f.i2, record);
    out.write("so this record will be ignored\n");
    return RecordFate::invalid_code;
  }
  if (f.i2 == kMissingData) {
    if (p.data_type != 1) {
      WarningLines warning(out, WarningKind::record);
      out.write(
          "WARNING missing data in second codon of record %d so this record will be ignored\n",
          record);
      return RecordFate::missing_code;
    }
    out.write("missing data in second codon of record %d\n", record);
    write_missing_set_to_wildtype(out);
    f.i2 = 0;
  }

  if (!valid_code(f.i3)) {
    WarningLines warning(out, WarningKind::record);
    out.write(
        "WARNING third codon value of %d in record %d is invalid it must have value 0,1,2 or 99\n",
        f.i3, record);
    out.write("so this record will be ignored\n");
    return RecordFate::invalid_code;
  }
  if (f.i3 == kMissingData) {
    if (p.data_type == 3 || p.data_type == 4) {
      out.write(
          "missing data in third codon of record %d. This data is required in the current "
          "analsysis so this record will be ignored\n",
          record);
      return RecordFate::missing_code;
    }
    out.write("missing data in third codon of record %d\n", record);
    write_missing_set_to_wildtype(out);
    f.i3 = 0;
  }
  return RecordFate::kept;
}

// The MOI must lie in 1..max_clones, or be missing (99) when the MOI is not
// known. The two faults exclude each other.
RecordFate check_moi(const AnalysisParameters& p, int record, const RecordFields& f,
                     OutputSink& out) {
  RecordFate fate = RecordFate::kept;
  if ((f.i4 < 1 || f.i4 > p.max_clones) && f.i4 != kMissingData) {
    WarningLines warning(out, WarningKind::record);
    out.write(
        "WARNING record %d is invalid because it has less that one clone, more than the max "
        "number of clones permitted so it will be ignored\n",
        record);
    fate = RecordFate::moi_out_of_range;
  }
  if (f.i4 == kMissingData && p.clonality_known == 'y') {
    WarningLines warning(out, WarningKind::record);
    out.write("WARNING record %d has missing data for number of clones so will be ignored\n\n",
              record);
    fate = RecordFate::missing_moi;
  }
  return fate;
}

// A mixed codon needs two clones at least; every codon is looked at, the
// ones not analysed included.
bool check_mixed_with_one_clone(int record, const RecordFields& f, OutputSink& out) {
  if (f.i4 != 1 || (f.i1 != 1 && f.i2 != 1 && f.i3 != 1)) return true;
  WarningLines warning(out, WarningKind::record);
  out.write("WARNING for record %d\n", record);
  out.write("min. number of clones is set as one but one codon is heterozygous\n");
  out.write("so there must be at least two clones SO this record will be ignored\n\n");
  return false;
}

void recode_unanalysed_codons(const AnalysisParameters& p, RecordFields& f, OutputSink& out) {
  if (p.data_type == 1 && (f.i2 != 0 || f.i3 != 0)) {
    out.write(
        "User has instructed programme to only investigate one codon so others must all be set to "
        "wildtype i.e. have values 0\n");
    out.write("programe will automatically recode and read other codons as wildtype\n\n");
    f.i2 = 0;
    f.i3 = 0;
  } else if (p.data_type == 2 && f.i3 != 0) {
    out.write(
        "User has instructed programme to only investigate two codons, other must be set to "
        "wildtype i.e. have values 0\n");
    out.write(
        "programe will automatically recode and read genotypes at other codons as wildtype\n\n");
    f.i3 = 0;
  }
}

// Under the dhfr rule a mutant at codon 1 or 2 lies only on a haplotype that
// carries the mutant at codon 3.
bool check_dhfr_rule(const AnalysisParameters& p, int record, const RecordFields& f,
                     OutputSink& out) {
  if (p.data_type != 4) return true;
  const bool mutant_seen_at_1_or_2 = f.i1 == 1 || f.i1 == 2 || f.i2 == 1 || f.i2 == 2;
  const bool pure_mutant_at_1_or_2 = f.i1 == 2 || f.i2 == 2;
  const bool invalid = (f.i3 == 0 && mutant_seen_at_1_or_2) || (f.i3 == 1 && pure_mutant_at_1_or_2);
  if (!invalid) return true;
  WarningLines warning(out, WarningKind::record);
  out.write("WARNING certain dhfr genotypes are not allowed in this analysis\n");
  out.write("record %d appears to contain invalid haplotypes i.e. %d%d%d \n", record, f.i1, f.i2,
            f.i3);
  out.write(
      "may cause real difficulties in calc_LnL if probs =0 as will return value -9999999999\n");
  out.write("THIS RECORD WILL BE IGNORED\n\n");
  return false;
}

// A genotype that no sample of the record's MOI shows under the detection
// rule (a mixed codon in a sample of three clones while a detection limit
// above 1/3 loses every minority, say) has probability 0 whatever the
// frequencies: kept, it would make every log-likelihood impossible.
bool check_genotype_possible(const AnalysisParameters& p, int record, const RecordFields& f,
                             OutputSink& out) {
  if (genotype_possible(p, f)) return true;
  WarningLines warning(out, WarningKind::record);
  out.write("WARNING for record %d\n", record);
  if (p.clonality_known == 'y') {
    out.write("no sample of %d clones can show the genotype %d %d %d", f.i4, f.i1, f.i2, f.i3);
  } else {
    out.write("no sample of 1 to %d clones can show the genotype %d %d %d", p.max_clones, f.i1,
              f.i2, f.i3);
  }
  if (p.lose_minority_clones == 'y') {
    out.write(" when clones below the detection limit of %f are lost\n", p.detection_limit);
  } else {
    out.write("\n");
  }
  out.write("so this record can never be observed and will be ignored\n\n");
  return false;
}

}  // namespace

bool check_record_length(int record, int length, OutputSink& out) {
  if (length < kShortestRecord) {
    out.write(
        "record %d is too short, the usual reason is blank or incomplete lines at end of file.\n",
        record);
    out.write("This record will be ignored\n");
    return false;
  }
  if (length > kLongestRecord) {
    out.write(
        "record %d is too long, suggest check format, meanwhile this record will be ignored.\n",
        record);
    return false;
  }
  return true;
}

RecordFate check_record(const AnalysisParameters& params, int record, int length,
                        RecordFields& fields, OutputSink& out) {
  assert(params.data_type >= 1 && params.data_type <= 4);
  // Every check runs and writes its messages; the fate is the first fault.
  RecordFate fate = RecordFate::kept;
  const auto note = [&fate](RecordFate found) {
    if (fate == RecordFate::kept) fate = found;
  };
  if (!check_record_length(record, length, out)) {
    note(length < kShortestRecord ? RecordFate::too_short : RecordFate::too_long);
  }
  note(check_codons(params, record, fate == RecordFate::kept, fields, out));
  note(check_moi(params, record, fields, out));
  if (!check_mixed_with_one_clone(record, fields, out)) note(RecordFate::mixed_with_one_clone);
  if (fate == RecordFate::kept) recode_unanalysed_codons(params, fields, out);
  if (!check_dhfr_rule(params, record, fields, out)) note(RecordFate::dhfr_rule);
  if (fate == RecordFate::kept && !check_genotype_possible(params, record, fields, out))
    note(RecordFate::impossible_genotype);
  return fate;
}

void apply_direct_count_guards(const AnalysisParameters& params, const RecordFields& fields,
                               OutputSink& out) {
  bool failed = true;
  if (fields.i1 > 2) {
    out.write(
        "About to start direct counting of codons and haplotypes with a record whose value for i1 "
        "is %d\n",
        fields.i1);
  } else if (fields.i2 > 2) {
    out.write(
        "About to start direct counting of codons and haplotypes with a record whose value for i2 "
        "is %d\n",
        fields.i2);
  } else if (fields.i3 > 2) {
    out.write(
        "About to start direct counting of codons and haplotypes with a record whose value for i3 "
        "is %d\n",
        fields.i3);
  } else if (fields.i4 > params.max_clones &&
             !(fields.i4 == kMissingData && clone_distribution_fitted(params))) {
    out.write(
        "About to start direct counting of codons and haplotypes with a record whose value for i4 "
        "exceeds the max permitted number of clones %d\n",
        params.max_clones);
  } else {
    failed = false;
  }
  if (!failed) return;
  out.write("This can lead to a catastrophic error so programme is terminatings\n\n");
  fatal_stop(out);
}

}  // namespace qdl
