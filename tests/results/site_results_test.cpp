// sites.tsv's MOI model: clonality_known and the distribution fitted, read
// from the parameters each QDLresults.json records.
#include "results/site_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdl {
namespace {

// The two cells after samples_kept in the row of `json`.
std::string moi_model_cells(const std::string& json) {
  SiteResult site;
  site.folder = "f";
  EXPECT_TRUE(read_site_results(json, site));
  const std::string tsv = sites_tsv({site});
  const std::string row = tsv.substr(tsv.find('\n') + 1);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(row.substr(start, tab - start));
  return fields.size() > 5 ? fields[4] + " " + fields[5] : "";
}

TEST(SiteResults, TheMoiModelAndDistributionOfEachSite) {
  struct Case {
    const char* parameters;  // the "parameters" member of the results
    const char* cells;
  };
  const std::vector<Case> cases{
      {R"({"clonality_known": "y", "distribution_type": 0})", "y NA"},
      {R"({"clonality_known": "p", "distribution_type": 2})", "p poisson"},
      {R"({"clonality_known": "n", "distribution_type": 1})", "n negative_binomial_dispersal_20"},
      {R"({"clonality_known": "n", "distribution_type": 0})", "n negative_binomial"},
      // A type the run refused: named as such, not as a distribution.
      {R"({"clonality_known": "n", "distribution_type": 7})", "n unknown"},
      // The parameter file could not be read.
      {"null", "NA NA"},
      {R"({"clonality_known": "", "distribution_type": 0})", "NA NA"},
  };
  for (const Case& c : cases) {
    const std::string json =
        std::string(R"({"completed": false, "mode": "field", "parameters": )") + c.parameters + "}";
    EXPECT_EQ(moi_model_cells(json), c.cells) << c.parameters;
  }
  const std::string header = sites_tsv({});
  EXPECT_EQ(header.substr(0, header.find("\tfreq_")),
            "folder\tstatus\tmode\tsamples_kept\tclonality_known\tdistribution");
}

}  // namespace
}  // namespace qdl
