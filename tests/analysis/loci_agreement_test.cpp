// The analysis of loci against the three-codon analysis on the same data:
// the bundled unknown-MOI example (three codons, Poisson) run as
// QDLdatafile.txt by the three-codon analysis and as QDLloci.tsv by the
// analysis of loci. The estimates must agree within 10^-ML_precision and
// the limits of the clone mean within 10^-CI_precision, the precisions the
// parameter file asks. The three-codon analysis bisects each haplotype's
// limit only until its bracket is narrower than 0.001 and reports the
// bracket's outer end, whatever CI_precision asks: its haplotype limits lie
// outside those of the analysis of loci (found to 1e-7), by less than that
// width. And the limits on two threads are those on one, bit for bit.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "analysis/loci_analysis.h"
#include "analysis/run_driver.h"
#include "core/random_source.h"
#include "results/run_results.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::TempDir;

const std::filesystem::path kExample =
    std::filesystem::path(QDL_SOURCE_DIR) / "examples" / "unknown_moi";

// The example's records as QDLloci.tsv: three loci, no MOI column (the MOI
// is unknown in every record). Records the three-codon analysis would not
// keep (a code outside 0 to 2) are left out, so both read the same samples.
std::string as_loci_file(const std::string& datafile) {
  std::istringstream lines(datafile);
  std::string text = "dhfr:N51I\tdhfr:C59R\tdhfr:S108N\n";
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int code[3];
    int moi = 0;
    if (!(fields >> code[0] >> code[1] >> code[2] >> moi)) continue;
    if (code[0] < 0 || code[0] > 2 || code[1] < 0 || code[1] > 2 || code[2] < 0 || code[2] > 2)
      continue;
    text += std::to_string(code[0]) + "\t" + std::to_string(code[1]) + "\t" +
            std::to_string(code[2]) + "\n";
  }
  return text;
}

std::string with_line_1(const std::string& parameters, const std::string& line_1) {
  return line_1 + parameters.substr(parameters.find('\n'));
}

// The width at which the three-codon analysis ends the bisection of a
// haplotype's limit.
constexpr double kThreeCodonBracket = 0.001;
// How far inside the loci limit a three-codon limit may lie: the rounding
// of the two searches, far below the bracket.
constexpr double kInside = 1e-6;

struct Precisions {
  double estimate;
  double limit;
};

Precisions precisions_of(const AnalysisParameters& p) {
  return {std::pow(10.0, -p.ML_precision), std::pow(10.0, -p.CI_precision)};
}

std::string loci_folder(const TempDir& dir) {
  const std::string parameters = test::read_file((kExample / "QDLparameters.txt").string());
  test::write_file(dir.file("QDLparameters.txt"), with_line_1(parameters, "loci"));
  test::write_file(dir.file("QDLloci.tsv"),
                   as_loci_file(test::read_file((kExample / "QDLdatafile.txt").string())));
  return dir.path();
}

LociRunResults run_loci(const std::string& folder, int threads) {
  LociRunResults results;
  SeededRandom random(7u);
  test::CapturedOutput out;
  run_loci_analysis({folder, {}, threads}, random, results, out.sink());
  return results;
}

TEST(LociAgreement, ThreeCodonDataGiveTheThreeCodonEstimatesAndLimits) {
  TempDir three;
  for (const char* name : {"QDLparameters.txt", "QDLdatafile.txt"})
    std::filesystem::copy_file(kExample / name, three.file(name));
  auto state = std::make_unique<AnalysisState>();
  SeededRandom random(20261213u);
  RunResults three_results(20261213u, "test");
  test::CapturedOutput three_out;
  FieldDataSummary field_data{};
  run_analysis(*state, field_data, three.path(), random, three_results, three_out.sink());
  const ReplicateTables& t = state->tables;
  ASSERT_EQ(state->params.distribution_type, 2) << "the example fits a Poisson";
  ASSERT_EQ(state->params.clonality_known, 'n');

  TempDir loci_dir;
  const LociRunResults loci = run_loci(loci_folder(loci_dir), 2);
  ASSERT_EQ(loci.replicates.size(), 1u);
  const LociReplicateResult& r = loci.replicates.front();
  EXPECT_EQ(r.samples, t.n_field_records) << "both analyses read the same samples";
  const Precisions precision = precisions_of(state->params);

  double largest_estimate_gap = 0.0;
  double largest_limit_gap = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const auto h = static_cast<std::size_t>(i * 4 + j * 2 + k);
        const LimitTriple& ci = t.haplotype_CI[i][j][k];
        const LociInterval& interval = r.limits.haplotypes[h];
        ASSERT_TRUE(r.supported[h]) << h;
        ASSERT_TRUE(interval.searched && interval.lower.found && interval.upper.found) << h;
        EXPECT_TRUE(test::near(ci[kBest], r.estimate.fit.point.p[h], 0.0, precision.estimate))
            << "haplotype " << h;
        EXPECT_LE(ci[kLower], interval.lower.value + kInside) << "haplotype " << h;
        EXPECT_GT(ci[kLower], interval.lower.value - kThreeCodonBracket) << "haplotype " << h;
        EXPECT_GE(ci[kUpper], interval.upper.value - kInside) << "haplotype " << h;
        EXPECT_LT(ci[kUpper], interval.upper.value + kThreeCodonBracket) << "haplotype " << h;
        largest_estimate_gap =
            std::max(largest_estimate_gap, std::fabs(ci[kBest] - r.estimate.fit.point.p[h]));
        largest_limit_gap =
            std::max({largest_limit_gap, std::fabs(ci[kLower] - interval.lower.value),
                      std::fabs(ci[kUpper] - interval.upper.value)});
      }
  EXPECT_TRUE(
      test::near(t.NB_mean_CI[kBest], r.estimate.fit.point.theta.mean, 0.0, precision.estimate));
  ASSERT_TRUE(r.limits.clone_mean.lower.found && r.limits.clone_mean.upper.found);
  EXPECT_TRUE(
      test::near(t.NB_mean_CI[kLower], r.limits.clone_mean.lower.value, 0.0, precision.limit));
  EXPECT_TRUE(
      test::near(t.NB_mean_CI[kUpper], r.limits.clone_mean.upper.value, 0.0, precision.limit));
  // The maximum log-likelihoods, each with its multinomial coefficient.
  EXPECT_TRUE(
      test::near(t.best_LnL, r.estimate.fit.log_likelihood + r.ln_multinomial_coeff, 0.0, 1e-6));
  std::ostringstream gaps;
  gaps << std::setprecision(3) << "estimates " << largest_estimate_gap << ", limits "
       << largest_limit_gap << ", mean "
       << std::fabs(t.NB_mean_CI[kBest] - r.estimate.fit.point.theta.mean) << ", its limits "
       << std::fabs(t.NB_mean_CI[kLower] - r.limits.clone_mean.lower.value) << " and "
       << std::fabs(t.NB_mean_CI[kUpper] - r.limits.clone_mean.upper.value);
  RecordProperty("largest_gaps", gaps.str());
}

TEST(LociAgreement, TwoThreadsGiveTheLimitsOfOne) {
  TempDir dir;
  const std::string folder = loci_folder(dir);
  const LociRunResults one = run_loci(folder, 1);
  const LociRunResults two = run_loci(folder, 2);
  ASSERT_EQ(one.replicates.size(), 1u);
  ASSERT_EQ(two.replicates.size(), 1u);
  const LociLimits& a = one.replicates.front().limits;
  const LociLimits& b = two.replicates.front().limits;
  const auto same = [](const LociInterval& x, const LociInterval& y) {
    return x.searched == y.searched && x.estimate == y.estimate && x.lower.value == y.lower.value &&
           x.upper.value == y.upper.value && x.lower.found == y.lower.found &&
           x.upper.found == y.upper.found;
  };
  for (std::size_t h = 0; h < a.haplotypes.size(); ++h)
    EXPECT_TRUE(same(a.haplotypes[h], b.haplotypes[h])) << h;
  for (std::size_t i = 0; i < a.combinations.size(); ++i)
    EXPECT_TRUE(same(a.combinations[i], b.combinations[i])) << i;
  EXPECT_TRUE(same(a.clone_mean, b.clone_mean));
}

}  // namespace
}  // namespace qdl
