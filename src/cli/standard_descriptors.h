// The three standard descriptors, made sure of before anything is opened.
#pragma once

namespace qdl {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. A
// program started with standard output closed would otherwise hand
// descriptor 1 to the first file it opens, the report, and the console
// banner would be written into it. Returns false when a closed descriptor
// could not be filled.
[[nodiscard]] bool reopen_closed_standard_descriptors();

}  // namespace qdl
