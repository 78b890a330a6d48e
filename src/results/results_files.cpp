// The results files: each written whole under a temporary name and renamed
// over the old one, with every failure said on standard error.
#include "results/results_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "io/input_file.h"
#include "io/run_files.h"
#include "results/results_json.h"
#include "results/results_models.h"
#include "results/results_svg.h"
#include "results/results_tsv.h"

namespace qdl {
namespace {

// The suffix replace_file gives a temporary name: ".tmp-" and six characters.
constexpr const char* kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryTail = 6;

// A leftover matches only at the exact length: for a results name N, "N.tmp-" followed by exactly
// kTemporaryTail characters, so "N.tmp-abcdef" matches while "N.tmp-abc" and "N.tmp-abcdefg" do
// not.
bool is_leftover_temporary(const std::string& entry) {
  for (const char* name : kResultsFiles) {
    const std::string prefix = std::string(name) + kTemporaryMark;
    if (entry.size() == prefix.size() + kTemporaryTail &&
        entry.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

// An empty directory means the working directory, and a directory that cannot be opened is skipped
// without a word. Names are gathered first and removed only after closedir, so no file is removed
// while readdir is still walking the entries.
void remove_leftover_temporaries(const std::string& directory) {
  DIR* folder = opendir(directory.empty() ? "." : directory.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> leftovers;
  while (const dirent* entry = readdir(folder))
    if (is_leftover_temporary(entry->d_name)) leftovers.emplace_back(entry->d_name);
  closedir(folder);
  for (const std::string& name : leftovers) remove_file_named(path_in(directory, name.c_str()));
}

}  // namespace

// Leftovers go first. The running document is written through a sink with no stream, so a failure
// says nothing, and the old QDLresults.json is then removed rather than kept as if current. The
// loop starts at 1 because kResultsFiles[0] is the file just handled.
void replace_results_by_running(const std::string& running_json, const std::string& directory) {
  remove_leftover_temporaries(directory);
  OutputSink quiet(nullptr, false);
  if (!replace_file(directory, kResultsFiles[0], running_json, quiet))
    remove_file_named(path_in(directory, kResultsFiles[0]));
  for (std::size_t file = 1; file < std::size(kResultsFiles); ++file)
    remove_file_named(path_in(directory, kResultsFiles[file]));
}

void mark_results_stale(const RunResults& running, const std::string& directory) {
  replace_results_by_running(results_json(running), directory);
}

void remove_results_files(const std::string& directory) {
  remove_leftover_temporaries(directory);
  for (const char* name : kResultsFiles) remove_file_named(path_in(directory, name));
}

// The three writes are separate statements rather than one && chain, so a failed write still lets
// the others be tried; the results are joined only at the end.
bool write_results_files(const RunResults& results, const std::string& directory,
                         OutputSink& errors) {
  const bool json = replace_file(directory, "QDLresults.json", results_json(results), errors);
  const bool tsv = replace_file(directory, "QDLestimates.tsv", estimates_tsv(results), errors);
  const bool svg = replace_file(directory, "QDLresults.svg", results_svg(results), errors);
  std::vector<std::string> written{"QDLresults.json", "QDLestimates.tsv", "QDLresults.svg"};
  bool models = true;
  if (results.comparison_expected()) {
    models = replace_file(directory, "QDLmodels.tsv", models_tsv(results), errors);
    written.emplace_back("QDLmodels.tsv");
  }
  // Runs even after a failed write, so a QDLmodels.tsv from an earlier comparison run is removed
  // when this run did not ask for one.
  remove_results_not_written(written, directory);
  return json && tsv && svg && models;
}

void remove_results_not_written(const std::vector<std::string>& written,
                                const std::string& directory) {
  // A results file this run does not write, left from an earlier run, must
  // not pass for this run's.
  for (const char* name : kResultsFiles)
    if (std::find(written.begin(), written.end(), name) == written.end())
      remove_file_named(path_in(directory, name));
}

}  // namespace qdl
