// Reading "A-B" as a range of replicates.
#include "cli/replicate_range.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace qdl {
namespace {

// A whole number from 1 to INT_MAX written in decimal digits alone.
std::optional<int> replicate_number(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || n < 1 || n > INT_MAX) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

std::optional<ReplicateRange> replicate_range_of(const std::string& text) {
  const std::size_t dash = text.find('-');
  const auto first = replicate_number(text.substr(0, dash));
  const auto last = dash == std::string::npos ? first : replicate_number(text.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return ReplicateRange{*first, *last};
}

}  // namespace qdl
