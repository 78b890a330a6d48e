// The named combinations of haplotypes a loci analysis gives limits for:
// from --marker NAME=PATTERN options, else from QDLcombinations.tsv in the
// folder, else every single mutation, the all-mutant haplotype and the
// wildtype. A pattern has one character a locus, in locus order: 1 mutant,
// 0 wildtype, * either.
#pragma once

#include <string>
#include <vector>

#include "core/output_sink.h"
#include "data/loci_data_file.h"
#include "results/loci_run_results.h"

namespace qdl {

constexpr const char* kCombinationsFile = "QDLcombinations.tsv";

// Where the combinations of a run came from.
enum class CombinationSource { options, file, defaults };

struct ChosenCombinations {
  CombinationSource source = CombinationSource::defaults;
  std::vector<LociCombination> combinations;
};

// The --marker texts, each NAME=PATTERN, in the order given. A text
// without '=', an empty name, a pattern of the wrong length or with another
// character, or a name given twice is reported, naming the option, and
// stops the run.
std::vector<LociCombination> combinations_from_markers(const std::vector<std::string>& markers,
                                                       const std::vector<LocusColumn>& loci,
                                                       OutputSink& out);

// The text of QDLcombinations.tsv: `#` comment lines and blank lines, then a
// name and a pattern a line, separated by a tab, CRLF accepted. A fault is
// reported with its line and stops the run, as for the options.
std::vector<LociCombination> parse_combinations(const std::string& text,
                                                const std::vector<LocusColumn>& loci,
                                                OutputSink& out);

// Every single mutation (named by its locus), the all-mutant haplotype and
// the wildtype, each pattern once.
std::vector<LociCombination> default_combinations(const std::vector<LocusColumn>& loci);

// The combinations of a run: the --marker texts when there are any, else
// QDLcombinations.tsv when `directory` holds one, else the defaults.
ChosenCombinations choose_combinations(const std::string& directory,
                                       const std::vector<std::string>& markers,
                                       const std::vector<LocusColumn>& loci, OutputSink& out);

}  // namespace qdl
