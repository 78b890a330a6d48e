// The distributions of clones per infection by distribution_type, each with
// the names it is given in the report, in the results files, on the screen
// and in the figures' legends: one table, so they cannot drift apart.
#pragma once

#include <array>

namespace qdl {

struct DistributionNames {
  const char* report;   // QDLoutput.txt
  const char* key;      // QDLresults.json and QDLmodels.tsv
  const char* console;  // the run's summary on the screen
  const char* legend;   // QDLresults.svg
};

// By distribution_type 0, 1 and 2.
constexpr std::array<DistributionNames, 3> kDistributionNames = {{
    {"negative binomial", "negative_binomial", "negative binomial", "negative binomial (NB)"},
    {"negative binomial with dispersal 20", "negative_binomial_dispersal_20",
     "negative binomial, dispersal 20", "NB, dispersal 20"},
    {"Poisson", "poisson", "Poisson", "Poisson"},
}};

// A distribution_type validation lets through only with a known MOI, where
// no distribution is fitted or named.
constexpr DistributionNames kUnknownDistribution = {"unknown distribution", "unknown", "unknown",
                                                    "unknown"};

constexpr const DistributionNames& distribution_names(int distribution_type) {
  return distribution_type >= 0 && distribution_type < static_cast<int>(kDistributionNames.size())
             ? kDistributionNames[static_cast<std::size_t>(distribution_type)]
             : kUnknownDistribution;
}

}  // namespace qdl
