// Numbers in the results tables, with 17 significant digits.
#include "results/number_text.h"

#include <cmath>
#include <cstdio>

namespace qdl {

std::string number_text(double value) {
  if (!std::isfinite(value)) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string number_text(const std::optional<double>& value) {
  return value ? number_text(*value) : "NA";
}

}  // namespace qdl
