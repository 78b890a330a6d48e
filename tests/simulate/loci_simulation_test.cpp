// The loci simulator against the likelihood core: over many simulated hosts
// the share of each observation class (its calls and its MOI when measured)
// and of each number of clones lies within a stated number of standard
// errors of the probability the core and the clone distribution give it.
#include "simulate/loci_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "model/loci_likelihood.h"
#include "simulate/simulate_data.h"
#include "support/test_support.h"

namespace qdl {
namespace {

// Each share is held to within kStandardErrors binomial standard errors of
// its probability. A fair simulator leaves a given cell outside that with a
// chance of about 6e-7, so the few thousand cells of these cases pass
// together with a chance above 0.99; a cell whose expected count is below
// kSmallestExpected, too few for the normal bound, is pooled with the
// others of its case into one cell.
constexpr double kStandardErrors = 5.0;
constexpr double kSmallestExpected = 5.0;
constexpr int kHosts = 40000;
constexpr std::uint32_t kSeed = 42;

using CellKey = std::pair<int, int>;  // table_index, MOI (0 when not measured)

// Holds every cell's share to its probability; `expected` sums to 1 and
// every observed cell must be one of its cells.
void expect_shares(const std::map<CellKey, double>& expected,
                   const std::map<CellKey, int>& observed, int total) {
  const double n = static_cast<double>(total);
  const auto within = [n](double p, double count, const std::string& what) {
    const double bound = kStandardErrors * std::sqrt(p * (1.0 - p) / n);
    EXPECT_LE(std::fabs(count / n - p), bound)
        << what << ": share " << count / n << ", probability " << p;
  };
  for (const auto& [key, count] : observed)
    EXPECT_EQ(expected.count(key), 1u)
        << "class " << key.first << " with MOI " << key.second << " cannot occur";
  double pooled_p = 0.0;
  double pooled_count = 0.0;
  double sum = 0.0;
  for (const auto& [key, p] : expected) {
    sum += p;
    const auto seen = observed.find(key);
    const double count = seen == observed.end() ? 0.0 : static_cast<double>(seen->second);
    if (p * n < kSmallestExpected) {
      pooled_p += p;
      pooled_count += count;
      continue;
    }
    within(p, count,
           "class " + std::to_string(key.first) + " with MOI " + std::to_string(key.second));
  }
  // The probabilities come from two computations of the core; together
  // they make 1 to rounding.
  EXPECT_TRUE(test::near(1.0, sum, 1e-12, 0.0));
  if (pooled_p * n >= kSmallestExpected) within(pooled_p, pooled_count, "the pooled rare cells");
}

// Every pattern of calls over `loci` loci (no missing locus), each with no
// MOI and with each MOI from 1 to max_clones that can show it (a mixed call
// needs two clones), as samples of one count each.
LociObservations every_class(int loci, int max_clones) {
  LociObservations all;
  all.loci = loci;
  for (int index = 0; index < loci_table_size(loci); ++index) {
    LociSample sample;
    bool mixed = false;
    for (int place = loci_table_size(loci) / 3; place >= 1; place /= 3) {
      const int digit = index / place % 3;
      mixed = mixed || digit == 1;
      sample.calls.push_back(static_cast<LocusCall>(digit));
    }
    all.samples.push_back(sample);
    for (int moi = mixed ? 2 : 1; moi <= max_clones; ++moi) {
      sample.moi = moi;
      all.samples.push_back(sample);
    }
  }
  return all;
}

struct SimulationCase {
  const char* what;
  int loci;
  CloneDistributionKind kind;
  CloneParameters clones;
  int max_clones;
  double measured_share;
};

// Uneven frequencies over 2^loci haplotypes, every one positive, so that
// every class can occur and a mix-up of the loci's order shows.
std::vector<double> uneven_frequencies(int loci) {
  std::vector<double> p;
  double total = 0.0;
  for (int h = 0; h < loci_haplotype_count(loci); ++h) {
    p.push_back(1.0 + (h % 5) + (h == loci_haplotype_count(loci) - 1 ? 6.0 : 0.0) +
                (h == 1 ? 3.0 : 0.0));
    total += p.back();
  }
  for (double& value : p) value /= total;
  return p;
}

TEST(LociSimulation, ClassSharesMatchTheCoresProbabilities) {
  // The tails beyond max_clones hold about 9% (Poisson 3 at 6) and 6% (the
  // negative binomial at 8) of the hosts, all of them on the last class.
  const CloneParameters poisson{3.0, 1.0};
  const CloneParameters negative_binomial{2.5, 0.8};
  const auto nb = CloneDistributionKind::kNegativeBinomial;
  const auto po = CloneDistributionKind::kPoisson;
  const std::vector<SimulationCase> cases{
      {"L 2, Poisson, MOI known", 2, po, poisson, 6, 1.0},
      {"L 2, Poisson, MOI unknown", 2, po, poisson, 6, 0.0},
      {"L 2, NB, MOI known", 2, nb, negative_binomial, 8, 1.0},
      {"L 2, NB, MOI unknown", 2, nb, negative_binomial, 8, 0.0},
      {"L 4, Poisson, MOI known", 4, po, poisson, 6, 1.0},
      {"L 4, Poisson, MOI unknown", 4, po, poisson, 6, 0.0},
      {"L 4, NB, MOI known", 4, nb, negative_binomial, 8, 1.0},
      {"L 4, NB, MOI unknown", 4, nb, negative_binomial, 8, 0.0},
      {"L 4, NB, MOI measured in 40%", 4, nb, negative_binomial, 8, 0.4},
  };
  for (const SimulationCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(kSeed));
    LociSimulationSettings settings;
    settings.loci = c.loci;
    settings.frequencies = uneven_frequencies(c.loci);
    settings.kind = c.kind;
    settings.clones = c.clones;
    settings.max_clones = c.max_clones;
    settings.measured_moi_share = c.measured_share;
    SeededRandom random(kSeed);
    const LociSimulation simulation = simulate_loci_samples(settings, kHosts, random);
    ASSERT_EQ(simulation.observations.samples.size(), static_cast<std::size_t>(kHosts));
    ASSERT_EQ(simulation.clones.size(), static_cast<std::size_t>(kHosts));

    // The core in partly known mode gives P(class) for a class without an
    // MOI and P(class | n) for one with MOI n.
    const std::vector<double> q = truncated_clone_distribution(c.kind, c.clones, c.max_clones).q;
    const std::vector<LociClass> classes = group_loci_classes(every_class(c.loci, c.max_clones));
    LociLikelihood core(c.loci, c.max_clones, MoiKnowledge::kPartlyKnown, classes);
    const LociEvaluation& evaluation = core.evaluate(settings.frequencies, q, false);
    ASSERT_TRUE(evaluation.possible);
    std::map<CellKey, double> expected;
    for (std::size_t k = 0; k < classes.size(); ++k) {
      const LociClass& cls = classes[k];
      const double p = evaluation.class_probability[k];
      const double share = cls.moi == 0 ? 1.0 - c.measured_share
                                        : c.measured_share * q[static_cast<std::size_t>(cls.moi)];
      if (share > 0.0) expected[{cls.table_index, cls.moi}] = share * p;
    }
    std::map<CellKey, int> observed;
    for (const LociClass& cls : group_loci_classes(simulation.observations))
      observed[{cls.table_index, cls.moi}] += cls.count;
    expect_shares(expected, observed, kHosts);

    // The numbers of clones themselves, measured or not.
    std::map<CellKey, double> expected_clones;
    std::map<CellKey, int> observed_clones;
    for (int n = 1; n <= c.max_clones; ++n)
      expected_clones[{0, n}] = q[static_cast<std::size_t>(n)];
    for (const int n : simulation.clones) ++observed_clones[{0, n}];
    expect_shares(expected_clones, observed_clones, kHosts);

    // Every measured MOI is the host's number of clones.
    for (std::size_t s = 0; s < simulation.clones.size(); ++s) {
      if (simulation.observations.samples[s].moi) {
        ASSERT_EQ(*simulation.observations.samples[s].moi, simulation.clones[s]);
      }
    }
  }
}

// The same seed draws the same samples; the clones of each haplotype add up
// to the clones of every host; a haplotype of frequency 0 never comes.
TEST(LociSimulation, TheSameSeedDrawsTheSameSamples) {
  LociSimulationSettings settings;
  settings.loci = 3;
  settings.frequencies = uneven_frequencies(3);
  settings.kind = CloneDistributionKind::kNegativeBinomial;
  settings.clones = {2.0, 1.0};
  settings.max_clones = 10;
  settings.measured_moi_share = 0.5;
  SeededRandom first(7);
  SeededRandom second(7);
  const LociSimulation a = simulate_loci_samples(settings, 500, first);
  const LociSimulation b = simulate_loci_samples(settings, 500, second);
  EXPECT_EQ(a.clones, b.clones);
  ASSERT_EQ(a.observations.samples.size(), b.observations.samples.size());
  for (std::size_t s = 0; s < a.observations.samples.size(); ++s) {
    EXPECT_EQ(a.observations.samples[s].calls, b.observations.samples[s].calls);
    EXPECT_EQ(a.observations.samples[s].moi, b.observations.samples[s].moi);
  }
  int clones = 0;
  for (const int n : a.clones) clones += n;
  int drawn = 0;
  for (const int n : a.haplotype_clones) drawn += n;
  EXPECT_EQ(drawn, clones);

  // A haplotype of frequency 0, first, inside or last, is never drawn.
  settings.frequencies = {0.0, 0.25, 0.0, 0.25, 0.25, 0.0, 0.25, 0.0};
  SeededRandom third(7);
  const LociSimulation zeros = simulate_loci_samples(settings, 2000, third);
  for (const std::size_t h : {0u, 2u, 5u, 7u}) EXPECT_EQ(zeros.haplotype_clones[h], 0) << h;
}

// Hosts drawn from given shares of clone numbers: each number's share lies
// within kStandardErrors binomial standard errors of its share, the shares
// beyond max_clones gathered on max_clones. The high-transmission shares
// are 3, 33, 9, 9, 15, 4, 5 and 4 parts in 82; at max_clones 5 the last
// class takes 15 + 4 + 5 + 4 = 28 parts.
TEST(LociSimulation, GivenCloneSharesAreDrawnWithTheirTailOnMaxClones) {
  struct SharesCase {
    char intensity;
    int max_clones;
    std::vector<double> expected;  // entry n for n clones
  };
  const SharesCase cases[] = {{'H', 5, {0.0, 3 / 82.0, 33 / 82.0, 9 / 82.0, 9 / 82.0, 28 / 82.0}},
                              {'H',
                               10,
                               {0.0, 3 / 82.0, 33 / 82.0, 9 / 82.0, 9 / 82.0, 15 / 82.0, 4 / 82.0,
                                5 / 82.0, 4 / 82.0, 0.0, 0.0}},
                              {'L', 2, {0.0, 0.6, 0.4}},
                              {'L', 6, {0.0, 0.6, 0.35, 0.05, 0.0, 0.0, 0.0}}};
  for (const SharesCase& c : cases) {
    LociSimulationSettings settings;
    settings.loci = 2;
    settings.frequencies = {0.4, 0.1, 0.2, 0.3};
    settings.max_clones = c.max_clones;
    settings.clone_shares = transmission_clone_shares(c.intensity);
    SeededRandom random(11);
    const LociSimulation simulation = simulate_loci_samples(settings, kHosts, random);
    std::vector<int> counts(static_cast<std::size_t>(c.max_clones) + 1, 0);
    for (const int n : simulation.clones) {
      ASSERT_GE(n, 1);
      ASSERT_LE(n, c.max_clones);
      ++counts[static_cast<std::size_t>(n)];
    }
    const double hosts = static_cast<double>(kHosts);
    for (std::size_t n = 1; n < counts.size(); ++n) {
      const double p = c.expected[n];
      const double share = counts[n] / hosts;
      if (p == 0.0) {
        EXPECT_EQ(counts[n], 0) << c.intensity << " " << n;
        continue;
      }
      EXPECT_LE(std::fabs(share - p), kStandardErrors * std::sqrt(p * (1 - p) / hosts))
          << c.intensity << " max_clones " << c.max_clones << ", " << n << " clones";
    }
  }
}

}  // namespace
}  // namespace qdl
