// Turning long tables of amino-acid calls into one lab's table per group of
// loci.
#include "import/amino_acid_calls.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include "import/text_fields.h"
#include "io/marker_name.h"

namespace qdl {
namespace {

// The names each column goes by in the pipelines' tables, first match used.
const std::vector<std::string> kGeneNames{"gene_id", "gene", "gene_name"};
// pipeline_column takes the first name in list order that the header holds, so "gene_id" wins over
// "gene" when both are present.
const std::vector<std::string> kPositionNames{"aa_position", "codon", "position"};
const std::vector<std::string> kReferenceNames{"ref_aa"};
const std::vector<std::string> kCallNames{"aa", "aa_call", "amino_acid"};
const std::vector<std::string> kGroupNames{"group_id", "group", "loci_group", "locus_group",
                                           "group_name"};

// Quotes each name and joins them with " or ", e.g. {"aa", "aa_call"} gives 'aa' or 'aa_call'.
std::string name_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "'" : " or '") + n + "'";
  return list;
}

// Tries the names in order and throws ImportError naming every accepted name and the header when
// none is present.
int pipeline_column(const LabTable& table, const std::vector<std::string>& names,
                    const char* role) {
  for (const std::string& name : names)
    if (const int index = column_index(table, name); index >= 0) return index;
  throw ImportError(std::string("no column of the ") + role + " (" + name_list(names) +
                    "); the header has " + column_list(table));
}

// For a column the user named through an option, which must be present under exactly that name;
// the option is quoted in the error.
int named_column(const LabTable& table, const std::string& name, const char* option) {
  const int index = column_index(table, name);
  if (index < 0)
    throw ImportError("column '" + name + "' (" + option +
                      ") is not in the header; the header has " + column_list(table));
  return index;
}

// An index of -1 or a row shorter than the header reads as blank, so a table without a site or MOI
// column gives every row a blank site and MOI.
std::string call_field(const TableRow& row, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= row.fields.size()) return "";
  return trimmed(row.fields[static_cast<std::size_t>(column)]);
}

// Accepts only a whole field of digits parsing to at least 1: "0", "-3", "12a", a blank field and
// an int overflow all give no value.
std::optional<int> position_value(const std::string& text) {
  int value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < 1)
    return std::nullopt;
  return value;
}

// The key that identifies a locus in every map here, e.g. gene g at 76 gives "g:76".
std::string locus_key(const std::string& gene, int position) {
  return gene + ":" + std::to_string(position);
}

// wildtype and mutant stay '\0' until the first ref_aa and the first other call are read, each
// with the line that fixed it for later messages.
struct LocusState {
  std::string gene;
  int position;
  char wildtype = '\0';
  int wildtype_line = 0;
  char mutant = '\0';
  int mutant_line = 0;

  // E.g. gene g, wildtype K, position 76 and mutant T give g:K76T; without a mutant the name ends
  // at the position, g:K76.
  std::string name() const {
    return gene + ":" + std::string(1, wildtype) + std::to_string(position) +
           (mutant == '\0' ? "" : std::string(1, mutant));
  }
};

// One sample's state across its rows: its first line and site, its first non-blank MOI with that
// line, and per locus key whether the wildtype and the mutant were called.
struct SampleState {
  int line;  // its first call
  std::string site;
  std::string moi;
  int moi_line = 0;
  std::map<std::string, std::pair<bool, bool>> seen;  // locus: wildtype, mutant
};

// The columns of a call table, found once.
struct CallTableColumns {
  int sample, gene, position, reference, call;
  int site = -1;
  int moi = -1;
};

// The sample column is looked up first, so a table lacking several columns reports that one.
CallTableColumns call_table_columns(const LabTable& calls, const CallColumns& columns) {
  CallTableColumns c{named_column(calls, columns.sample, "--sample"),
                     pipeline_column(calls, kGeneNames, "gene"),
                     pipeline_column(calls, kPositionNames, "amino-acid position"),
                     pipeline_column(calls, kReferenceNames, "reference amino acid"),
                     pipeline_column(calls, kCallNames, "amino-acid call")};
  if (columns.site) c.site = named_column(calls, *columns.site, "--site");
  if (columns.moi) c.moi = named_column(calls, *columns.moi, "--moi");
  return c;
}

// Every locus of the table, in order of first appearance, as one group.
LociGroup all_loci(const LabTable& calls, const CallTableColumns& c) {
  // Only rows with a readable position and a non-blank gene contribute, and known skips a locus
  // already added.
  LociGroup group{"loci", {}};
  std::map<std::string, bool> known;
  for (const TableRow& row : calls.rows) {
    const auto position = position_value(call_field(row, c.position));
    const std::string gene = call_field(row, c.gene);
    if (!position || gene.empty() || known[locus_key(gene, *position)]) continue;
    known[locus_key(gene, *position)] = true;
    group.loci.push_back(AminoAcidLocus{gene, *position});
  }
  return group;
}

void check_group_size(const LociGroup& group) {
  if (group.loci.size() > kMostLociInGroup)
    throw ImportError("group '" + group.name + "' holds " + std::to_string(group.loci.size()) +
                      " loci; one analysis holds at most " + std::to_string(kMostLociInGroup) +
                      ": split them with --loci-groups");
}

// The refusal of a call on `row`.
RowFate refused_call(const TableRow& row, const std::string& sample, const std::string& site,
                     const std::string& column, const std::string& reason) {
  return RowFate{row.line, sample, site, false, 0, column, reason, {RefusalKind::pipeline_form}};
}

GroupTable group_table(const LabTable& calls, const CallColumns& columns, const CallTableColumns& c,
                       const LociGroup& group) {
  // The table keeps the layout of the file read, for the screen and the logs.
  GroupTable out{group,
                 LabTable{calls.delimiter, calls.had_bom, {}, {}, calls.sheet},
                 {},
                 {},
                 "amino-acid calls: ref_aa is the wildtype, another call the mutant, both at one "
                 "position a mixed call"};
  // One LocusState per group locus, keyed by gene:position; calls of loci outside the group never
  // find a state.
  std::map<std::string, LocusState> loci;
  for (const AminoAcidLocus& locus : group.loci)
    loci[locus_key(locus.gene, locus.position)] = LocusState{locus.gene, locus.position};
  std::map<std::string, SampleState> samples;
  std::vector<std::string> order;
  std::set<std::string> refused_samples;
  // Tells rows with an unreadable position apart: only when the gene is one of the group's can
  // such a row belong to this group.
  const auto gene_in_group = [&group](const std::string& gene) {
    return std::any_of(group.loci.begin(), group.loci.end(),
                       [&gene](const AminoAcidLocus& l) { return l.gene == gene; });
  };

  for (const TableRow& row : calls.rows) {
    const auto position = position_value(call_field(row, c.position));
    const std::string gene = call_field(row, c.gene);
    const std::string sample = call_field(row, c.sample);
    const std::string site = call_field(row, c.site);
    // A row for a locus outside the group is skipped without a refusal.
    const auto locus = position ? loci.find(locus_key(gene, *position)) : loci.end();
    if (locus == loci.end()) {
      // A position that cannot be read, of a gene of the group, may be a
      // call of the group's: its sample is left out.
      if (!position && gene_in_group(gene)) {
        out.refused.push_back(refused_call(
            row, sample, site, calls.header[static_cast<std::size_t>(c.position)],
            "position '" + call_field(row, c.position) + "' is not a whole number above 0"));
        refused_samples.insert(sample);
      }
      continue;
    }
    LocusState& state = locus->second;
    // Each refusal records the row and marks its sample, whose whole row is then dropped from the
    // table at the end.
    auto refuse = [&](const std::string& column, const std::string& reason) {
      out.refused.push_back(refused_call(row, sample, site, column, reason));
      refused_samples.insert(sample);
    };
    if (sample.empty()) {
      refuse(columns.sample, "the sample ID is blank");
      continue;
    }
    // The first row of a sample that reaches here fixes its line and site, even if that row is
    // refused further on.
    auto [entry, added] = samples.try_emplace(sample, SampleState{row.line, site, "", 0, {}});
    if (added) order.push_back(sample);
    SampleState& s = entry->second;
    const std::string locus_name = locus_key(gene, *position);
    const std::string reference_text = call_field(row, c.reference);
    const auto reference = amino_acid(reference_text);
    if (!reference) {
      refuse(locus_name, "ref_aa '" + reference_text + "' is not an amino acid");
      continue;
    }
    // The first readable ref_aa of a locus, from any sample, becomes its wildtype; a later
    // differing one refuses that call, not the locus.
    if (state.wildtype == '\0') {
      state.wildtype = *reference;
      state.wildtype_line = row.line;
    } else if (*reference != state.wildtype) {
      refuse(locus_name, "ref_aa '" + std::string(1, *reference) + "' where line " +
                             std::to_string(state.wildtype_line) + " gives '" +
                             std::string(1, state.wildtype) + "'");
      continue;
    }
    if (s.site != site) {
      refuse(columns.site.value_or(""), "site '" + site + "' where line " + std::to_string(s.line) +
                                            " gives '" + s.site + "' for this sample");
      continue;
    }
    const std::string moi = call_field(row, c.moi);
    // A blank MOI never conflicts, and the first non-blank one sets the sample's MOI for its later
    // rows to match.
    if (!moi.empty() && !s.moi.empty() && moi != s.moi) {
      refuse(columns.moi.value_or(""), "MOI '" + moi + "' where line " +
                                           std::to_string(s.moi_line) + " gives '" + s.moi +
                                           "' for this sample");
      continue;
    }
    if (!moi.empty() && s.moi.empty()) {
      s.moi = moi;
      s.moi_line = row.line;
    }
    const std::string call_text = call_field(row, c.call);
    // An untyped call records the locus, if not yet seen, with neither form, leaving its cell
    // blank; the row is not refused.
    if (missing_call(call_text)) {
      s.seen.try_emplace(locus_name, false, false);
      continue;
    }
    const auto call = amino_acid(call_text);
    if (!call) {
      refuse(locus_name, "call '" + call_text + "' is not an amino acid");
      continue;
    }
    auto& seen = s.seen[locus_name];
    if (*call == state.wildtype) {
      seen.first = true;
      continue;
    }
    // The first non-wildtype call at a locus, from any sample, becomes its mutant; later calls
    // must match it or are refused as a third form.
    if (state.mutant == '\0') {
      state.mutant = *call;
      state.mutant_line = row.line;
    } else if (*call != state.mutant) {
      refuse(locus_name, "a third amino acid '" + std::string(1, *call) + "' at " + locus_name +
                             " (wildtype " + std::string(1, state.wildtype) + ", mutant " +
                             std::string(1, state.mutant) + " from line " +
                             std::to_string(state.mutant_line) +
                             "): only two forms of a locus are analysed");
      continue;
    }
    seen.second = true;
  }

  // The refusals name the locus as gene:position; the table's columns then
  // carry the full name, known once every call is read.
  out.table.header.push_back(columns.sample);
  if (columns.site) out.table.header.push_back(*columns.site);
  for (const AminoAcidLocus& locus : group.loci) {
    const LocusState& state = loci.at(locus_key(locus.gene, locus.position));
    // A group locus with no readable ref_aa in any row throws rather than leaving a blank column.
    if (state.wildtype == '\0')
      throw ImportError("locus " + locus_key(locus.gene, locus.position) + " of group '" +
                        group.name + "' has no call in the table");
    // An analysis of loci names each locus by its mutant, in QDLloci.tsv.
    if (state.mutant == '\0' && static_cast<int>(group.loci.size()) > kCodons)
      throw ImportError("locus " + locus_key(locus.gene, locus.position) + " of group '" +
                        group.name + "' has no mutant call in the table, and a group of four " +
                        "or more loci names each locus by its mutant (gene:XnnY): leave it out " +
                        "with --loci-groups");
    out.markers.push_back(state.name());
    out.table.header.push_back(state.name());
  }
  if (columns.moi) out.table.header.push_back(*columns.moi);
  // Rows follow the samples' first appearance, and a sample with any refused call in this group is
  // dropped whole.
  for (const std::string& sample : order) {
    const SampleState& s = samples.at(sample);
    if (refused_samples.count(sample) != 0) continue;
    TableRow row{s.line, {sample}};
    if (columns.site) row.fields.push_back(s.site);
    for (const AminoAcidLocus& locus : group.loci) {
      const auto seen = s.seen.find(locus_key(locus.gene, locus.position));
      const bool wildtype = seen != s.seen.end() && seen->second.first;
      const bool mutant = seen != s.seen.end() && seen->second.second;
      // E.g. wildtype and mutant both seen give "1", only the mutant "2", only the wildtype "0",
      // and neither (or only missing calls) a blank cell.
      row.fields.push_back(wildtype && mutant ? "1" : mutant ? "2" : wildtype ? "0" : "");
    }
    if (columns.moi) row.fields.push_back(s.moi);
    out.table.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace

std::optional<char> amino_acid(const std::string& text) {
  return amino_acid_letter(text);
}

bool missing_call(const std::string& text) {
  // Trimming and lower-casing first lets " NA " and "Na" match "na".
  const std::string t = lower(trimmed(text));
  return t.empty() || t == "na" || t == "." || t == "-" || t == "x";
}

// The three columns are found by their pipeline names, each throwing ImportError when absent.
std::vector<LociGroup> read_loci_groups(const LabTable& table) {
  const int group_column = pipeline_column(table, kGroupNames, "group");
  const int gene_column = pipeline_column(table, kGeneNames, "gene");
  const int position_column = pipeline_column(table, kPositionNames, "amino-acid position");
  std::vector<LociGroup> groups;
  for (const TableRow& row : table.rows) {
    const std::string name = call_field(row, group_column);
    const std::string gene = call_field(row, gene_column);
    const auto position = position_value(call_field(row, position_column));
    const std::string where = "line " + std::to_string(row.line) + " of the loci groups: ";
    if (name.empty() || gene.empty()) throw ImportError(where + "the group or the gene is blank");
    if (!position)
      throw ImportError(where + "position '" + call_field(row, position_column) +
                        "' is not a whole number above 0");
    // Groups are found by linear search, so they keep the order of their first row and a group's
    // rows need not be adjacent.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const LociGroup& g) { return g.name == name; });
    if (group == groups.end()) group = groups.insert(groups.end(), LociGroup{name, {}});
    for (const AminoAcidLocus& locus : group->loci)
      if (locus.gene == gene && locus.position == *position)
        throw ImportError(where + "locus " + locus_key(gene, *position) + " is twice in group '" +
                          name + "'");
    group->loci.push_back(AminoAcidLocus{gene, *position});
    // Checking after each addition throws on the very row that takes a group over kMostLociInGroup
    // loci.
    check_group_size(*group);
  }
  if (groups.empty()) throw ImportError("the loci groups table names no group");
  return groups;
}

std::vector<GroupTable> group_tables(const LabTable& calls, const CallColumns& columns,
                                     const std::optional<std::vector<LociGroup>>& groups) {
  const CallTableColumns c = call_table_columns(calls, columns);
  // Without groups, every locus of the call table forms one group named "loci".
  const std::vector<LociGroup> chosen =
      groups ? *groups : std::vector<LociGroup>{all_loci(calls, c)};
  std::vector<GroupTable> tables;
  for (const LociGroup& group : chosen) {
    check_group_size(group);
    // An empty group, as all_loci gives when no row has a readable position and a gene, throws
    // before a table is built for it.
    if (group.loci.empty()) throw ImportError("the call table holds no locus");
    tables.push_back(group_table(calls, columns, c, group));
  }
  return tables;
}

void add_group_fates(const GroupTable& group, ImportPlan& plan) {
  plan.coding_reason = group.coding_reason;
  const auto by_line = [](const RowFate& a, const RowFate& b) { return a.line < b.line; };
  // Each refusal joins the plan's rows, raises its refused count, and joins the rows of every site
  // whose name equals the refusal's site.
  for (const RowFate& fate : group.refused) {
    plan.rows.push_back(fate);
    ++plan.refused;
    for (SiteImport& site : plan.sites)
      if (site.site == fate.site) site.rows.push_back(fate);
  }
  // stable_sort keeps rows that share a line in their existing order, the plan's earlier rows
  // before the appended refusals.
  std::stable_sort(plan.rows.begin(), plan.rows.end(), by_line);
  for (SiteImport& site : plan.sites) std::stable_sort(site.rows.begin(), site.rows.end(), by_line);
}

}  // namespace qdl
