// `quorandelith batch`: the analysis of several folders, a few at once, and
// a table and a figure that set their results side by side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qdl {

struct BatchOptions {
  std::vector<std::string> folders;
  int jobs = 0;  // 0: as many as there are processors
  std::optional<std::uint32_t> seed;
  std::string out = ".";  // receives sites.tsv and sites.svg
  // --marker NAME=PATTERN texts, handed to every folder's run.
  std::vector<std::string> markers{};
};

// Runs every folder as `quorandelith run` would, in child processes of
// `program`, then writes sites.tsv and sites.svg. Returns 0 when every
// folder completed and both files were written, 2 for folders named twice
// (before anything runs), 1 otherwise.
int run_batch(const BatchOptions& options, const std::string& program, std::FILE* console,
              std::FILE* errors);

}  // namespace qdl
