// The per-sample amino-acid call tables of the amplicon and MIP pipelines
// (one row per sample and position, in long form), turned into one lab's
// table per group of loci: a column of 0/1/2 calls per locus, named
// gene:XnnY by its wildtype and mutant amino acids.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/import_plan.h"
#include "import/lab_table.h"

namespace qdl {

// The most loci of one group: one analysis of loci holds kMaxLoci.
constexpr std::size_t kMostLociInGroup = static_cast<std::size_t>(kMaxLoci);

struct AminoAcidLocus {
  std::string gene;
  int position;
};

struct LociGroup {
  std::string name;
  std::vector<AminoAcidLocus> loci;  // in the order of the analysis
};

// The groups of a loci-groups table (columns for the group, the gene and
// the position), in order of first appearance. Throws ImportError for a
// column it lacks, a position that is not a whole number, a locus twice in
// a group, or a group of more than kMaxLoci loci.
std::vector<LociGroup> read_loci_groups(const LabTable& table);

// One group of loci as a lab's table: the sample column, then the site
// column when one is named, the loci, and the MOI column when one is
// named, holding the codes 0 (wildtype), 1 (both), 2 (mutant) or blank.
// Each sample's row carries the line of its first call.
struct GroupTable {
  LociGroup group;
  LabTable table;
  std::vector<std::string> markers;  // the locus columns, gene:XnnY
  std::vector<RowFate> refused;      // calls refused, each with its line
  std::string coding_reason;         // how the codes were made from the calls
};

// The one-letter code of an amino acid (or '*' for a stop), in upper case;
// no value for anything else.
std::optional<char> amino_acid(const std::string& text);

// A call the pipelines write when a position was not typed: blank, NA, '.',
// '-' or X. "N" is not among them: it is asparagine.
bool missing_call(const std::string& text);

// The names of the columns of a call table.
struct CallColumns {
  std::string sample;
  std::optional<std::string> site;
  std::optional<std::string> moi;
};

// The groups of `calls`: those of `groups`, or one group "loci" of every
// locus the table holds when none is given. The wildtype at a locus is its
// ref_aa; any other call is the mutant, and a further amino acid at the
// same locus is refused with its line, as is a ref_aa that differs from the
// locus's first, a call that is not an amino acid, or a site or MOI that
// differs from the sample's first. A sample with a refused call is left out
// of that group. Throws ImportError for a column the table lacks, a group
// locus without any call, a locus without a mutant call in a group of more
// than three loci (whose loci are named by their mutants), or more than
// kMaxLoci loci in one group.
std::vector<GroupTable> group_tables(const LabTable& calls, const CallColumns& columns,
                                     const std::optional<std::vector<LociGroup>>& groups);

// Completes the plan of a group's table: its coding reason is the group's,
// and the calls refused while the table was made join the fates
// of every row and of the rows of their sites, all in line order.
void add_group_fates(const GroupTable& group, ImportPlan& plan);

}  // namespace qdl
