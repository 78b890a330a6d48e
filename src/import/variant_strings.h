// Per-sample variant strings, such as "dhfr:51_59_108:N/I_R_N;crt:76:T": a
// block per gene, each gene:positions:amino acids, positions and amino
// acids joined by '_', a range of positions written 72-76, and the forms
// found at one position joined by '/'.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "import/amino_acid_calls.h"
#include "import/lab_table.h"
#include "io/marker_name.h"

namespace qdl {

// A marker named gene:XnnY: wildtype X at position nn, mutant Y.
using VariantMarker = MarkerName;

// The marker a name such as "crt:K76T" gives; no value for any other name.
std::optional<VariantMarker> variant_marker(const std::string& name);

// The amino acids a variant string gives, by "gene:position", or the
// reason it cannot be read. A blank string, or NA, gives none; a position
// written X, '-' or '.' is not typed. Calls joined by '|' (phased) are
// refused: the analysis takes the forms at a position, not their phase.
struct VariantForms {
  std::map<std::string, std::string> forms;  // the letters found there
  std::string problem;                       // "" when read
};
VariantForms read_variant_string(const std::string& text);

// The table with a column per marker first, named as the marker, holding
// the code of its forms in the string of column `column`: 0 the wildtype,
// 2 the mutant, 1 both, blank when the string does not give the position.
// A row whose string cannot be read, or gives a third amino acid at a
// marker's position, is refused with its line and left out. Throws
// ImportError for a column the table lacks, a marker that is not named
// gene:XnnY, or a marker already a column of the table.
GroupTable variant_string_table(const LabTable& table, const std::string& column,
                                const std::vector<std::string>& markers,
                                const std::string& sample_column,
                                const std::optional<std::string>& site_column);

}  // namespace qdl
