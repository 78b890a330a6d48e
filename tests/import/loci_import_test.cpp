// The import of four to eight marker columns for the analysis of loci: the
// QDLloci.tsv it writes read back by the loci reader, the max_clones of each
// site, the column names that give no locus refused, and the rows kept and
// refused when calls are missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/loci_data_file.h"
#include "import/import_files.h"
#include "import/import_plan.h"
#include "support/test_support.h"

namespace qdl {
namespace {

// These are five columns, more than the three-codon path takes. The gene and codon are split by
// either '_' or ':', and both spellings turn into the same gene:XnnY locus name.
const std::vector<std::string> kFiveMarkers{"dhfr_N51I", "dhfr_C59R", "dhfr:S108N", "dhps_A437G",
                                            "dhps_K540E"};

// These are the options the tests share. Calls are coded half, written 0, 0.5 and 1, and MOI is
// read from "moi".
ImportOptions five_marker_options() {
  ImportOptions o;
  o.sample_column = "id";
  o.site_column = "site";
  o.codon_columns = kFiveMarkers;
  o.moi_column = "moi";
  o.coding = CallCoding::half;
  return o;
}

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  // Splits at '\n' only, so a '\r' stays in the line. A final '\n' adds no empty line because the
  // loop stops once start reaches the text's size.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The table of calls written 0 / 0.5 / 1, and what the loci reader must
// give back for each kept row, worked out by hand: W wildtype, B both, M
// mutant, ? missing.
TEST(LociImport, FiveMarkersRoundTripThroughTheLociReader) {
  // K5 is refused with every call NA. K6 is refused because a 0.5 call comes with MOI 1, and its
  // first mixed column, dhfr_N51I, is named. K2 has no MOI but is kept, with its MOI unknown.
  const LabTable table = parse_lab_table(
      "id,site,dhfr_N51I,dhfr_C59R,dhfr:S108N,dhps_A437G,dhps_K540E,moi\n"
      "K1,Kilifi,1,1,1,1,1,1\n"
      "K2,Kilifi,1,1,1,0.5,0.5,\n"    // MOI missing: kept, unknown
      "K3,Kilifi,1,0.5,1,1,NA,3\n"    // a missing call: kept
      "K4,Kilifi,0,0,0,0,0,2\n"       //
      "K5,Kilifi,NA,NA,NA,NA,NA,2\n"  // every call missing: refused
      "K6,Kilifi,0.5,0,1,0,0,1\n"     // mixed with MOI 1: refused
      "K7,Kilifi,0,1,0.5,1,1,4\n");
  const ImportOptions options = five_marker_options();
  const ImportPlan plan = plan_import(table, options);
  ASSERT_TRUE(plan.loci);
  // The loci path gives data_type 0 and markers rewritten as gene:XnnY, in column order.
  EXPECT_EQ(plan.data_type, 0);
  EXPECT_EQ(plan.markers, (std::vector<std::string>{"dhfr:N51I", "dhfr:C59R", "dhfr:S108N",
                                                    "dhps:A437G", "dhps:K540E"}));
  ASSERT_EQ(plan.sites.size(), 1u);
  const SiteImport& site = plan.sites[0];
  // plan.rows follow the table order from 0, so rows[4] is K5 and rows[5] is K6.
  EXPECT_EQ(plan.refused, 2);
  EXPECT_FALSE(plan.rows[4].kept);
  EXPECT_NE(plan.rows[4].reason.find("missing at every marker"), std::string::npos)
      << plan.rows[4].reason;
  EXPECT_FALSE(plan.rows[5].kept);
  EXPECT_EQ(plan.rows[5].column, "dhfr_N51I");
  EXPECT_EQ(site.clonality_known, 'p');

  // The written header has the sample column first, then the markers, then the MOI, separated by
  // tabs.
  const std::string text = loci_text(plan, site, options);
  EXPECT_EQ(lines_of(text).front(),
            "sample\tdhfr:N51I\tdhfr:C59R\tdhfr:S108N\tdhps:A437G\tdhps:K540E\tmoi");
  // The reader's messages go to this sink. Empty text means the written file raised no warning.
  test::CapturedOutput out;
  // The reader takes max_clones and clonality_known from the same site plan the writer used, so
  // the two agree.
  const LociDataFile read = parse_loci_data(
      text, LociReadSettings{site.max_clones, site.clonality_known, {}}, out.sink());
  EXPECT_EQ(out.text(), "");
  ASSERT_EQ(read.loci.size(), 5u);
  for (std::size_t l = 0; l < read.loci.size(); ++l) EXPECT_EQ(read.loci[l].name, plan.markers[l]);

  struct Expected {
    const char* sample;
    const char* calls;
    int moi;  // 0 when unknown
  };
  // Only the five kept rows come back, in table order. A call of 1 is M, 0.5 is B, 0 is W and NA
  // is ?. For example, K7's "0,1,0.5,1,1" reads WMBMM.
  const std::vector<Expected> expected{{"K1", "MMMMM", 1},
                                       {"K2", "MMMBB", 0},
                                       {"K3", "MBMM?", 3},
                                       {"K4", "WWWWW", 2},
                                       {"K7", "WMBMM", 4}};
  ASSERT_EQ(read.observations.samples.size(), expected.size());
  ASSERT_EQ(read.samples.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(expected[n].sample);
    EXPECT_EQ(read.samples[n], expected[n].sample);
    const LociSample& sample = read.observations.samples[n];
    ASSERT_EQ(sample.calls.size(), 5u);
    for (std::size_t l = 0; l < 5; ++l) {
      const char letter = expected[n].calls[l];
      const LocusCall want = letter == 'W'   ? LocusCall::kWildtype
                             : letter == 'B' ? LocusCall::kBoth
                             : letter == 'M' ? LocusCall::kMutant
                                             : LocusCall::kMissing;
      EXPECT_EQ(sample.calls[l], want) << "locus " << l;
    }
    // An unknown MOI (K2's blank) comes back as an empty optional, compared here as 0.
    EXPECT_EQ(sample.moi.value_or(0), expected[n].moi);
  }

  const std::vector<std::string> parameters = lines_of(parameters_text(plan, site, options));
  EXPECT_EQ(parameters.front().substr(0, 5), "loci\t");
  EXPECT_EQ(parameters[3].substr(0, 3), "6\tm");  // MOIs measured: 6, above the largest (4)
  EXPECT_EQ(parameters[6].substr(0, 2), "p\t");
  EXPECT_EQ(parameters.size(), 14u);  // line 14: the share of samples with an MOI
}

// The parameter lines other than line 1 are those of a three-codon import of
// the same table, max_clones aside.
TEST(LociImport, ParameterLinesBesidesTheFirstAreThoseOfThreeCodons) {
  const LabTable table =
      parse_lab_table("id,dhfr_N51I,dhfr_C59R,dhfr_S108N,dhps_A437G\nS1,0,1,1,1\nS2,1,1,1,0\n");
  ImportOptions loci;
  loci.sample_column = "id";
  loci.codon_columns = {"dhfr_N51I", "dhfr_C59R", "dhfr_S108N", "dhps_A437G"};
  loci.coding = CallCoding::half;
  // A given max_clones overrides the value worked out from the MOIs, so both plans carry 6.
  loci.max_clones = 6;  // the three-codon default, so that every line but the first agrees
  ImportOptions codons = loci;
  // Dropping dhps_A437G leaves the three dhfr columns.
  codons.codon_columns.pop_back();
  const ImportPlan loci_plan = plan_import(table, loci);
  const ImportPlan codon_plan = plan_import(table, codons);
  std::vector<std::string> a = lines_of(parameters_text(loci_plan, loci_plan.sites[0], loci));
  std::vector<std::string> b = lines_of(parameters_text(codon_plan, codon_plan.sites[0], codons));
  // 16 haplotypes is 2^4, one wildtype or mutant form at each of the four loci.
  EXPECT_EQ(a.front(),
            "loci\tanalysis of 4 loci, 16 haplotypes (dhfr:N51I, dhfr:C59R, dhfr:S108N, "
            "dhps:A437G)");
  EXPECT_EQ(b.front().substr(0, 2), "3\t");
  a.erase(a.begin());
  b.erase(b.begin());
  EXPECT_EQ(a, b);
}

// An empty moi_column means no MOI column is named, and an empty given means no --max-clones.
struct MaxClonesCase {
  const char* what;
  std::string table;
  std::optional<std::string> moi_column;
  std::optional<int> given;
  std::vector<int> expected;  // by site, in order of first appearance
};

// A given value wins for every site. Otherwise each site works it out alone: with no measured MOI
// (no column, or only blank and NA) it is 20. Otherwise it is the largest MOI but never under 6.
// So MOIs 2 and 3 give 6, 2 and 9 give 9, and site B with only a blank gives 20.
TEST(LociImport, MaxClonesIsTwentyWithoutAMeasuredMoi) {
  const std::string header = "id,site,dhfr_N51I,dhfr_C59R,dhfr_S108N,dhps_A437G,dhps_K540E,moi\n";
  const std::vector<MaxClonesCase> cases{
      {"no MOI column",
       header + "S1,A,0,0,1,1,1,2\nS2,A,1,1,1,1,1,3\n",
       std::nullopt,
       std::nullopt,
       {20}},
      {"an MOI column with every MOI blank",
       header + "S1,A,0,0,1,1,1,\nS2,A,1,1,1,1,1,NA\n",
       "moi",
       std::nullopt,
       {20}},
      {"MOIs below 6", header + "S1,A,0,0,1,1,1,2\nS2,A,1,1,1,1,1,3\n", "moi", std::nullopt, {6}},
      {"an MOI above 6", header + "S1,A,0,0,1,1,1,2\nS2,A,1,1,1,1,1,9\n", "moi", std::nullopt, {9}},
      {"some MOIs blank", header + "S1,A,0,0,1,1,1,\nS2,A,1,1,1,1,1,3\n", "moi", std::nullopt, {6}},
      {"one site measured, one not",
       header + "S1,A,0,0,1,1,1,2\nS2,B,1,1,1,1,1,\n",
       "moi",
       std::nullopt,
       {6, 20}},
      {"--max-clones 8 without MOIs",
       header + "S1,A,0,0,1,1,1,2\nS2,B,1,1,1,1,1,\n",
       std::nullopt,
       8,
       {8, 8}},
      {"--max-clones 8 with MOIs",
       header + "S1,A,0,0,1,1,1,2\nS2,B,1,1,1,1,1,\n",
       "moi",
       8,
       {8, 8}},
  };
  for (const MaxClonesCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImportOptions o = five_marker_options();
    // All five columns here use '_', unlike kFiveMarkers.
    o.codon_columns = {"dhfr_N51I", "dhfr_C59R", "dhfr_S108N", "dhps_A437G", "dhps_K540E"};
    o.moi_column = c.moi_column;
    o.max_clones = c.given;
    const ImportPlan plan = plan_import(parse_lab_table(c.table), o);
    ASSERT_EQ(plan.sites.size(), c.expected.size());
    for (std::size_t s = 0; s < c.expected.size(); ++s) {
      EXPECT_EQ(plan.sites[s].max_clones, c.expected[s]) << "site " << plan.sites[s].site;
      const std::vector<std::string> lines = lines_of(parameters_text(plan, plan.sites[s], o));
      EXPECT_EQ(lines[3], std::to_string(c.expected[s]) +
                              "\tmax_clones: largest number of clones per infection");
    }
  }
  // Three codons without an MOI keep the three-codon default.
  ImportOptions three = five_marker_options();
  // Three codons without MOIs stay off the loci path and keep 6, not 20.
  three.codon_columns = {"dhfr_N51I", "dhfr_C59R", "dhfr_S108N"};
  three.moi_column.reset();
  const ImportPlan plan = plan_import(parse_lab_table(header + "S1,A,0,0,1,1,1,2\n"), three);
  EXPECT_FALSE(plan.loci);
  EXPECT_EQ(plan.sites[0].max_clones, 6);
}

// import_data_type and import_locus_names check --codons on the options alone, before any table is
// read; either may throw. "C59C" names no change, and "dhfr_N51I" and "dhfr:N51I" become the same
// locus.
TEST(LociImport, ColumnsThatCannotBeLociAreRefusedUpFront) {
  struct Case {
    const char* what;
    std::vector<std::string> columns;
    std::optional<int> data_type;
    const char* message;
  };
  const std::vector<Case> cases{
      {"nine columns",
       {"g:A1C", "g:A2C", "g:A3C", "g:A4C", "g:A5C", "g:A6C", "g:A7C", "g:A8C", "g:A9C"},
       std::nullopt,
       "--codons names 9 columns: give one to three, in codon order, for the three-codon "
       "analysis, or four to 8, in locus order, for the analysis of loci"},
      {"a name without its gene",
       {"dhfr_N51I", "C59R", "dhfr_S108N", "dhps_A437G"},
       std::nullopt,
       "column 'C59R' (--codons) gives no locus name: with four or more codon columns each is "
       "named gene:XnnY or gene_XnnY"},
      {"the same amino acid on both sides",
       {"dhfr_N51I", "dhfr_C59C", "dhfr_S108N", "dhps_A437G"},
       std::nullopt,
       "column 'dhfr_C59C' (--codons) gives no locus name"},
      {"one codon named twice",
       {"dhfr_N51I", "dhfr_C59R", "dhfr:N51I", "dhps_A437G"},
       std::nullopt,
       "columns 'dhfr_N51I' and 'dhfr:N51I' (--codons) both name codon 51 of dhfr"},
      {"a data_type with loci",
       {"dhfr_N51I", "dhfr_C59R", "dhfr_S108N", "dhps_A437G"},
       3,
       "--data-type 3 does not fit 4 codon columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportOptions o = five_marker_options();
    o.codon_columns = c.columns;
    o.data_type = c.data_type;
    try {
      import_data_type(o);
      import_locus_names(o);
      ADD_FAILURE() << "accepted";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Eight columns are the most an analysis of loci holds.
  ImportOptions eight = five_marker_options();
  // Eight columns are accepted with data_type 0, and the underscore form "g_A8C" is rewritten as
  // "g:A8C".
  eight.codon_columns = {"g:A1C", "g:A2C", "g:A3C", "g:A4C", "g:A5C", "g:A6C", "g:A7C", "g_A8C"};
  EXPECT_EQ(import_data_type(eight), 0);
  EXPECT_EQ(import_locus_names(eight).back(), "g:A8C");
}

}  // namespace
}  // namespace qdl
