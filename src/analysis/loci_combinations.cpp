// Reading and checking the named combinations of a loci analysis.
#include "analysis/loci_combinations.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "core/fatal_stop.h"
#include "io/input_file.h"
#include "io/whole_file.h"

namespace qdl {
namespace {

constexpr const char* kAllMutantName = "all_mutant";
constexpr const char* kWildtypeName = "wildtype";

// Strips leading spaces and tabs, and trailing spaces, tabs and carriage returns, so CRLF lines
// read like LF lines: "  quintuple\t11111\r" becomes "quintuple\t11111".
std::string stripped(const std::string& text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r')) --to;
  return text.substr(from, to - from);
}

// Checks one combination, found at `where` (such as "QDLcombinations.tsv
// line 3"); `seen` holds the names so far with where each was given.
void check_combination(const LociCombination& c, const std::vector<LocusColumn>& loci,
                       const std::string& where, std::map<std::string, std::string>& seen,
                       OutputSink& out) {
  // Checks run in this order, and the first failure stops the run.
  if (c.name.empty()) {
    out.write("ERROR in %s: the name is empty; give each combination a name\n", where.c_str());
    fatal_stop(out);
  }
  // One character is needed for each locus of the data, in locus order.
  if (c.pattern.size() != loci.size()) {
    out.write(
        "ERROR in %s: the pattern '%s' of %s has %d characters, but the data have %d loci; "
        "write one character a locus: 1 mutant, 0 wildtype, * either\n",
        where.c_str(), shown_field(c.pattern).c_str(), shown_field(c.name).c_str(),
        static_cast<int>(c.pattern.size()), static_cast<int>(loci.size()));
    fatal_stop(out);
  }
  for (std::size_t l = 0; l < c.pattern.size(); ++l) {
    const char at = c.pattern[l];
    if (at == '0' || at == '1' || at == '*') continue;
    out.write(
        "ERROR in %s: the pattern '%s' of %s has '%s' at locus %d (%s); write 1 mutant, "
        "0 wildtype or * either\n",
        where.c_str(), shown_field(c.pattern).c_str(), shown_field(c.name).c_str(),
        shown_field(std::string(1, at)).c_str(), static_cast<int>(l) + 1,
        shown_field(loci[l].name).c_str());
    fatal_stop(out);
  }
  // `seen` spans one source only, so a repeated name is reported together with where it was first
  // given.
  const auto earlier = seen.find(c.name);
  if (earlier != seen.end()) {
    out.write("ERROR in %s: the name %s is given already, in %s; give each combination its own\n",
              where.c_str(), shown_field(c.name).c_str(), earlier->second.c_str());
    fatal_stop(out);
  }
  seen.emplace(c.name, where);
}

// lstat does not follow links, so anything by that name, a symbolic link included, counts as
// present. If it then cannot be opened or read, the run stops instead of falling back to the
// defaults.
bool file_named(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<LociCombination> combinations_from_markers(const std::vector<std::string>& markers,
                                                       const std::vector<LocusColumn>& loci,
                                                       OutputSink& out) {
  std::vector<LociCombination> combinations;
  std::map<std::string, std::string> seen;
  for (const std::string& text : markers) {
    const std::string where = "--marker '" + shown_field(text) + "'";
    // Split at the first '=', so "a=1=0" gives the name "a" and the pattern "1=0", which the check
    // then rejects. Marker texts are not stripped.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
      out.write("ERROR in %s: there is no '='; write NAME=PATTERN, such as quintuple=11111\n",
                where.c_str());
      fatal_stop(out);
    }
    LociCombination c{text.substr(0, equals), text.substr(equals + 1)};
    check_combination(c, loci, where, seen, out);
    combinations.push_back(std::move(c));
  }
  return combinations;
}

std::vector<LociCombination> parse_combinations(const std::string& text,
                                                const std::vector<LocusColumn>& loci,
                                                OutputSink& out) {
  std::vector<LociCombination> combinations;
  std::map<std::string, std::string> seen;
  std::size_t start = 0;
  // Line numbers count every line, blank and comment lines included, so messages match the file. A
  // last line with no newline ends at text.size(), and a trailing newline adds no empty line.
  for (int line = 1; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string content = stripped(text.substr(start, end - start));
    start = end + 1;
    // Comment lines are recognised after stripping, so a '#' preceded by spaces still marks one.
    if (content.empty() || content.front() == '#') continue;
    const std::string where = std::string(kCombinationsFile) + " line " + std::to_string(line);
    const std::size_t tab = content.find('\t');
    // Exactly one tab is required; zero tabs or two or more stop the run.
    if (tab == std::string::npos || content.find('\t', tab + 1) != std::string::npos) {
      out.write(
          "ERROR in %s: '%s' is not a name and a pattern separated by one tab, such as "
          "quintuple<tab>11111\n",
          where.c_str(), shown_field(content).c_str());
      fatal_stop(out);
    }
    // Each side is stripped again, so spaces around the tab are allowed.
    LociCombination c{stripped(content.substr(0, tab)), stripped(content.substr(tab + 1))};
    check_combination(c, loci, where, seen, out);
    combinations.push_back(std::move(c));
  }
  return combinations;
}

// With loci A, B and C this gives A "1**", B "*1*", C "**1", all_mutant "111" and wildtype "000".
std::vector<LociCombination> default_combinations(const std::vector<LocusColumn>& loci) {
  std::vector<LociCombination> combinations;
  const std::size_t count = loci.size();
  for (std::size_t l = 0; l < count; ++l) {
    std::string pattern(count, '*');
    pattern[l] = '1';
    combinations.push_back({loci[l].name, pattern});
  }
  // With one locus the all-mutant haplotype is its single mutation.
  if (count > 1) combinations.push_back({kAllMutantName, std::string(count, '1')});
  combinations.push_back({kWildtypeName, std::string(count, '0')});
  return combinations;
}

ChosenCombinations choose_combinations(const std::string& directory,
                                       const std::vector<std::string>& markers,
                                       const std::vector<LocusColumn>& loci, OutputSink& out) {
  // Any marker replaces the file and the defaults entirely.
  if (!markers.empty())
    return {CombinationSource::options, combinations_from_markers(markers, loci, out)};
  const std::string path = path_in(directory, kCombinationsFile);
  if (!file_named(path)) return {CombinationSource::defaults, default_combinations(loci)};
  std::FILE* file = open_input_file(path);
  if (file == nullptr) {
    out.write("cannot open %s for reading\n", kCombinationsFile);
    fatal_stop(out);
  }
  std::string text;
  // The file is closed before the result of the read is checked, so it is closed on both outcomes.
  const bool read = read_rest(file, text);
  std::fclose(file);
  if (!read) {
    out.write("error reading %s\n", kCombinationsFile);
    fatal_stop(out);
  }
  return {CombinationSource::file, parse_combinations(text, loci, out)};
}

}  // namespace qdl
