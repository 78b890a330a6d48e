// Reading per-sample variant strings into codes of named markers.
#include "import/variant_strings.h"

#include "import/text_fields.h"

namespace qdl {
namespace {

// The longest range of positions a block may give, a guard against a
// mistyped range such as 72-76000.
constexpr int kLongestRange = 1000;

// Always gives at least one part, and each part is trimmed. Empty text gives one empty part, and
// "a;;b" gives "a", "" and "b"; for the last part, the npos length is clamped by substr.
std::vector<std::string> split_on(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(trimmed(text.substr(start, end - start)));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The positions of a block: "51_59_108", "72-76" or both mixed.
std::optional<std::vector<int>> block_positions(const std::string& text) {
  // Positions keep the order written, and ranges are expanded. For example, "51_72-74" gives 51,
  // 72, 73, 74. Any part that codon_position refuses makes the whole block unreadable.
  std::vector<int> positions;
  for (const std::string& part : split_on(text, '_')) {
    const auto dash = part.find('-');
    if (dash == std::string::npos) {
      const auto one = codon_position(part);
      if (!one) return std::nullopt;
      positions.push_back(*one);
      continue;
    }
    const auto first = codon_position(part.substr(0, dash));
    const auto last = codon_position(part.substr(dash + 1));
    // A range must rise and span fewer than 1000 positions. 72-76 gives five positions, while
    // 76-72, 5-5 and 1-1001 are refused.
    if (!first || !last || *last <= *first || *last - *first >= kLongestRange) return std::nullopt;
    for (int p = *first; p <= *last; ++p) positions.push_back(p);
  }
  return positions;
}

// For example, gene "crt" and position 76 give "crt:76", the key of VariantForms::forms.
std::string marker_key(const std::string& gene, int position) {
  return gene + ":" + std::to_string(position);
}

}  // namespace

std::optional<VariantMarker> variant_marker(const std::string& name) {
  return marker_name(name);
}

VariantForms read_variant_string(const std::string& text) {
  VariantForms result;
  const std::string whole = trimmed(text);
  // "NA" is matched in any case. A blank or NA string gives no forms and no problem.
  if (whole.empty() || lower(whole) == "na") return result;
  for (const std::string& block : split_on(whole, ';')) {
    // Every empty block is skipped, including one between two ';'.
    if (block.empty()) continue;  // a trailing ';'
    const std::vector<std::string> parts = split_on(block, ':');
    // A block must split into exactly three parts on ':' with a gene, so "crt:76" or "crt:76:T:x"
    // is refused.
    if (parts.size() != 3 || parts[0].empty()) {
      result.problem = "'" + block + "' is not gene:positions:amino acids";
      return result;
    }
    const auto positions = block_positions(parts[1]);
    if (!positions) {
      result.problem = "positions '" + parts[1] + "' of " + parts[0] +
                       " are not whole numbers joined by '_' or a range such as 72-76";
      return result;
    }
    const std::vector<std::string> calls = split_on(parts[2], '_');
    // For example, "dhfr:51_59_108:N/I_R_N" gives three positions and the three calls "N/I", "R"
    // and "N". Reading stops at the first problem, and any forms read before it stay in the
    // result.
    if (calls.size() != positions->size()) {
      result.problem = parts[0] + " gives " + std::to_string(positions->size()) +
                       " positions and " + std::to_string(calls.size()) + " amino acids";
      return result;
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string key = marker_key(parts[0], (*positions)[i]);
      // The check spans blocks, so "crt:76:T;crt:76:K" is refused.
      if (result.forms.count(key) != 0) {
        result.problem = "position " + key + " is given twice";
        return result;
      }
      if (calls[i].find('|') != std::string::npos) {
        result.problem = "'" + calls[i] + "' at " + key +
                         " is phased ('|'): write the forms found at a position with '/'";
        return result;
      }
      // A call that missing_call accepts leaves no entry, so the position reads as not given.
      if (missing_call(calls[i])) continue;
      std::string letters;
      for (const std::string& form : split_on(calls[i], '/')) {
        const auto letter = amino_acid(form);
        if (!letter) {
          result.problem = "'" + form + "' at " + key + " is not an amino acid";
          return result;
        }
        // Repeated forms are kept once, in the order first written. For example, "N/I/N" gives
        // "NI".
        if (letters.find(*letter) == std::string::npos) letters += *letter;
      }
      result.forms[key] = letters;
    }
  }
  return result;
}

GroupTable variant_string_table(const LabTable& table, const std::string& column,
                                const std::vector<std::string>& markers,
                                const std::string& sample_column,
                                const std::optional<std::string>& site_column) {
  const int strings = column_index(table, column);
  // Every argument is checked before any row is read, so one bad option throws instead of refusing
  // rows.
  if (strings < 0)
    throw ImportError("column '" + column + "' (--variant-strings) is not in the header; the " +
                      "header has " + column_list(table));
  std::vector<VariantMarker> wanted;
  for (const std::string& name : markers) {
    const auto marker = variant_marker(name);
    if (!marker)
      throw ImportError("marker '" + name + "' of --codons is not named gene:XnnY (such as " +
                        "crt:K76T), as --variant-strings needs");
    // The marker columns are added to the header under the markers' own names, so a marker that is
    // already a column would appear twice.
    if (column_index(table, name) >= 0)
      throw ImportError("marker '" + name + "' of --codons is a column of the table already; " +
                        "with --variant-strings the markers are read from the strings");
    wanted.push_back(*marker);
  }
  const int sample = column_index(table, sample_column);
  // A site or sample column that is absent gives index -1, and then `cell` gives "" for every row.
  // The same holds for a row too short to reach the column.
  const int site = site_column ? column_index(table, *site_column) : -1;
  const auto cell = [](const TableRow& row, int c) {
    return c < 0 || static_cast<std::size_t>(c) >= row.fields.size()
               ? std::string()
               : trimmed(row.fields[static_cast<std::size_t>(c)]);
  };

  GroupTable out{LociGroup{"", {}},
                 table,
                 markers,
                 {},
                 "variant strings of column " + column +
                     ": the marker's first amino acid is the wildtype, its last the mutant, "
                     "both at one position a mixed call"};
  // The markers come first: a row with fewer or more fields than the header
  // then keeps them, for the import to judge as it judges any row.
  out.table.header.insert(out.table.header.begin(), markers.begin(), markers.end());
  // The copied rows are dropped and rebuilt below, each with its marker codes in front.
  out.table.rows.clear();
  for (const TableRow& row : table.rows) {
    // Records the row's line, sample and site, the column of strings and the reason. The row then
    // stays out of the table.
    const auto refuse = [&](const std::string& reason) {
      out.refused.push_back(RowFate{row.line,
                                    cell(row, sample),
                                    cell(row, site),
                                    false,
                                    0,
                                    column,
                                    reason,
                                    {RefusalKind::pipeline_form}});
    };
    const VariantForms read = read_variant_string(cell(row, strings));
    if (!read.problem.empty()) {
      refuse(read.problem);
      continue;
    }
    TableRow coded{row.line, {}};
    bool refused = false;
    // Codes follow the order of `markers`, which is also the order in which they were put into the
    // header.
    for (const VariantMarker& m : wanted) {
      const auto found = read.forms.find(marker_key(m.gene, m.position));
      if (found == read.forms.end()) {
        // A position the string does not give leaves an empty code, not a refusal.
        coded.fields.emplace_back();
        continue;
      }
      const std::string& letters = found->second;
      const bool wildtype = letters.find(m.wildtype) != std::string::npos;
      const bool mutant = letters.find(m.mutant) != std::string::npos;
      // Every letter must be the wildtype or the mutant. For crt:K76T, "T" gives 2 and "KT" gives
      // 1, while "KN" (two letters, one of them known) and "N" (one letter, none known) are
      // refused.
      if (letters.size() != static_cast<std::size_t>(wildtype) + static_cast<std::size_t>(mutant)) {
        refuse("amino acid '" + letters + "' at " + marker_key(m.gene, m.position) +
               " holds a form that is neither " + std::string(1, m.wildtype) + " nor " +
               std::string(1, m.mutant) + ", the forms of marker " + m.gene + ":" +
               std::string(1, m.wildtype) + std::to_string(m.position) + std::string(1, m.mutant));
        refused = true;
        // The partly coded row is dropped, and only the first bad marker is reported.
        break;
      }
      coded.fields.push_back(wildtype && mutant ? "1" : mutant ? "2" : "0");
    }
    if (refused) continue;
    // The row's own fields follow the codes unchanged, matching the header after the insert.
    coded.fields.insert(coded.fields.end(), row.fields.begin(), row.fields.end());
    out.table.rows.push_back(std::move(coded));
  }
  return out;
}

}  // namespace qdl
