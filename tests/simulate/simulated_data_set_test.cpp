// Whole simulated data sets from a seeded stream: clone numbers within their
// table and in its proportions, one-clone hosts never mixed, codons outside
// the data_type left wildtype, unknown clonality counted in slot 1, and
// realised shares that sum to 1 and scatter around the generating
// frequencies.
#include <cmath>
#include <cstdint>
#include <memory>

#include "simulate/simulate_data.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;

constexpr std::uint32_t kSeed = 42;
constexpr int kHosts = 5000;

// Statistical bounds are five binomial standard deviations: a correct
// program strays outside one with a chance below one in a million.
constexpr double kSigmas = 5.0;

struct Design {
  int data_type = 3;
  char intensity = 'H';
  char clonality_known = 'y';
  char lose_minority_clones = 'n';
  double detection_limit = 0.1;
  double measured_moi_share = 0.0;
};

std::unique_ptr<AnalysisState> simulate_seeded(const Design& d) {
  auto state = test::make_state(d.data_type, 20, d.clonality_known);
  AnalysisParameters& p = state->params;
  p.check_programme_accuracy = 'y';
  p.simulation_transmission_intensity = d.intensity;
  p.lose_minority_clones = d.lose_minority_clones;
  p.detection_limit = d.detection_limit;
  p.measured_moi_share_given = true;
  p.measured_moi_share = d.measured_moi_share;
  SeededRandom random(kSeed);
  CapturedOutput out;
  simulate_data(*state, kHosts, random, out.sink());
  return state;
}

// Samples counted in MOI slot `slot` whose codes pass `keep`.
template <typename Keep>
int count_samples(const ObservationTable& observed, int slot, Keep keep) {
  int total = 0;
  for (int i1 = 0; i1 < 3; ++i1)
    for (int i2 = 0; i2 < 3; ++i2)
      for (int i3 = 0; i3 < 3; ++i3)
        if (keep(i1, i2, i3)) total += observed[i1][i2][i3][static_cast<std::size_t>(slot)];
  return total;
}

int count_samples(const ObservationTable& observed, int slot) {
  return count_samples(observed, slot, [](int, int, int) { return true; });
}

bool mixed(int i1, int i2, int i3) {
  return i1 == 1 || i2 == 1 || i3 == 1;
}

TEST(SimulatedDataSet, CloneNumbersStayWithinTheirTableInItsProportions) {
  const double high[] = {0.036585366, 0.402439024, 0.109756098, 0.109756098,
                         0.182926829, 0.048780488, 0.06097561,  0.048780488};
  const double low[] = {0.6, 0.35, 0.05};
  for (char intensity : {'L', 'H'}) {
    SCOPED_TRACE(std::string(1, intensity) + " seed " + std::to_string(kSeed));
    Design design;
    design.intensity = intensity;
    auto state = simulate_seeded(design);
    int hosts = 0;
    for (int slot = 0; slot < kMoiSlots; ++slot) {
      double p = 0.0;
      if (intensity == 'L' && slot >= 1 && slot <= 3) p = low[slot - 1];
      if (intensity == 'H' && slot >= 1 && slot <= 8) p = high[slot - 1];
      const int count = count_samples(state->tables.observed, slot);
      hosts += count;
      if (p == 0.0) {
        EXPECT_EQ(count, 0) << "clones " << slot;
      } else {
        const double share = count / static_cast<double>(kHosts);
        EXPECT_TRUE(near(p, share, 0.0, kSigmas * std::sqrt(p * (1.0 - p) / kHosts)))
            << "clones " << slot;
      }
    }
    EXPECT_EQ(hosts, kHosts);
  }
}

TEST(SimulatedDataSet, OneCloneHostsAreNeverMixed) {
  for (char intensity : {'L', 'H'})
    for (char lose : {'n', 'y'}) {
      SCOPED_TRACE(std::string(1, intensity) + " lose " + lose + " seed " + std::to_string(kSeed));
      Design design;
      design.intensity = intensity;
      design.lose_minority_clones = lose;
      auto state = simulate_seeded(design);
      const ObservationTable& observed = state->tables.observed;
      EXPECT_GT(count_samples(observed, 1), 0);
      EXPECT_EQ(count_samples(observed, 1, mixed), 0);
      // Hosts of several clones do show both forms, so the rule is not
      // passed by never mixing at all.
      int mixed_in_larger_hosts = 0;
      for (int slot = 2; slot < kMoiSlots; ++slot)
        mixed_in_larger_hosts += count_samples(observed, slot, mixed);
      EXPECT_GT(mixed_in_larger_hosts, 0);
    }
}

TEST(SimulatedDataSet, CodonsOutsideTheDataTypeStayWildtype) {
  struct Case {
    int data_type;
    bool codon2_analysed;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE("data_type " + std::to_string(c.data_type) + " seed " + std::to_string(kSeed));
    Design design;
    design.data_type = c.data_type;
    auto state = simulate_seeded(design);
    const ReplicateTables& t = state->tables;
    for (int slot = 0; slot < kMoiSlots; ++slot) {
      EXPECT_EQ(count_samples(t.observed, slot,
                              [&](int, int i2, int i3) {
                                return i3 != 0 || (!c.codon2_analysed && i2 != 0);
                              }),
                0)
          << "slot " << slot;
    }
    // The analysed codons do take every code.
    for (int code = 0; code < 3; ++code) {
      int at_codon1 = 0, at_codon2 = 0;
      for (int slot = 0; slot < kMoiSlots; ++slot) {
        at_codon1 += count_samples(t.observed, slot, [&](int i1, int, int) { return i1 == code; });
        at_codon2 += count_samples(t.observed, slot, [&](int, int i2, int) { return i2 == code; });
      }
      EXPECT_GT(at_codon1, 0) << "code " << code;
      if (c.codon2_analysed) {
        EXPECT_GT(at_codon2, 0) << "code " << code;
      }
    }
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
          if (t.haplotype_allowed[i][j][k] == 'n') {
            EXPECT_EQ(t.freq[i][j][k], 0.0) << i << j << k;
            EXPECT_EQ(t.true_freq[i][j][k], 0.0) << i << j << k;
          }
  }
}

TEST(SimulatedDataSet, UnknownClonalityCountsEveryHostInSlotOne) {
  Design design;
  design.clonality_known = 'n';
  auto state = simulate_seeded(design);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  EXPECT_EQ(count_samples(state->tables.observed, 1), kHosts);
  // Hosts of several clones are in slot 1 too: their mixed codes show it.
  EXPECT_GT(count_samples(state->tables.observed, 1, mixed), 0);
}

TEST(SimulatedDataSet, RealisedSharesSumToOneAndScatterAroundTheGeneratingFrequencies) {
  Design design;
  design.data_type = 4;
  auto state = simulate_seeded(design);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  const ReplicateTables& t = state->tables;
  int clones = 0;
  for (int slot = 1; slot < kMoiSlots; ++slot) clones += slot * count_samples(t.observed, slot);

  double total = 0.0;
  bool any_differs = false;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const double f = t.freq[i][j][k];
        const double realised = t.true_freq[i][j][k];
        total += realised;
        if (t.haplotype_allowed[i][j][k] == 'n') {
          EXPECT_EQ(realised, 0.0) << i << j << k;
          continue;
        }
        // Every clone draws its haplotype independently: a binomial share.
        EXPECT_TRUE(near(f, realised, 0.0, kSigmas * std::sqrt(f * (1.0 - f) / clones)))
            << i << j << k << " of " << clones << " clones";
        any_differs = any_differs || realised != f;
      }
  // Eight shares, each one rounded division.
  EXPECT_TRUE(near(1.0, total, 1e-14, 0.0));
  EXPECT_TRUE(any_differs);
}

TEST(SimulatedDataSet, PartlyKnownMoiMeasuresTheGivenShareOfSamples) {
  // Low transmission: 60% of hosts carry one clone, so a host of one clone
  // among the unmeasured shows in slot 0 and the others in their own slot.
  for (double share : {0.0, 0.3, 1.0}) {
    SCOPED_TRACE(testing::Message() << "share " << share << " seed " << kSeed);
    Design design;
    design.intensity = 'L';
    design.clonality_known = kMoiPartlyKnown;
    design.measured_moi_share = share;
    auto state = simulate_seeded(design);
    const int unmeasured = count_samples(state->tables.observed, kUnknownMoiSlot);
    int measured = 0;
    for (int slot = 1; slot < kMoiSlots; ++slot)
      measured += count_samples(state->tables.observed, slot);
    EXPECT_EQ(measured + unmeasured, kHosts);
    EXPECT_TRUE(near(share, measured / static_cast<double>(kHosts), 0.0,
                     kSigmas * std::sqrt(share * (1.0 - share) / kHosts)));
    // Measured samples keep their clone numbers: one-clone hosts never mixed.
    EXPECT_EQ(count_samples(state->tables.observed, 1, mixed), 0);
  }
}

}  // namespace
}  // namespace qdl
