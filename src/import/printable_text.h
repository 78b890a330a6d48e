// Text from a lab's table made safe to show and to store: a sample ID or a
// cell may hold bytes that are not UTF-8, or control characters that would
// steer the terminal it is printed on.
#pragma once

#include <string>

namespace qdl {

// `text` with every byte that is not part of a valid UTF-8 character, and
// every control character (C0, DEL and C1, tabs and line ends included),
// written as \xNN, and each backslash doubled: two different texts never
// come out alike, and what comes out is valid, printable UTF-8.
std::string printable(const std::string& text);

}  // namespace qdl
