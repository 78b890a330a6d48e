// Turning the rows of a lab's table into data-file records, site by site,
// with the reason for every row that cannot be used.
#include "import/import_plan.h"

#include <algorithm>
#include <map>

#include "import/site_folder.h"
#include "import/text_fields.h"
#include "io/marker_name.h"

namespace qdl {
namespace {

// The header positions of the columns the options name.
struct Columns {
  // A header index, always found. The index list of codons runs parallel to options.codon_columns.
  int sample;
  int site;  // -1 without a site column
  std::vector<int> codons;
  int moi;  // -1 without an MOI column
};

// Throws ImportError naming the option and listing the header when the column is absent.
int find_column(const LabTable& table, const std::string& name, const char* option) {
  const int index = column_index(table, name);
  if (index < 0)
    throw ImportError("column '" + name + "' (" + option +
                      ") is not in the header; the header has " + column_list(table));
  return index;
}

Columns find_columns(const LabTable& table, const ImportOptions& options) {
  // Columns are looked up in the order sample, site, codons, MOI, so a missing column is reported
  // by the first option that names it.
  Columns c{find_column(table, options.sample_column, "--sample"), -1, {}, -1};
  if (options.site_column) c.site = find_column(table, *options.site_column, "--site");
  for (const std::string& name : options.codon_columns)
    c.codons.push_back(find_column(table, name, "--codons"));
  if (options.moi_column) c.moi = find_column(table, *options.moi_column, "--moi");
  // One column read in two roles (a sample ID that is also a call, a codon
  // named twice) would give records that mean nothing.
  std::vector<std::pair<int, std::string>> roles{{c.sample, "--sample"}};
  if (c.site >= 0) roles.emplace_back(c.site, "--site");
  for (const int codon : c.codons) roles.emplace_back(codon, "--codons");
  if (c.moi >= 0) roles.emplace_back(c.moi, "--moi");
  // Each pair of roles is compared once. Example: `--sample ID --codons ID` gives "column 'ID' is
  // given for both --sample and --codons", while a codon listed twice gives "twice for --codons".
  for (std::size_t a = 0; a < roles.size(); ++a)
    for (std::size_t b = 0; b < a; ++b)
      if (roles[a].first == roles[b].first)
        throw ImportError("column '" + table.header[static_cast<std::size_t>(roles[a].first)] +
                          "' is given " +
                          (roles[a].second == roles[b].second
                               ? "twice for " + roles[a].second
                               : "for both " + roles[b].second + " and " + roles[a].second) +
                          ": each column has one role");
  return c;
}

std::string cell(const TableRow& row, int column) {
  // A column index of -1, or a row too short to have the column, reads as "". is_missing_text
  // takes that as missing, so a table without an MOI column has every MOI missing.
  if (column < 0 || static_cast<std::size_t>(column) >= row.fields.size()) return "";
  return row.fields[static_cast<std::size_t>(column)];
}

// A call as the coding reads it: in a table whose columns a comma does not
// separate, a number with a decimal comma is read with a decimal point.
std::string call_cell(const LabTable& table, const TableRow& row, int column) {
  const std::string text = cell(row, column);
  // In a comma-separated table a decimal comma would already have split the field, so the text is
  // left alone.
  if (table.delimiter == ',') return text;
  return decimal_comma_number(text).value_or(text);
}

// The MOI of a cell: 99 when missing, the whole number it holds, or none
// when it holds something else.
std::optional<int> moi_value(const std::string& text) {
  // "99" reads as missing here too, so an MOI of 99 cannot be given.
  if (is_missing_text(text)) return kMissingCall;
  const std::string t = trimmed(text);
  // Plain digits only, at most six of them, so stoi cannot overflow. "1.0", "+1" and "-1" give no
  // MOI. "0" passes here and is refused in read_moi.
  if (t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(t);
}

std::string joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

CallCoding choose_coding(const LabTable& table, const Columns& columns, const ImportOptions& o,
                         std::string& reason) {
  // A given coding is used as it is, and the table's calls are not checked against it here.
  if (o.coding != CallCoding::automatic) {
    reason = "given with --coding";
    return o.coding;
  }
  CodingEvidence evidence;
  // Every row gives evidence, including rows later refused. A missing or unreadable MOI counts as
  // not single.
  for (const TableRow& row : table.rows) {
    const auto moi = moi_value(cell(row, columns.moi));
    const bool single = moi && *moi == 1;
    add_sample(single, evidence);
    for (std::size_t c = 0; c < columns.codons.size(); ++c)
      add_evidence(call_cell(table, row, columns.codons[c]), single, row.line,
                   "line " + std::to_string(row.line) + ", column " + o.codon_columns[c], evidence);
  }
  const CodingChoice choice = detect_coding(evidence);
  // An open choice stops the whole import, rather than letting the rows be read under a guessed
  // coding.
  if (!choice.coding)
    throw ImportError("the coding of the calls in " + joined(o.codon_columns, ", ") +
                      " is ambiguous: " + choice.reason +
                      ". Say which it is with --coding 012-both, 012-mixed, 0-0.5-1 or letters");
  reason = "found from the calls: " + choice.reason;
  return *choice.coding;
}

// Whether no combination of the five dhfr haplotypes gives these codes: a
// mutant at codon 1 or 2 comes only with the mutant at codon 3.
bool outside_dhfr_rule(const std::vector<int>& c) {
  // Needs three codes, which data_type 4 guarantees. Examples: {2, 0, 1} is outside, because a
  // mutant at codon 1 comes with a mixed codon 3. {1, 0, 1} is inside. Any codes with codon 3
  // mutant are inside.
  if (c[2] == 0) return c[0] != 0 || c[1] != 0;
  if (c[2] == 1) return c[0] == 2 || c[1] == 2;
  return false;
}

// What the checks of one row found: the record, or the refusal.
struct RowResult {
  // Set only for a kept row. `fate` is filled either way.
  std::optional<ImportedRecord> record;
  RowFate fate;
};

// The faults found in one row, in the order of the checks.
class RowFaults {
 public:
  // Columns and kinds keep the order they were first met, each once. Every reason is kept. An
  // empty column, as for a field count fault, is not listed.
  void add(const std::string& column, RefusalKind kind, const std::string& reason) {
    if (!column.empty() && std::find(columns_.begin(), columns_.end(), column) == columns_.end())
      columns_.push_back(column);
    if (std::find(kinds_.begin(), kinds_.end(), kind) == kinds_.end()) kinds_.push_back(kind);
    reasons_.push_back(reason);
  }
  bool any() const { return !reasons_.empty(); }
  // A refused fate has no record number (0) and carries the joined columns, reasons and kinds.
  RowFate fate(const TableRow& row, const std::string& sample, const std::string& site) const {
    return RowFate{row.line, sample, site, false, 0, joined(columns_, "; "), joined(reasons_, "; "),
                   kinds_};
  }

 private:
  std::vector<std::string> columns_;
  std::vector<std::string> reasons_;
  std::vector<RefusalKind> kinds_;
};

// Keeps state across rows: the first line of each sample ID, and the counts of unreadable calls.
// Rows must therefore be read once each, in table order.
class RowReader {
 public:
  RowReader(const LabTable& table, const ImportOptions& options, const Columns& columns,
            CallCoding coding, int data_type, int max_clones)
      : table_(table),
        options_(options),
        columns_(columns),
        coding_(coding),
        data_type_(data_type),
        max_clones_(max_clones),
        loci_(imports_loci(options)) {}

  // Every check runs on every row, so that a refused row names all its
  // faults, not only the first.
  RowResult read(const TableRow& row) {
    const std::string sample = trimmed(cell(row, columns_.sample));
    const std::string site = columns_.site < 0 ? "" : trimmed(cell(row, columns_.site));
    RowFaults faults;
    if (const auto problem = field_count_problem(row))
      faults.add("", RefusalKind::field_count, *problem);
    check_sample(row, sample, faults);
    if (columns_.site >= 0 && site.empty())
      faults.add(*options_.site_column, RefusalKind::blank_site, "the site is blank");
    // The codes start as 0 and the MOI as missing. read_moi must run before read_calls, because
    // the test for a mixed call in a single clone reads record.moi.
    ImportedRecord record{std::vector<int>(columns_.codons.size(), 0), kMissingCall, sample,
                          row.line};
    read_moi(row, record, faults);
    const bool calls_read = read_calls(row, record, faults);
    // The dhfr rule is tested only when every call was read, since an unread call leaves a 0 in
    // `codes`.
    if (calls_read && data_type_ == 4 && outside_dhfr_rule(record.codes))
      faults.add(joined(options_.codon_columns, ","), RefusalKind::outside_dhfr,
                 "calls " + std::to_string(record.codes[0]) + " " +
                     std::to_string(record.codes[1]) + " " + std::to_string(record.codes[2]) +
                     " (0 wildtype, 1 mixed, 2 mutant) are outside the dhfr rule: a mutant at " +
                     "the first two codons comes only with the mutant at the third");
    if (faults.any()) return RowResult{std::nullopt, faults.fate(row, sample, site)};
    RowFate kept{row.line, sample, site, true, 0, "", "", {}};
    // A kept row with a missing MOI still carries a note, so the log says how it is analysed.
    if (columns_.moi >= 0 && record.moi == kMissingCall) {
      kept.column = *options_.moi_column;
      kept.reason =
          "the MOI is missing: the sample is kept and analysed as one whose MOI is not known "
          "(--blank-moi refuse refuses such rows instead)";
    }
    return RowResult{record, kept};
  }

  // The codings other than the one read that read every call it could not.
  std::vector<CallCoding> codings_reading_every_unreadable_call() const {
    // Example: 4 calls are unreadable under 012-mixed. 0-0.5-1 reads all 4 and is listed, while
    // letters reads 2 and is not.
    std::vector<CallCoding> codings;
    if (unreadable_calls_ == 0) return codings;
    for (const CallCoding other : kReadingCodings)
      if (other != coding_ && other_codings_[static_cast<std::size_t>(other)] == unreadable_calls_)
        codings.push_back(other);
    return codings;
  }

 private:
  // A row whose fields do not line up with the header; empty fields past
  // the header's end (left by some spreadsheets) are allowed.
  std::optional<std::string> field_count_problem(const TableRow& row) const {
    const std::size_t wanted = table_.header.size();
    bool fits = row.fields.size() == wanted;
    // Example: with 5 header fields, a row of 7 whose last two are blank fits. A row of 4 gives
    // "the row has 4 fields where the header has 5".
    if (row.fields.size() > wanted)
      fits = std::all_of(row.fields.begin() + static_cast<std::ptrdiff_t>(wanted), row.fields.end(),
                         [](const std::string& f) { return trimmed(f).empty(); });
    if (fits) return std::nullopt;
    return "the row has " + std::to_string(row.fields.size()) + " fields where the header has " +
           std::to_string(wanted);
  }

  // A blank sample ID, or one an earlier row has; the first row of an ID
  // keeps it, refused or not.
  void check_sample(const TableRow& row, const std::string& sample, RowFaults& faults) {
    if (sample.empty()) {
      faults.add(options_.sample_column, RefusalKind::blank_sample, "the sample ID is blank");
      return;
    }
    // emplace keeps the first line even when that row is refused for another fault, so every later
    // row with the same ID is refused as a repeat.
    const auto [earlier, added] = first_lines_.emplace(sample, row.line);
    if (!added)
      faults.add(options_.sample_column, RefusalKind::repeated_sample,
                 "sample ID already on line " + std::to_string(earlier->second));
  }

  void read_moi(const TableRow& row, ImportedRecord& record, RowFaults& faults) const {
    if (columns_.moi < 0) return;
    const std::string& name = *options_.moi_column;
    const std::string text = trimmed(cell(row, columns_.moi));
    const auto moi = moi_value(text);
    // An unreadable MOI leaves record.moi missing, and the MOI tests that follow are skipped.
    if (!moi) {
      faults.add(name, RefusalKind::unreadable_moi, "MOI '" + text + "' is not a whole number");
      return;
    }
    if (*moi == 0)
      faults.add(name, RefusalKind::zero_moi, "MOI 0: an infected sample holds at least one clone");
    if (*moi != kMissingCall && *moi > max_clones_)
      faults.add(name, RefusalKind::moi_above_max,
                 "MOI " + text + " is above max_clones " + std::to_string(max_clones_));
    if (*moi == kMissingCall && options_.refuse_blank_moi)
      faults.add(name, RefusalKind::missing_moi, "the MOI is missing (--blank-moi refuse)");
    // The MOI is stored even when a fault was found. The row is refused anyway, and later tests in
    // this row read the value.
    record.moi = *moi;
  }

  // Reads every call into `record`; false when some call cannot be read.
  // The analysis of loci keeps a missing call as missing, and refuses only
  // a row missing at every locus; the three-codon analysis refuses a row
  // missing at any codon.
  bool read_calls(const TableRow& row, ImportedRecord& record, RowFaults& faults) {
    bool all_read = true;
    bool any_call = false;
    for (std::size_t c = 0; c < columns_.codons.size(); ++c) {
      const std::string& name = options_.codon_columns[c];
      const std::string text = trimmed(cell(row, columns_.codons[c]));
      // The delimiter test matches call_cell: decimal commas are read only when a comma does not
      // separate columns.
      const CallReading call = read_call(text, coding_, table_.delimiter != ',');
      if (!call.code) {
        faults.add(name, RefusalKind::unreadable_call, call.problem);
        // Only unreadable calls are tried under other codings. Missing calls are not.
        note_other_codings(text);
        all_read = false;
        continue;
      }
      if (*call.code == kMissingCall && loci_) {
        record.codes[c] = kMissingCall;
        continue;
      }
      if (*call.code == kMissingCall) {
        faults.add(name, RefusalKind::missing_call,
                   "the call is missing ('" + text + "'), and this marker is analysed");
        all_read = false;
        continue;
      }
      any_call = true;
      // The test uses the code after conversion, so under 012-both a written 2 becomes code 1 and
      // is refused in a sample of MOI 1.
      if (*call.code == 1 && record.moi == 1)
        faults.add(name, RefusalKind::mixed_in_single,
                   "a mixed call ('" + text + "') in a sample of MOI 1: one clone " +
                       "cannot carry both forms");
      record.codes[c] = *call.code;
    }
    // A loci row whose calls are all missing is refused. An unreadable call has already set
    // all_read to false, so that row is not refused a second time here.
    if (loci_ && all_read && !any_call) {
      faults.add(joined(options_.codon_columns, ","), RefusalKind::missing_call,
                 "the call is missing at every marker");
      all_read = false;
    }
    return all_read;
  }

  // Counts, for every other coding, whether it reads a call this one
  // cannot.
  void note_other_codings(const std::string& text) {
    // Each other coding's count grows only when it reads this text. A coding that equals
    // unreadable_calls_ at the end read every one.
    ++unreadable_calls_;
    for (const CallCoding other : kReadingCodings)
      if (other != coding_ && read_call(text, other, table_.delimiter != ',').code)
        ++other_codings_[static_cast<std::size_t>(other)];
  }

  // automatic is left out because read_call reads no cell under it.
  static constexpr std::array<CallCoding, 4> kReadingCodings{
      CallCoding::both012, CallCoding::mixed012, CallCoding::half, CallCoding::letters};
  int unreadable_calls_ = 0;
  // Indexed by the enum's value. Slot 0 (automatic) is never counted.
  std::array<int, 5> other_codings_{};  // by the value of CallCoding
  const LabTable& table_;
  const ImportOptions& options_;
  const Columns& columns_;
  CallCoding coding_;
  int data_type_;
  int max_clones_;
  bool loci_;
  std::map<std::string, int> first_lines_;
};

// The largest MOI the table gives, for the default max_clones.
int largest_moi(const LabTable& table, const Columns& columns) {
  int largest = 0;
  if (columns.moi < 0) return largest;
  for (const TableRow& row : table.rows) {
    const auto moi = moi_value(cell(row, columns.moi));
    // Missing MOIs and values above kLargestMoi do not raise the default. The rows holding them
    // are refused or noted when read.
    if (moi && *moi != kMissingCall && *moi <= kLargestMoi) largest = std::max(largest, *moi);
  }
  return largest;
}

// Counts the calls written with a decimal comma, and keeps the first.
void count_decimal_commas(const LabTable& table, const Columns& columns, ImportPlan& plan) {
  // Skipped for comma-separated tables, like call_cell, so the note counts only calls that were
  // actually converted.
  if (table.delimiter == ',') return;
  for (const TableRow& row : table.rows)
    for (const int column : columns.codons)
      if (decimal_comma_number(cell(row, column))) {
        // Every row's codon cells are counted, including those of refused rows. The post-increment
        // stores only the first such cell.
        if (plan.decimal_comma_calls++ == 0) plan.first_decimal_comma = trimmed(cell(row, column));
      }
}

// The MOI model of a site from its kept samples with and without an MOI.
char moi_model(bool moi_column, int with_moi, int without_moi) {
  // Example: 10 kept samples with an MOI and 2 without give 'p'. None with an MOI gives 'n', even
  // when the table has an MOI column.
  if (!moi_column || with_moi == 0) return 'n';
  return without_moi == 0 ? 'y' : 'p';
}

// The site's entry, added at the end when it is new; `index` finds it.
SiteImport& site_of(std::vector<SiteImport>& sites, std::map<std::string, std::size_t>& index,
                    const std::string& site) {
  // A new site gets 'y' and max_clones 0, both set later in plan_import. The reference is to a
  // vector element, so it must not be kept past the next call that adds a site.
  const auto [at, added] = index.emplace(site, sites.size());
  if (added) sites.push_back(SiteImport{site, "", 'y', {}, {}, 0});
  return sites[at->second];
}

// The max_clones of a site's parameter file: the one given, else for an
// analysis of loci kLociMaxClonesWithoutMoi when none of the site's kept
// samples has an MOI, else the plan's.
int site_max_clones(const ImportPlan& plan, const SiteImport& site, const ImportOptions& options) {
  // A given --max-clones, or the three-codon analysis, always takes the plan's value.
  if (options.max_clones || !plan.loci) return plan.max_clones;
  const bool any_moi = std::any_of(site.records.begin(), site.records.end(),
                                   [](const ImportedRecord& r) { return r.moi != kMissingCall; });
  return any_moi ? plan.max_clones : kLociMaxClonesWithoutMoi;
}

// The marker a column's name gives, written gene:XnnY or gene_XnnY.
std::optional<MarkerName> column_marker(const std::string& column) {
  if (auto marker = marker_name(column)) return marker;
  // The last underscore is replaced, so "dhfr_N51I" is tried as "dhfr:N51I", and "pf_dhfr_N51I" as
  // "pf_dhfr:N51I".
  const auto underscore = column.rfind('_');
  if (underscore == std::string::npos) return std::nullopt;
  std::string named = column;
  named[underscore] = ':';
  return marker_name(named);
}

}  // namespace

bool imports_loci(const ImportOptions& options) {
  return static_cast<int>(options.codon_columns.size()) > kCodons;
}

int import_data_type(const ImportOptions& options) {
  const int codons = static_cast<int>(options.codon_columns.size());
  // Checked before any column or row, so a wrong count stops the import with no other work done.
  if (codons < 1 || codons > kMaxLoci)
    throw ImportError("--codons names " + std::to_string(codons) +
                      " columns: give one to three, in codon order, for the three-codon "
                      "analysis, or four to " +
                      std::to_string(kMaxLoci) + ", in locus order, for the analysis of loci");
  if (imports_loci(options)) {
    if (options.data_type)
      throw ImportError("--data-type " + std::to_string(*options.data_type) + " does not fit " +
                        std::to_string(codons) + " codon columns: four or more are analysed as " +
                        "loci, which have no data_type");
    return 0;
  }
  if (!options.data_type) return codons;
  const int asked = *options.data_type;
  // With no --data-type, the number of columns is the data_type. data_type 4 is allowed only with
  // three columns. For example, two columns with --data-type 3 throw.
  if (asked == codons || (asked == 4 && codons == 3)) return asked;
  throw ImportError("--data-type " + std::to_string(asked) + " does not fit " +
                    std::to_string(codons) + " codon column(s): data_type 1, 2 and 3 analyse " +
                    "that many codons, and data_type 4 (the dhfr rule) needs three");
}

std::vector<std::string> import_locus_names(const ImportOptions& options) {
  std::vector<std::string> names;
  std::vector<MarkerName> markers;
  for (const std::string& column : options.codon_columns) {
    const auto marker = column_marker(column);
    if (!marker)
      throw ImportError("column '" + column + "' (--codons) gives no locus name: with four or " +
                        "more codon columns each is named gene:XnnY or gene_XnnY, the gene, " +
                        "the wildtype amino acid, the codon and the mutant amino acid (such as " +
                        "dhfr:N51I or dhfr_N51I)");
    // Two columns of the same gene and codon are refused even when their amino acids differ.
    for (std::size_t earlier = 0; earlier < markers.size(); ++earlier)
      if (markers[earlier].gene == marker->gene && markers[earlier].position == marker->position)
        throw ImportError("columns '" + options.codon_columns[earlier] + "' and '" + column +
                          "' (--codons) both name codon " + std::to_string(marker->position) +
                          " of " + marker->gene + ": each locus is analysed once");
    markers.push_back(*marker);
    // The locus name is rebuilt from its parts, so "dhfr_N51I" and "dhfr:N51I" give the same name.
    names.push_back(marker->gene + ":" + std::string(1, marker->wildtype) +
                    std::to_string(marker->position) + std::string(1, marker->mutant));
  }
  return names;
}

ImportPlan plan_import(const LabTable& table, const ImportOptions& options) {
  const int data_type = import_data_type(options);
  const Columns columns = find_columns(table, options);
  if (table.rows.empty())
    throw ImportError("the table has a header but no rows: there is nothing to import");
  ImportPlan plan{};
  plan.delimiter = table.delimiter;
  plan.data_type = data_type;
  plan.loci = imports_loci(options);
  plan.markers = plan.loci ? import_locus_names(options) : options.codon_columns;
  // The coding is chosen from the whole table before any row is read, because RowReader reads
  // every row under one coding.
  plan.coding = choose_coding(table, columns, options, plan.coding_reason);
  plan.max_clones =
      options.max_clones.value_or(std::max(kDefaultMaxClones, largest_moi(table, columns)));

  count_decimal_commas(table, columns, plan);

  RowReader reader(table, options, columns, plan.coding, data_type, plan.max_clones);
  std::map<std::string, std::size_t> site_index;
  for (const TableRow& row : table.rows) {
    RowResult result = reader.read(row);
    if (result.record) {
      SiteImport& site = site_of(plan.sites, site_index, result.fate.site);
      site.records.push_back(*result.record);
      // Records are numbered from 1 within their site, matching their order in the site's data
      // file.
      result.fate.record = static_cast<int>(site.records.size());
      site.rows.push_back(result.fate);
    } else {
      ++plan.refused;
      // A refused row goes to its site's log when its site is known.
      if (columns.site < 0 || !result.fate.site.empty())
        site_of(plan.sites, site_index, result.fate.site).rows.push_back(result.fate);
    }
    plan.rows.push_back(result.fate);
  }
  plan.codings_reading_refused_calls = reader.codings_reading_every_unreadable_call();
  // Named in the order of the site values, not of the rows: the same sites
  // get the same folders however the table is sorted.
  for (SiteImport& site : plan.sites) {
    // The MOI model and max_clones of each site come from its kept records only.
    const auto without =
        std::count_if(site.records.begin(), site.records.end(),
                      [](const ImportedRecord& r) { return r.moi == kMissingCall; });
    const auto with = static_cast<std::ptrdiff_t>(site.records.size()) - without;
    site.clonality_known =
        moi_model(columns.moi >= 0, static_cast<int>(with), static_cast<int>(without));
    site.max_clones = site_max_clones(plan, site, options);
  }
  std::vector<std::string> values;
  for (const SiteImport& s : plan.sites) values.push_back(s.site);
  std::sort(values.begin(), values.end());
  // Folders are indexed by position in the sorted, distinct site values (distinct because
  // site_index holds each once). Every site's value is among them, so lower_bound finds it
  // exactly.
  const std::vector<std::string> folders = site_folder_names(values);
  for (SiteImport& site : plan.sites) {
    const auto at = std::lower_bound(values.begin(), values.end(), site.site) - values.begin();
    // Without a site column the folder is "", which site_directory turns into the output folder
    // itself.
    site.folder = columns.site < 0 ? "" : folders[static_cast<std::size_t>(at)];
  }
  if (plan.sites.empty() && columns.site < 0)
    plan.sites.push_back(SiteImport{"", "", 'n', {}, {}, plan.max_clones});
  return plan;
}

namespace {

// " (--coding X reads every call refused as unreadable)", or "" when no
// other coding does.
std::string codings_reading_text(const std::vector<CallCoding>& codings) {
  if (codings.empty()) return "";
  std::string names;
  // Example: two codings give " (--coding 0-0.5-1 or --coding letters reads every call refused as
  // unreadable)". Three are joined as "a, b or c".
  for (std::size_t n = 0; n < codings.size(); ++n)
    names += std::string(n == 0                    ? ""
                         : n + 1 == codings.size() ? " or "
                                                   : ", ") +
             "--coding " + coding_name(codings[n]);
  return " (" + names + " reads every call refused as unreadable)";
}

}  // namespace

bool too_many_refused(const ImportPlan& plan) {
  // Strictly more than the share of all rows refuses the import, so exactly the share still
  // passes.
  return static_cast<double>(plan.refused) >
         kLargestRefusedShare * static_cast<double>(plan.rows.size());
}

CommonRefusal most_common_refusal(const ImportPlan& plan) {
  std::map<RefusalKind, int> counts;
  std::map<RefusalKind, std::string> examples;
  std::vector<RefusalKind> order;  // kinds in the order first met
  for (const RowFate& r : plan.rows) {
    if (r.kept) continue;
    // Each kind appears once per row, since RowFaults keeps each kind once, so the counts are of
    // rows. The example is the first row met with that kind.
    for (const RefusalKind kind : r.kinds) {
      if (counts[kind]++ == 0) {
        order.push_back(kind);
        examples[kind] = "line " + std::to_string(r.line) + ": " + r.reason;
      }
    }
  }
  CommonRefusal common{RefusalKind::field_count, 0, ""};
  for (const RefusalKind kind : order)
    if (counts[kind] > common.rows) common = CommonRefusal{kind, counts[kind], examples[kind]};
  return common;
}

std::string likely_fix(RefusalKind kind, const ImportPlan& plan) {
  const std::string codings = "--coding 012-both, 012-mixed, 0-0.5-1 or letters";
  switch (kind) {
    case RefusalKind::field_count:
      return "the rows do not line up with the header: check the separator and the column "
             "order, and quote cells holding a decimal comma in a comma-separated table (or save "
             "it with semicolons)";
    case RefusalKind::blank_sample:
    case RefusalKind::repeated_sample:
      return "--sample may name the wrong column: check the column order";
    case RefusalKind::blank_site:
      return "--site may name the wrong column: check the column order";
    case RefusalKind::unreadable_moi:
    case RefusalKind::zero_moi:
      return "--moi may name the wrong column: check the column order";
    case RefusalKind::moi_above_max:
      return "give --max-clones as large as the largest MOI (at most " +
             std::to_string(kLargestMoi) + ")";
    case RefusalKind::missing_moi:
      return "--blank-moi unknown keeps these samples, analysed as ones whose MOI is not known";
    case RefusalKind::unreadable_call:
      // The list of other codings that read every unreadable call comes from the pass in
      // RowReader, and the delimiter note explains why decimal commas were not read.
      return std::string("the calls may be written in another coding than ") +
             coding_name(plan.coding) + ": say which with " + codings +
             codings_reading_text(plan.codings_reading_refused_calls) +
             (plan.delimiter == ','
                  ? "; in a comma-separated table a decimal comma is not read: save the table "
                    "with semicolons or tabs"
                  : "");
    case RefusalKind::missing_call:
      return "fill in the missing calls, or leave their marker out of --codons";
    case RefusalKind::mixed_in_single:
      return std::string("under ") + coding_name(plan.coding) +
             " these calls are mixed, which one clone cannot be: the calls may be written in "
             "another coding (say which with " +
             codings + "), or --moi may name the wrong column";
    case RefusalKind::outside_dhfr:
      return "--codons may list the codons in another order, or --data-type 3 analyses them "
             "without the dhfr rule";
    case RefusalKind::pipeline_form:
      return "the pipeline's table holds calls that cannot be analysed (a third form of a "
             "locus, phased calls, or rows of one sample that disagree), each named in "
             "import-log.tsv: mend them, or go on without these rows with --accept-refusals";
  }
  return "";
}

std::string decimal_comma_note(const ImportPlan& plan) {
  // Empty when no call was converted, which is always the case in a comma-separated table.
  if (plan.decimal_comma_calls == 0) return "";
  return std::to_string(plan.decimal_comma_calls) + " call(s) written with a decimal comma, such " +
         "as '" + plan.first_decimal_comma + "', read as numbers with a decimal point";
}

std::string moi_model_note(const SiteImport& site) {
  // The note follows the same three values of clonality_known as the parameter file's clonality
  // line.
  switch (site.clonality_known) {
    case 'y':
      return "every sample's MOI is used";
    case 'p':
      return "the measured MOIs are used, and the distribution of clones is fitted for the "
             "samples without one";
    default:
      return "no MOI is used: the distribution of clones is fitted";
  }
}

}  // namespace qdl
