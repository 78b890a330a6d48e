// Numbers in the results tables: 17 significant digits, so that every value
// reads back as the double that was written, and NA for a value that is not
// a finite number or is absent.
#pragma once

#include <optional>
#include <string>

namespace qdl {

std::string number_text(double value);
std::string number_text(const std::optional<double>& value);

}  // namespace qdl
