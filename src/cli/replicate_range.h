// The --replicates option of `quorandelith run`: a slice of the replicates.
#pragma once

#include <optional>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace qdl {

// Replicates first to last, both counted, 1 <= first <= last.
struct ReplicateRange {
  int first;
  int last;
};

// Adds --replicates A-B (or a single A) to `command`; a text that is not a
// range of replicates is a usage error.
CLI::Option* add_replicates_option(CLI::App& command, std::optional<ReplicateRange>& range);

}  // namespace qdl
