// Variant strings: marker names, the forms a string gives at each position,
// the strings refused with their reason, and a table's strings into the
// codes of its markers.
#include "import/variant_strings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qdl {
namespace {

using Fields = std::vector<std::string>;
using Forms = std::map<std::string, std::string>;

// variant_marker reads gene:XnnY and upper-cases the letters, so "n51i" reads as N51I. It refuses
// a name when wildtype equals mutant, a letter or the gene is missing, the position is 0 or holds
// a non-digit, or a letter is not an amino acid. The expected fields are checked only for names
// that are read.
TEST(VariantStrings, MarkersAreNamedGeneWildtypePositionMutant) {
  struct Case {
    const char* name;
    bool read;
    const char* gene;
    char wildtype;
    int position;
    char mutant;
  };
  const std::vector<Case> cases{
      {"crt:K76T", true, "crt", 'K', 76, 'T'},   {"dhfr:N51I", true, "dhfr", 'N', 51, 'I'},
      {"k13:C580Y", true, "k13", 'C', 580, 'Y'}, {"dhfr:n51i", true, "dhfr", 'N', 51, 'I'},
      {"crt:K76K", false, "", ' ', 0, ' '},      {"crt:76T", false, "", ' ', 0, ' '},
      {"crt:KT", false, "", ' ', 0, ' '},        {"K76T", false, "", ' ', 0, ' '},
      {":K76T", false, "", ' ', 0, ' '},         {"crt:K0T", false, "", ' ', 0, ' '},
      {"crt:B76T", false, "", ' ', 0, ' '},      {"crt:K7x6T", false, "", ' ', 0, ' '},
  };
  for (const Case& c : cases) {
    const auto marker = variant_marker(c.name);
    ASSERT_EQ(marker.has_value(), c.read) << c.name;
    if (!marker) continue;
    EXPECT_EQ(marker->gene, c.gene);
    EXPECT_EQ(marker->wildtype, c.wildtype);
    EXPECT_EQ(marker->position, c.position);
    EXPECT_EQ(marker->mutant, c.mutant);
  }
}

// Forms map "gene:position" to the letters found there. Positions are split by '_' or given as a
// range a-b, and the letters per position are split by '_' in the same order. Letters at one
// position are split by '/', so N/I gives "NI" with repeats dropped. X and '-' leave a position
// out, and "" or "NA" give no forms.
TEST(VariantStrings, StringsGiveTheFormsAtEachPosition) {
  struct Case {
    const char* text;
    Forms forms;
  };
  const std::vector<Case> cases{
      {"crt:76:T", {{"crt:76", "T"}}},
      {"dhfr:51_59_108:N/I_R_N;crt:76:K",
       {{"dhfr:51", "NI"}, {"dhfr:59", "R"}, {"dhfr:108", "N"}, {"crt:76", "K"}}},
      {"crt:72-76:C_V_M_N/K_T",
       {{"crt:72", "C"}, {"crt:73", "V"}, {"crt:74", "M"}, {"crt:75", "NK"}, {"crt:76", "T"}}},
      {" crt:76:t ; ", {{"crt:76", "T"}}},   // blanks, lower case, a trailing ';'
      {"crt:76:K/T/K", {{"crt:76", "KT"}}},  // a form named twice counts once
      {"crt:75_76:X_T", {{"crt:76", "T"}}},  // X: not typed
      {"crt:75_76:-_T", {{"crt:76", "T"}}},
      {"", {}},
      {"NA", {}},
  };
  for (const Case& c : cases) {
    const VariantForms read = read_variant_string(c.text);
    EXPECT_EQ(read.problem, "") << c.text;
    EXPECT_EQ(read.forms, c.forms) << c.text;
  }
}

// Faults come back in problem, not as exceptions. Other refusals are a descending range such as
// 76-72, a position repeated within or across genes, and an empty letter after '/'.
TEST(VariantStrings, StringsThatCannotBeReadAreRefusedWithTheReason) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"crt:76:K|T",
       "'K|T' at crt:76 is phased ('|'): write the forms found at a position with '/'"},
      {"crt:76", "'crt:76' is not gene:positions:amino acids"},
      {"crt:76:T:x", "is not gene:positions:amino acids"},
      {":76:T", "is not gene:positions:amino acids"},
      {"crt:76_77:T", "crt gives 2 positions and 1 amino acids"},
      {"crt:7a:T", "positions '7a' of crt are not whole numbers"},
      {"crt:76-72:T", "positions '76-72' of crt"},
      {"crt:1-5000:T", "positions '1-5000' of crt"},
      {"crt:76_76:K_T", "position crt:76 is given twice"},
      {"crt:76:K;crt:76:T", "position crt:76 is given twice"},
      {"crt:76:B", "'B' at crt:76 is not an amino acid"},
      {"crt:76:K/", "'' at crt:76 is not an amino acid"},
  };
  for (const auto& [text, reason] : cases) {
    const VariantForms read = read_variant_string(text);
    EXPECT_NE(read.problem.find(reason), std::string::npos) << text << ": " << read.problem;
  }
}

// variant_string_table puts one coded column per marker in front of the original columns. A coded
// column is 0 for wildtype, 1 for both and 2 for mutant, and blank when the position is not given.
// Rows keep their source line, and rows that cannot be coded are listed in refused, not thrown.
TEST(VariantStrings, ATablesStringsBecomeTheCodesOfItsMarkers) {
  // Tab-separated: in a semicolon-separated table the strings would need quotes.
  const LabTable table = parse_lab_table(
      "id\tsite\tvariants\n"
      "S1\tNorth\tdhfr:51_59:N/I_R;crt:76:T\n"  // line 2
      "S2\tNorth\tcrt:76:K\n"                   // dhfr 51 not given: blank
      "S3\tSouth\tcrt:76:S\n"                   // a third amino acid
      "S4\tSouth\tcrt:76:K|T\n"                 // phased
      "S5\tSouth\tdhfr:51:I;crt:76:K/T\n");
  const GroupTable coded =
      variant_string_table(table, "variants", {"dhfr:N51I", "crt:K76T"}, "id", std::string("site"));
  EXPECT_EQ(coded.table.header, (Fields{"dhfr:N51I", "crt:K76T", "id", "site", "variants"}));
  ASSERT_EQ(coded.table.rows.size(), 3u);
  EXPECT_EQ(coded.table.rows[0].fields,
            (Fields{"1", "2", "S1", "North", "dhfr:51_59:N/I_R;crt:76:T"}));
  EXPECT_EQ(coded.table.rows[0].line, 2);
  EXPECT_EQ(coded.table.rows[1].fields, (Fields{"", "0", "S2", "North", "crt:76:K"}));
  EXPECT_EQ(coded.table.rows[2].fields, (Fields{"2", "1", "S5", "South", "dhfr:51:I;crt:76:K/T"}));
  EXPECT_EQ(coded.table.rows[2].line, 6);
  ASSERT_EQ(coded.refused.size(), 2u);
  EXPECT_EQ(coded.refused[0].line, 4);
  EXPECT_EQ(coded.refused[0].sample, "S3");
  EXPECT_EQ(coded.refused[0].site, "South");
  EXPECT_EQ(coded.refused[0].column, "variants");
  EXPECT_NE(coded.refused[0].reason.find("'S' at crt:76 holds a form that is neither K nor T"),
            std::string::npos)
      << coded.refused[0].reason;
  EXPECT_EQ(coded.refused[1].line, 5);
  EXPECT_NE(coded.refused[1].reason.find("phased"), std::string::npos);

  // Faults in the markers themselves throw, unlike faults in a row's string.
  const std::vector<std::pair<Fields, const char*>> faults{
      {{"N51I"}, "marker 'N51I' of --codons is not named gene:XnnY"},
      {{"variants"}, "is not named gene:XnnY"},
  };
  for (const auto& [markers, reason] : faults) {
    try {
      // With no site column, the marker check alone decides.
      variant_string_table(table, "variants", markers, "id", std::nullopt);
      ADD_FAILURE() << reason;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  // A variant column that is not in the header throws, naming the --variant-strings flag.
  try {
    variant_string_table(table, "strings", {"crt:K76T"}, "id", std::nullopt);
    ADD_FAILURE() << "a missing column was read";
  } catch (const ImportError& e) {
    EXPECT_NE(
        std::string(e.what()).find("column 'strings' (--variant-strings) is not in the header"),
        std::string::npos);
  }
  // The coded columns take the marker names, so a header that already holds "crt:K76T" is refused.
  const LabTable named = parse_lab_table("id,crt:K76T,v\nS1,1,crt:76:T\n");
  EXPECT_THROW(variant_string_table(named, "v", {"crt:K76T"}, "id", std::nullopt), ImportError);
}

}  // namespace
}  // namespace qdl
