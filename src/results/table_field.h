// A text in a cell of the results tables: tabs and line ends inside it
// become blanks, so that it stays one cell of one row.
#pragma once

#include <string>

namespace qdl {

std::string table_field(std::string text);

}  // namespace qdl
