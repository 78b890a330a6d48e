// A folder's QDLresults.json read back for the comparison of sites: the
// estimates of the haplotypes in the model, the marker names they carry,
// and the MOI model with the distribution fitted, from the parameters the
// results record.
#include "results/site_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdl {
namespace {

// A completed field run whose one replicate holds haplotype 000 (named
// `markers_000` when not empty) and 011, and 111 outside the model.
std::string results_json(const std::string& markers_000) {
  const std::string named = markers_000.empty() ? "" : ", \"markers\": \"" + markers_000 + "\"";
  return "{\"completed\": true, \"mode\": \"field\", \"replicates\": [{\"haplotypes\": ["
         "{\"haplotype\": \"000\", \"in_model\": true, \"estimate\": 0.25, \"lower\": 0.125, "
         "\"upper\": 0.5" +
         named +
         "},"
         "{\"haplotype\": \"011\", \"in_model\": true, \"estimate\": 0.75, \"lower\": 0.5, "
         "\"upper\": 0.875, \"markers\": \"dhfr_C59R dhps_K540E\"},"
         "{\"haplotype\": \"111\", \"in_model\": false, \"estimate\": 0, "
         "\"markers\": \"dhfr_N51I dhfr_C59R dhps_K540E\"}]}]}";
}

TEST(SiteResults, MarkerNamesComeWithTheEstimatesOfTheModel) {
  struct Case {
    const char* what;
    std::string json;
    std::string markers_000;
  };
  const Case cases[] = {
      {"named", results_json("wildtype"), "wildtype"},
      {"one unnamed", results_json(""), ""},
  };
  for (const Case& c : cases) {
    SiteResult site;
    ASSERT_TRUE(read_site_results(c.json, site)) << c.what;
    ASSERT_TRUE(site.haplotypes[0].has_value()) << c.what;
    // Binary fractions: read exactly.
    EXPECT_EQ(site.haplotypes[0]->estimate, 0.25) << c.what;
    EXPECT_EQ(site.markers[0], c.markers_000) << c.what;
    EXPECT_EQ(site.markers[3], "dhfr_C59R dhps_K540E") << c.what;
    // Outside the model: neither an estimate nor a name to draw.
    EXPECT_FALSE(site.haplotypes[7].has_value()) << c.what;
    EXPECT_EQ(site.markers[7], "") << c.what;
  }
}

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
