// The results files: each written whole under a temporary name and renamed
// over the old one, with every failure said on standard error.
#include "results/results_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "results/results_json.h"
#include "results/results_models.h"
#include "results/results_svg.h"
#include "results/results_tsv.h"
#include "run/base/input_file.h"

namespace qdl {
namespace {

// Why `path` cannot take the new file, or "" when it can. A directory
// cannot be replaced by a file. A link to nothing is refused: it names a
// file the user meant to be somewhere else, and nothing is written outside
// the working directory. (A link to a file is replaced by the new file; its
// target is left as it is.)
std::string unusable_name(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "";
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  struct stat target {};
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &target) != 0) {
    return "it is a symbolic link to nothing";
  }
  return "";
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The permissions a newly created file would get, as for the report.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

constexpr const char* kResultsFiles[] = {"QDLresults.json", "QDLestimates.tsv", "QDLresults.svg"};

// The suffix replace_file gives a temporary name: ".tmp-" and six characters.
constexpr const char* kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryTail = 6;

bool is_leftover_temporary(const std::string& entry) {
  for (const char* name : kResultsFiles) {
    const std::string prefix = std::string(name) + kTemporaryMark;
    if (entry.size() == prefix.size() + kTemporaryTail &&
        entry.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

// Removes a name that is a file, or a link to one (the link only, not its
// target), as the final write would replace it. A directory, or a link to
// nothing, is left for the final write to refuse and say so.
void remove_file_named(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  struct stat target {};
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &target) != 0) return;
  unlink(path.c_str());
}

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

void mark_results_stale(const RunResults& running, const std::string& directory) {
  remove_leftover_temporaries(directory);
  OutputSink quiet(nullptr, false);
  if (!replace_file(directory, kResultsFiles[0], results_json(running), quiet))
    remove_file_named(path_in(directory, kResultsFiles[0]));
  remove_file_named(path_in(directory, kResultsFiles[1]));
  remove_file_named(path_in(directory, kResultsFiles[2]));
}

bool replace_file(const std::string& directory, const std::string& name, const std::string& text,
                  OutputSink& errors) {
  const std::string path = path_in(directory, name.c_str());
  const std::string unusable = unusable_name(path);
  if (!unusable.empty()) {
    errors.write("quorandelith: cannot write %s: %s\n", name.c_str(), unusable.c_str());
    return false;
  }
  std::string temporary = path_in(directory, (name + ".tmp-XXXXXX").c_str());
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    errors.write("quorandelith: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  temporary = pattern.data();
  bool ok = fchmod(fd, new_file_mode()) == 0 && write_all(fd, text);
  int reason = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errors.write("quorandelith: cannot write %s: %s\n", name.c_str(), std::strerror(reason));
  }
  return ok;
}

bool write_results_files(const RunResults& results, const std::string& directory,
                         OutputSink& errors) {
  const bool json = replace_file(directory, "QDLresults.json", results_json(results), errors);
  const bool tsv = replace_file(directory, "QDLestimates.tsv", estimates_tsv(results), errors);
  const bool svg = replace_file(directory, "QDLresults.svg", results_svg(results), errors);
  bool models = true;
  if (results.comparison_expected())
    models = replace_file(directory, "QDLmodels.tsv", models_tsv(results), errors);
  return json && tsv && svg && models;
}

}  // namespace qdl
