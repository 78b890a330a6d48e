// Initialise: resets, model haplotypes, starting values and self-checks.
#include "analysis/initialise.h"

#include <cmath>
#include <optional>

#include "core/fatal_stop.h"
#include "model/frequency_table.h"
#include "model/special_functions.h"

namespace qdl {
namespace {

constexpr int kCheckDraws = 1001;

// The convergence check's random starts of the clone distribution: NB_mean
// log-uniform on [0.1, 10), NB_disp log-uniform on [0.1, 20).
constexpr double kStartMeanLow = 0.1;
constexpr double kStartMeanHigh = 10.0;
constexpr double kStartDispLow = 0.1;
constexpr double kStartDispHigh = 20.0;

double log_uniform(RandomSource& random, double low, double high) {
  return low * std::pow(high / low, uniform_random(random));
}

}  // namespace

void set_haplotype_allowed(ReplicateTables& t, const HaplotypeArray<bool>& in_model) {
  for (const Haplotype& h : kHaplotypes)
    entry(t.haplotype_allowed, h) = entry(in_model, h) ? 'y' : 'n';
}

bool set_haplotype_allowed(ReplicateTables& t, int data_type) {
  const std::optional<HaplotypeArray<bool>> in_model = haplotypes_in_model(data_type);
  if (!in_model) {
    for (auto& plane : t.haplotype_allowed)
      for (auto& row : plane) row.fill('y');
    return false;
  }
  set_haplotype_allowed(t, *in_model);
  return true;
}

void fill_Ln_factorial(ReplicateTables& t) {
  t.Ln_factorial.clear();
  extend_ln_factorials(t.Ln_factorial, kLnFactorialMax);
}

void Initialise(const Settings& settings, ReplicateTables& t, RandomSource& random,
                OutputSink& out) {
  t = ReplicateTables{};
  if (!settings.in_model) {
    out.write("ERROR in Initialise  data_type must have a value between 1 and 4\n");
    fatal_stop(out);
  }
  set_haplotype_allowed(t, *settings.in_model);
  const double total = draw_model_frequencies(t, random);
  if (total > 1.000001 || total < 1e-06) {
    out.write("error making up initial frequncies\n");
    fatal_stop(out);
  }

  t.NB_mean = 0.3;
  t.NB_disp = 3.2;
  // The convergence check must see a climb whose end depends on where it
  // starts, so there the clone distribution starts at random as well.
  if (settings.mode.kind == RunMode::Kind::convergence_check &&
      settings.fits_clone_distribution()) {
    t.NB_mean = log_uniform(random, kStartMeanLow, kStartMeanHigh);
    t.NB_disp = log_uniform(random, kStartDispLow, kStartDispHigh);
  }

  // The likelihood raises frequencies, some of them 0, to clone counts, some
  // of them 0, and needs both x^0 and 0^0 to be exactly 1.
  if (std::pow(0.7, 0.0) != 1.0) {
    out.write("error in calculating power in initialise\n");
    fatal_stop(out);
  }
  const double zero_to_zero = std::pow(0.0, 0.0);
  if (zero_to_zero != 1.0) {
    out.write("error in calculating power in initialise\n");
    fatal_stop(out);
  }
  out.write("*******First to make a few internal checks on mathematical conventions ********\n");
  out.write("this system assumes 0 raised to the power 0 is %f\n", zero_to_zero);

  if (std::log(1.0) != 0.0) {
    out.write("error in calculating natural log of 1 in initialise\n");
    fatal_stop(out);
  }
  fill_Ln_factorial(t);
  out.write("Checking log factorials are being calculated correctly\n");
  out.write("log factorial of 5 should be 4.787, programme calulates it as %f\n",
            t.Ln_factorial[5]);
  out.write("log factorial of 50 calculated as %f\n", t.Ln_factorial[50]);
  out.write("log factorial of 5000 calculated as %f\n", t.Ln_factorial[5000]);
  out.write("starting guestimate for the wildtype haplotype is %f\n\n\n\n", t.freq[0][0][0]);

  for (int draw = 0; draw < kCheckDraws; ++draw) {
    const double value = uniform_random(random);
    if (value < 0.0 || value > 1.0) {
      out.write(
          "error in random number which appears to lie outwith accepted bounds of 0.0 and 1.0 i.e. "
          "has a value of %f\n",
          value);
      fatal_stop(out);
    }
  }
}

}  // namespace qdl
