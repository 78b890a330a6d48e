// Reading "A-B" as a range of replicates.
#include "cli/replicate_range.h"

#include <CLI/CLI.hpp>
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

std::optional<ReplicateRange> range_of(const std::string& text) {
  const std::size_t dash = text.find('-');
  const auto first = replicate_number(text.substr(0, dash));
  const auto last = dash == std::string::npos ? first : replicate_number(text.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return ReplicateRange{*first, *last};
}

}  // namespace

CLI::Option* add_replicates_option(CLI::App& command, std::optional<ReplicateRange>& range) {
  return command
      .add_option_function<std::string>(
          "--replicates",
          [&range](const std::string& text) {
            range = range_of(text);
            if (!range)
              throw CLI::ValidationError("--replicates",
                                         "'" + text +
                                             "' is not a range of replicates; give the first "
                                             "and the last as A-B, such as 1-10");
          },
          "run only replicates A to B of the run (needs --seed) and write no summary; "
          "'quorandelith merge' joins the slices")
      ->type_name("A-B");
}

}  // namespace qdl
