// Turning the rows of a lab's table into data-file records, site by site,
// with the reason for every row that cannot be used.
#include "import/import_plan.h"

#include <algorithm>
#include <map>

#include "import/site_folder.h"
#include "import/text_fields.h"

namespace qdl {
namespace {

// The header positions of the columns the options name.
struct Columns {
  int sample;
  int site;  // -1 without a site column
  std::vector<int> codons;
  int moi;  // -1 without an MOI column
};

int find_column(const LabTable& table, const std::string& name, const char* option) {
  const int index = column_index(table, name);
  if (index < 0)
    throw ImportError("column '" + name + "' (" + option +
                      ") is not in the header; the header has " + column_list(table));
  return index;
}

Columns find_columns(const LabTable& table, const ImportOptions& options) {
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
  if (column < 0 || static_cast<std::size_t>(column) >= row.fields.size()) return "";
  return row.fields[static_cast<std::size_t>(column)];
}

// The MOI of a cell: 99 when missing, the whole number it holds, or none
// when it holds something else.
std::optional<int> moi_value(const std::string& text) {
  if (is_missing_text(text)) return kMissingCall;
  const std::string t = trimmed(text);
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
  if (o.coding != CallCoding::automatic) {
    reason = "given with --coding";
    return o.coding;
  }
  CodingEvidence evidence;
  for (const TableRow& row : table.rows) {
    const auto moi = moi_value(cell(row, columns.moi));
    const bool single = moi && *moi == 1;
    add_sample(single, evidence);
    for (std::size_t c = 0; c < columns.codons.size(); ++c)
      add_evidence(cell(row, columns.codons[c]), single, row.line,
                   "line " + std::to_string(row.line) + ", column " + o.codon_columns[c], evidence);
  }
  const CodingChoice choice = detect_coding(evidence);
  if (!choice.coding)
    throw ImportError("the coding of the calls in " + joined(o.codon_columns, ", ") +
                      " is ambiguous: " + choice.reason +
                      ". Say which it is with --coding 012-both, 012-mixed, 0-0.5-1 or letters");
  reason = "found from the calls: " + choice.reason;
  return *choice.coding;
}

// A row refused at `column` for `reason`.
RowFate refused(const TableRow& row, const std::string& sample, const std::string& site,
                const std::string& column, const std::string& reason) {
  return RowFate{row.line, sample, site, false, 0, column, reason};
}

// Whether no combination of the five dhfr haplotypes gives these codes: a
// mutant at codon 1 or 2 comes only with the mutant at codon 3.
bool outside_dhfr_rule(const std::array<int, 3>& c) {
  if (c[2] == 0) return c[0] != 0 || c[1] != 0;
  if (c[2] == 1) return c[0] == 2 || c[1] == 2;
  return false;
}

// What the checks of one row found: the record, or the refusal.
struct RowResult {
  std::optional<ImportedRecord> record;
  RowFate fate;
};

class RowReader {
 public:
  RowReader(const LabTable& table, const ImportOptions& options, const Columns& columns,
            CallCoding coding, int data_type, int max_clones)
      : table_(table),
        options_(options),
        columns_(columns),
        coding_(coding),
        data_type_(data_type),
        max_clones_(max_clones) {}

  RowResult read(const TableRow& row) {
    const std::string sample = trimmed(cell(row, columns_.sample));
    const std::string site = columns_.site < 0 ? "" : trimmed(cell(row, columns_.site));
    auto refuse = [&](const std::string& column, const std::string& reason) {
      return RowResult{std::nullopt, refused(row, sample, site, column, reason)};
    };
    if (const auto problem = field_count_problem(row)) return refuse("", *problem);
    if (sample.empty()) return refuse(options_.sample_column, "the sample ID is blank");
    if (const auto earlier = first_lines_.find(sample); earlier != first_lines_.end())
      return refuse(options_.sample_column,
                    "sample ID already on line " + std::to_string(earlier->second));
    first_lines_[sample] = row.line;
    if (columns_.site >= 0 && site.empty())
      return refuse(*options_.site_column, "the site is blank");

    ImportedRecord record{{0, 0, 0}, kMissingCall, sample, row.line};
    if (columns_.moi >= 0) {
      const std::string& name = *options_.moi_column;
      const std::string text = trimmed(cell(row, columns_.moi));
      const auto moi = moi_value(text);
      if (!moi) return refuse(name, "MOI '" + text + "' is not a whole number");
      if (*moi == 0) return refuse(name, "MOI 0: an infected sample holds at least one clone");
      if (*moi != kMissingCall && *moi > max_clones_)
        return refuse(name, "MOI " + text + " is above max_clones " + std::to_string(max_clones_));
      if (*moi == kMissingCall && options_.refuse_blank_moi)
        return refuse(name, "the MOI is missing (--blank-moi refuse)");
      record.moi = *moi;
    }
    for (std::size_t c = 0; c < columns_.codons.size(); ++c) {
      const std::string& name = options_.codon_columns[c];
      const std::string text = trimmed(cell(row, columns_.codons[c]));
      const CallReading call = read_call(text, coding_);
      if (!call.code) return refuse(name, call.problem);
      if (*call.code == kMissingCall)
        return refuse(name, "the call is missing ('" + text + "'), and this marker is analysed");
      if (*call.code == 1 && record.moi == 1)
        return refuse(name, "a mixed call ('" + text + "') in a sample of MOI 1: one clone " +
                                "cannot carry both forms");
      record.codes[c] = *call.code;
    }
    if (data_type_ == 4 && outside_dhfr_rule(record.codes))
      return refuse(joined(options_.codon_columns, ","),
                    "calls " + std::to_string(record.codes[0]) + " " +
                        std::to_string(record.codes[1]) + " " + std::to_string(record.codes[2]) +
                        " (0 wildtype, 1 mixed, 2 mutant) are outside the dhfr rule: a mutant at " +
                        "the first two codons comes only with the mutant at the third");
    RowFate kept{row.line, sample, site, true, 0, "", ""};
    if (columns_.moi >= 0 && record.moi == kMissingCall) {
      kept.column = *options_.moi_column;
      kept.reason =
          "the MOI is missing: the sample is kept and its site is analysed with the "
          "MOI not known (--blank-moi refuse refuses such rows instead)";
    }
    return RowResult{record, kept};
  }

 private:
  // A row whose fields do not line up with the header; empty fields past
  // the header's end (left by some spreadsheets) are allowed.
  std::optional<std::string> field_count_problem(const TableRow& row) const {
    const std::size_t wanted = table_.header.size();
    bool fits = row.fields.size() == wanted;
    if (row.fields.size() > wanted)
      fits = std::all_of(row.fields.begin() + static_cast<std::ptrdiff_t>(wanted), row.fields.end(),
                         [](const std::string& f) { return trimmed(f).empty(); });
    if (fits) return std::nullopt;
    return "the row has " + std::to_string(row.fields.size()) + " fields where the header has " +
           std::to_string(wanted);
  }

  const LabTable& table_;
  const ImportOptions& options_;
  const Columns& columns_;
  CallCoding coding_;
  int data_type_;
  int max_clones_;
  std::map<std::string, int> first_lines_;
};

// The largest MOI the table gives, for the default max_clones.
int largest_moi(const LabTable& table, const Columns& columns) {
  int largest = 0;
  if (columns.moi < 0) return largest;
  for (const TableRow& row : table.rows) {
    const auto moi = moi_value(cell(row, columns.moi));
    if (moi && *moi != kMissingCall && *moi <= kLargestMoi) largest = std::max(largest, *moi);
  }
  return largest;
}

// The site's entry, added at the end when it is new; `index` finds it.
SiteImport& site_of(std::vector<SiteImport>& sites, std::map<std::string, std::size_t>& index,
                    const std::string& site) {
  const auto [at, added] = index.emplace(site, sites.size());
  if (added) sites.push_back(SiteImport{site, "", 'y', {}, {}});
  return sites[at->second];
}

}  // namespace

int import_data_type(const ImportOptions& options) {
  const int codons = static_cast<int>(options.codon_columns.size());
  if (codons < 1 || codons > 3)
    throw ImportError("--codons names " + std::to_string(codons) +
                      " columns: give one to three, in codon order");
  if (!options.data_type) return codons;
  const int asked = *options.data_type;
  if (asked == codons || (asked == 4 && codons == 3)) return asked;
  throw ImportError("--data-type " + std::to_string(asked) + " does not fit " +
                    std::to_string(codons) + " codon column(s): data_type 1, 2 and 3 analyse " +
                    "that many codons, and data_type 4 (the dhfr rule) needs three");
}

ImportPlan plan_import(const LabTable& table, const ImportOptions& options) {
  const int data_type = import_data_type(options);
  const Columns columns = find_columns(table, options);
  if (table.rows.empty())
    throw ImportError("the table has a header but no rows: there is nothing to import");
  ImportPlan plan{};
  plan.data_type = data_type;
  plan.markers = options.codon_columns;
  plan.coding = choose_coding(table, columns, options, plan.coding_reason);
  plan.max_clones =
      options.max_clones.value_or(std::max(kDefaultMaxClones, largest_moi(table, columns)));

  RowReader reader(table, options, columns, plan.coding, data_type, plan.max_clones);
  std::map<std::string, std::size_t> site_index;
  for (const TableRow& row : table.rows) {
    RowResult result = reader.read(row);
    if (result.record) {
      SiteImport& site = site_of(plan.sites, site_index, result.fate.site);
      site.records.push_back(*result.record);
      result.fate.record = static_cast<int>(site.records.size());
      if (result.record->moi == kMissingCall || columns.moi < 0) site.clonality_known = 'n';
      site.rows.push_back(result.fate);
    } else {
      ++plan.refused;
      // A refused row goes to its site's log when its site is known.
      if (columns.site < 0 || !result.fate.site.empty())
        site_of(plan.sites, site_index, result.fate.site).rows.push_back(result.fate);
    }
    plan.rows.push_back(result.fate);
  }
  // Named in the order of the site values, not of the rows: the same sites
  // get the same folders however the table is sorted.
  std::vector<std::string> values;
  for (const SiteImport& s : plan.sites) values.push_back(s.site);
  std::sort(values.begin(), values.end());
  const std::vector<std::string> folders = site_folder_names(values);
  for (SiteImport& site : plan.sites) {
    const auto at = std::lower_bound(values.begin(), values.end(), site.site) - values.begin();
    site.folder = columns.site < 0 ? "" : folders[static_cast<std::size_t>(at)];
  }
  if (plan.sites.empty() && columns.site < 0) plan.sites.push_back(SiteImport{"", "", 'n', {}, {}});
  return plan;
}

}  // namespace qdl
