// simulate_data: generating frequencies, clone numbers and hosts of one
// simulated data set, and the haplotype shares realised in it.
#include "simulate/simulate_data.h"

#include <array>
#include <cassert>

#include "core/fatal_stop.h"
#include "core/parameter_rules.h"
#include "data/observation_table.h"
#include "model/clone_distribution.h"
#include "model/frequency_table.h"
#include "simulate/simulated_host.h"

namespace qdl {
namespace {

// Shares of hosts carrying 1, 2, 3, ... clones. At high transmission they are
// 3, 33, 9, 9, 15, 4, 5 and 4 parts in 82 written to nine decimals, so they
// sum to 1.000000001 and every draw finds a clone number once max_clones
// reaches 8.
constexpr std::array<double, 8> kHighTransmissionClones{0.036585366, 0.402439024, 0.109756098,
                                                        0.109756098, 0.182926829, 0.048780488,
                                                        0.06097561,  0.048780488};
constexpr std::array<double, 3> kLowTransmissionClones{0.6, 0.35, 0.05};
// The columns end where the shared rule on max_clones says they do.
static_assert(static_cast<int>(kHighTransmissionClones.size()) == most_simulated_clones('H'));
static_assert(static_cast<int>(kLowTransmissionClones.size()) == most_simulated_clones('L'));

// Replaces clone_freq entries 1 to 20 with the clone-number column of the
// transmission intensity; entries past the column's end become 0.
void write_clone_number_table(ReplicateTables& t, char intensity) {
  for (int j = 1; j <= kMaxClonesLimit; ++j) t.clone_freq[j] = 0.0;
  if (intensity == 'L') {
    for (std::size_t j = 0; j < kLowTransmissionClones.size(); ++j)
      t.clone_freq[j + 1] = kLowTransmissionClones[j];
  } else {
    for (std::size_t j = 0; j < kHighTransmissionClones.size(); ++j)
      t.clone_freq[j + 1] = kHighTransmissionClones[j];
  }
}

// The smallest clone number whose cumulative clone_freq reaches one draw.
int draw_clone_number(const AnalysisState& state, RandomSource& random, OutputSink& out) {
  const double r = uniform_random(random);
  double cumulative = 0.0;
  for (int j = 1; j <= state.params.max_clones; ++j) {
    cumulative += state.tables.clone_freq[j];
    if (r <= cumulative) return j;
  }
  out.write("error simulating data set..number of clones not found\n");
  fatal_stop(out);
}

}  // namespace

std::vector<double> transmission_clone_shares(char intensity) {
  std::vector<double> shares{0.0};
  if (intensity == 'L')
    shares.insert(shares.end(), kLowTransmissionClones.begin(), kLowTransmissionClones.end());
  else
    shares.insert(shares.end(), kHighTransmissionClones.begin(), kHighTransmissionClones.end());
  return shares;
}

void simulate_data(AnalysisState& state, int number_of_records, RandomSource& random,
                   OutputSink& out) {
  // The parameter validation admits these sizes only; a larger data set would
  // hold counts beyond the log-factorial table.
  assert(state.params.max_clones >= 1 && state.params.max_clones <= kMaxClonesLimit);
  assert(number_of_records >= 1 && number_of_records <= kLnFactorialMax);
  ReplicateTables& t = state.tables;

  write_clone_number_table(t, state.params.simulation_transmission_intensity);
  const double total = draw_model_frequencies(t, random);
  if (total > 1.000001 || total < 1e-06) {
    out.write(
        "error from function simulate_data while making up initial frequncies...do not sum to "
        "unity\n");
    fatal_stop(out);
  }
  out.write("simulating a data set with conditional mean of NB distribution of %f\n",
            conditional_mean(state));

  t.true_freq = HaplotypeTable{};
  int clone_total = 0;
  for (int host = 1; host <= number_of_records; ++host) {
    const int clones = draw_clone_number(state, random, out);
    simulate_host(state, clones, random, out);
    clone_total += clones;
  }
  out.write("\n");

  assert(clone_total > 0);
  for (auto& plane : t.true_freq)
    for (auto& row : plane)
      for (double& f : row) f /= static_cast<double>(clone_total);
  out.write("data set simulated with random variation\n");
  if (state.params.clonality_known == kMoiPartlyKnown) {
    const int unmeasured = slot_total(t.observed, kUnknownMoiSlot);
    out.write("samples with their MOI measured=%d, samples without an MOI=%d\n",
              number_of_records - unmeasured, unmeasured);
  }
}

}  // namespace qdl
