// Files written whole: under a temporary name in the same folder, then
// renamed over the old one, so a reader sees the old file or the whole new
// one.
#include "io/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/input_file.h"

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

}  // namespace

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

}  // namespace qdl
