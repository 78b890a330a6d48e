// The two input files through the built program: a UTF-8 byte-order mark
// at the start of either is not data, and any number of samples is
// analysed.
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

const std::string kByteOrderMark = "\xEF\xBB\xBF";
const char* kData = "0 0 0 1\n2 0 0 1\n0 2 0 1\n2 2 0 1\n0 0 0 2\n1 0 0 2\n0 1 0 2\n0 0 0 1\n";

ParameterLines two_codons() {
  ParameterLines lines;
  lines.data_type = "2";
  lines.max_clones = "3";
  return lines;
}

std::string masked_report(const std::string& parameters, const std::string& data) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), parameters);
  test::write_file(dir.file("QDLdatafile.txt"), data);
  const auto result = test::run_program(dir.path(), {"run", "--seed", "21"});
  EXPECT_EQ(result.status, 0) << result.errors;
  return test::mask_start_time(test::read_file(dir.file("QDLoutput.txt")));
}

TEST(InputFiles, AByteOrderMarkIsSkippedInEitherFile) {
  const std::string parameters = two_codons().text();
  const std::string plain = masked_report(parameters, kData);
  ASSERT_NE(plain.find("total no. of records in field data set=8\n"), std::string::npos);
  EXPECT_EQ(masked_report(kByteOrderMark + parameters, kData), plain);
  EXPECT_EQ(masked_report(parameters, kByteOrderMark + kData), plain);
  EXPECT_EQ(masked_report(kByteOrderMark + parameters, kByteOrderMark + kData), plain);
  // Only a whole mark at the very start is skipped: a part of one is data.
  const std::string partial = masked_report(parameters, "\xEF\xBB" + std::string(kData));
  EXPECT_NE(partial.find("total no. of records in field data set=7\n"), std::string::npos);
}

TEST(InputFiles, MoreThan1500SamplesAreAnalysed) {
  // One codon, MOI 1 throughout: every sample shows its single clone, so
  // the likelihood estimate is the proportion of mutants, 800 / 2000.
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "1";
  lines.max_clones = "2";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  std::string data;
  for (int n = 0; n < 400; ++n) data += "0 0 0 1\n2 0 0 1\n0 0 0 1\n2 0 0 1\n0 0 0 1\n";
  test::write_file(dir.file("QDLdatafile.txt"), data);
  const auto result = test::run_program(dir.path(), {"run", "--seed", "5"});
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string report = test::read_file(dir.file("QDLoutput.txt"));
  EXPECT_NE(report.find("total no. of records in field data set=2000\n"), std::string::npos);
  const Json json = Json::parse(test::read_file(dir.file("QDLresults.json")));
  EXPECT_EQ(json["data"]["records_kept"], 2000);
  const Json& mutant = json["replicates"][0]["haplotypes"][4];
  ASSERT_EQ(mutant["haplotype"], "100");
  // The climb stops within its finest step of 1e-3 of the maximum.
  EXPECT_TRUE(test::near(0.4, mutant["estimate"].get<double>(), 0.0, 1e-3));
  // Binomial 95% interval, 0.4 -+ 1.96 sqrt(0.4 * 0.6 / 2000) = 0.4 -+ 0.0215:
  // the profile limits agree to within a few thousandths.
  EXPECT_TRUE(test::near(0.3785, mutant["lower"].get<double>(), 0.0, 3e-3));
  EXPECT_TRUE(test::near(0.4215, mutant["upper"].get<double>(), 0.0, 3e-3));
}

}  // namespace
}  // namespace qdl
