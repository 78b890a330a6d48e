// Texts in the cells of the results tables.
#include "results/table_field.h"

namespace qdl {

std::string table_field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace qdl
