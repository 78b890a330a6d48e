// The direct-count estimate and the prevalence put beside each haplotype's
// likelihood estimate, for each number of codons analysed.
#include "results/run_results.h"

#include "support/test_support.h"

namespace qdl {
namespace {

DirectEstimate counted(int count, int total, double lower, double upper) {
  return {true, count, total, static_cast<double>(count) / total, lower, upper};
}

TEST(RunResults, DirectEstimateAndPrevalenceBesideEachHaplotype) {
  FieldDataResult data{};
  FieldDataSummary& s = data.summary;
  // Codon 1: 3 mutants of 12 unambiguous clones.
  s.codon_estimates[kUnambiguousBlock][0] = counted(3, 12, 0.07, 0.53);
  s.haplotype_estimates[kUnambiguousBlock][0][1][0] = counted(2, 10, 0.03, 0.5);
  s.haplotype_estimates[kUnambiguousBlock][1][1][1] = counted(4, 10, 0.15, 0.7);
  s.haplotype_estimates[kUnambiguousBlock][1][0][0] = {true, 0, 0, 0.0, 0.0, 0.0};
  s.prev_wildtype[0] = 9;
  s.prev_mutant[0] = 5;
  s.prev_total[0] = 12;
  s.joint2[0][1] = 3;
  s.joint3[1][1][1] = 6;
  s.joint_total = 8;

  struct Case {
    const char* name;
    int data_type;
    int i, j, k;
    bool has_direct;
    double direct, lower, upper;
    bool has_prevalence;
    double prevalence;
  };
  const Case cases[] = {
      // One codon: the mutant as counted; the wildtype as its complement.
      {"mutant at codon 1", 1, 1, 0, 0, true, 0.25, 0.07, 0.53, true, 5.0 / 12.0},
      {"wildtype at codon 1", 1, 0, 0, 0, true, 0.75, 1.0 - 0.53, 1.0 - 0.07, true, 9.0 / 12.0},
      {"codon 1 has no third codon", 1, 0, 0, 1, false, 0, 0, 0, false, 0},
      // Two codons: haplotype [x][y] and combination [x][y] sit at [x][y][0].
      {"two codons", 2, 0, 1, 0, true, 0.2, 0.03, 0.5, true, 3.0 / 8.0},
      {"two codons have no third", 2, 0, 1, 1, false, 0, 0, 0, false, 0},
      {"three codons", 3, 1, 1, 1, true, 0.4, 0.15, 0.7, true, 6.0 / 8.0},
      {"nothing counted", 3, 1, 0, 0, false, 0, 0, 0, true, 0.0},
      {"a line the report does not have", 3, 0, 0, 0, false, 0, 0, 0, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = direct_haplotype_estimate(data, c.data_type, {c.i, c.j, c.k});
    ASSERT_EQ(d.has_value(), c.has_direct);
    if (d) {
      // The complement is 1 - 0.25 and 1 - limit: exact to a rounding.
      EXPECT_TRUE(test::near(c.direct, d->estimate, 0.0, 1e-15));
      EXPECT_TRUE(test::near(c.lower, d->lower, 0.0, 1e-15));
      EXPECT_TRUE(test::near(c.upper, d->upper, 0.0, 1e-15));
    }
    const auto p = haplotype_prevalence(data, c.data_type, {c.i, c.j, c.k});
    ASSERT_EQ(p.has_value(), c.has_prevalence);
    if (p) {
      EXPECT_EQ(*p, c.prevalence);  // the same division
    }
  }
  FieldDataResult no_samples{};
  EXPECT_FALSE(haplotype_prevalence(no_samples, 3, {0, 0, 0}).has_value());
  EXPECT_FALSE(haplotype_prevalence(no_samples, 1, {0, 0, 0}).has_value());
}

TEST(RunResults, HaplotypeNames) {
  EXPECT_EQ(haplotype_digits({0, 1, 1}), "011");
  EXPECT_EQ(haplotype_label({1, 0, 1}), "[1][0][1]");
}

}  // namespace
}  // namespace qdl
