// The --replicates option of `quorandelith run`: a slice of the replicates.
#pragma once

#include <optional>
#include <string>

namespace qdl {

// Replicates first to last, both counted, 1 <= first <= last.
struct ReplicateRange {
  int first;
  int last;
};

// The range "A-B" (or a single "A") names, or none when the text is not a
// range of replicates.
std::optional<ReplicateRange> replicate_range_of(const std::string& text);

}  // namespace qdl
