// A folder's QDLresults.json read back for the comparison of sites: the
// estimates of the haplotypes in the model and the marker names they carry.
#include "results/site_results.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace qdl
