// Reading the rest of an open file into memory.
#pragma once

#include <cstdio>
#include <string>

namespace qdl {

// Appends everything from the file's position to its end to `text`.
// Returns false when reading failed (what was read before is kept). The
// caller opens and closes the file, and says what a failure means.
[[nodiscard]] bool read_rest(std::FILE* file, std::string& text);

}  // namespace qdl
