// The choice between the three-codon analysis and the loci analysis, from
// the folder's data files and line 1 of its parameter file.
#include "data/data_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace qdl {
namespace {

const char kBoth[] =
    "both QDLdatafile.txt and QDLloci.tsv are in this folder; keep one: QDLloci.tsv for the "
    "analysis of loci, QDLdatafile.txt for the three-codon analysis\n";

std::string other_line_1(const std::string& word) {
  return "QDLloci.tsv is in this folder but line 1 of QDLparameters.txt reads '" + word +
         "', not loci; write loci on line 1 to analyse QDLloci.tsv\n";
}

struct ModeCase {
  const char* name;
  bool loci_file;
  bool datafile;
  std::string line_1;
  bool folder_named;
  DataMode mode;
  std::string refusal;
};

class DataModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DataModeTest, ChoosesOrRefuses) {
  const ModeCase& c = GetParam();
  // The presence flags go in as a pair, with QDLloci.tsv first and QDLdatafile.txt second.
  const DataModeChoice choice =
      choose_data_mode({c.loci_file, c.datafile}, c.line_1, c.folder_named);
  EXPECT_EQ(choice.mode, c.mode);
  EXPECT_EQ(choice.refusal, c.refusal);
}

// The name field becomes each test's suffix, so names must stay unique and hold only letters,
// digits or underscores. A tab-led comment and CRLF after loci still select loci, but LOCI in
// capitals does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataModeTest,
    ::testing::Values(
        ModeCase{"LociFileAndLoci", true, false, "loci\n", true, DataMode::loci, ""},
        ModeCase{"LociWithCrlfAndComment", true, false, "loci\t# six markers\r\n", true,
                 DataMode::loci, ""},
        ModeCase{"LociWithoutLineEnd", true, false, "loci", true, DataMode::loci, ""},
        ModeCase{"LociFileAndANumber", true, false, "3\n", true, DataMode::refused,
                 other_line_1("3")},
        ModeCase{"LociFileAndCapitals", true, false, "LOCI\n", true, DataMode::refused,
                 other_line_1("LOCI")},
        ModeCase{"LociFileAndEmptyLine", true, false, "", true, DataMode::refused,
                 other_line_1("")},
        ModeCase{"LociFileAndControlCharacters", true, false,
                 "lo\x01"
                 "ci\n",
                 true, DataMode::refused, other_line_1("lo?ci")},
        ModeCase{"BothFiles", true, true, "loci\n", true, DataMode::refused, kBoth},
        ModeCase{"BothFilesAndANumber", true, true, "3\n", true, DataMode::refused, kBoth},
        ModeCase{"DatafileOnly", false, true, "3\n", true, DataMode::three_codon, ""},
        // Without QDLloci.tsv line 1 is data_type, which the three-codon
        // analysis judges as it always has.
        ModeCase{"DatafileAndLoci", false, true, "loci\n", true, DataMode::three_codon, ""},
        ModeCase{"NoDataFile", false, false, "3\n", true, DataMode::three_codon, ""},
        // The run without arguments never reads QDLloci.tsv.
        ModeCase{"NoArgumentsLociFile", true, false, "loci\n", false, DataMode::three_codon, ""},
        ModeCase{"NoArgumentsBothFiles", true, true, "3\n", false, DataMode::three_codon, ""}),
    [](const ::testing::TestParamInfo<ModeCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace qdl
