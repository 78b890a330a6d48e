// The distribution of clones per infected host: negative binomial and
// Poisson terms, truncation at max_clones, conditioning on at least one
// clone, and the report at the confidence limits of NB_mean.
#include "model/clone_distribution.h"

#include <cassert>
#include <cmath>

#include "model/special_functions.h"
#include "run/base/fatal_stop.h"

namespace qdl {
namespace {

// Probability of `count` clones under a Poisson of mean `mean` without its
// zero class.
double poisson_without_zero(int count, double mean) {
  return std::exp(static_cast<double>(count) * std::log(mean) - ln_factorial_sum(count) -
                  std::log(std::exp(mean) - 1.0));
}

// The unconditioned probability of i clones for distribution_type `type`;
// other types keep what the entry already holds.
double unconditioned_term(const AnalysisState& state, int i, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  switch (state.params.distribution_type) {
    case 0:
      return neg_binomial(i, t.NB_mean, t.NB_disp, out);
    case 1:
      return neg_binomial(i, t.NB_mean, 20.0, out);
    case 2:
      return i == 0 ? 0.0 : poisson_without_zero(i, t.NB_mean);
    default:
      return t.clone_freq[i];
  }
}

}  // namespace

double neg_binomial(int count, double temp_mean, double temp_disp, OutputSink& out) {
  const double n = static_cast<double>(count);
  const double m = temp_mean;
  const double k = temp_disp;
  const double probability =
      std::exp(std::log(gamma_value(n + k)) - ln_factorial_sum(count) - std::log(gamma_value(k)) +
               k * std::log(k / (m + k)) + n * std::log(m / (m + k)));
  // Written so that a NaN probability fails too.
  if (!(probability >= 0.0 && probability <= 1.0)) {
    out.write("function neg_binomial is about to return a probability of %f\n", probability);
    out.write("it was passed values count as %ld temp_mean as %f and temp_disp as %f\n",
              static_cast<long>(count), temp_mean, temp_disp);
    fatal_stop(out);
  }
  return probability;
}

void NBdistribution(AnalysisState& state, OutputSink& out) {
  const int max_clones = state.params.max_clones;
  assert(max_clones >= 0 && max_clones < kCloneFreqEntries);
  auto& clone_freq = state.tables.clone_freq;

  // The range checks below are written so that a NaN fails them too.
  for (int i = 0; i <= max_clones; ++i) {
    clone_freq[i] = unconditioned_term(state, i, out);
    if (!(clone_freq[i] >= 0.0 && clone_freq[i] <= 1.00001)) {
      out.write("error in function NBdistribution clonal multiplicity %d is %13.12f\n", i,
                clone_freq[i]);
      fatal_stop(out);
    }
  }

  double total = 0.0;
  for (int i = 0; i <= max_clones; ++i) total += clone_freq[i];
  if (!(total >= 0.0 && total <= 1.00001)) {
    out.write("major problem in function NBdistribution.. total probability is %13.12f\n", total);
    fatal_stop(out);
  }
  // The hosts with more than max_clones clones are counted as max_clones.
  if (total < 1.0) clone_freq[max_clones] += 1.0 - total;
  if (1.0 - total > 0.05) {
    WarningLines warning(out, WarningKind::clone_distribution);
    out.write("may need to increase value of max_clones\n");
    out.write("%f percentage of hosts have greater than max_clones\n", 100.0 * (1.0 - total));
  }

  // The gamma series are accurate to about 1e-6 only (Stirling's series
  // just above 2 least of all), so the classes 0..max_clones can hold a
  // little more than 1, which the total check above accepts up to 1e-5.
  // Conditioning on the mass present rather than on 1 keeps classes
  // 1..max_clones summing to 1 instead of stopping the run on the check
  // below (near NB_mean 0.9, NB_disp 2, max_clones 20 they would sum to
  // 1.0000011). A mass of 1 or less, as after the tail has been added, is
  // conditioned exactly as before.
  const double mass = total > 1.0 ? total : 1.0;
  const double infected = mass - clone_freq[0];
  for (int j = 1; j <= max_clones; ++j) clone_freq[j] /= infected;

  double sum = 0.0;
  for (int j = 1; j <= max_clones; ++j) {
    if (!(clone_freq[j] >= 0.0 && clone_freq[j] <= 1.00001)) {
      out.write("error freq of clonal multiplicity %d after normalising is %13.12f\n", j,
                clone_freq[j]);
      fatal_stop(out);
    }
    sum += clone_freq[j];
  }
  if (!(sum >= 0.999999 && sum <= 1.000001)) {
    out.write("total freq of clonal multiplicity is %13.12f so does not sum to unity\n", sum);
    fatal_stop(out);
  }
}

void fit_clone_distribution_at_estimate(AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  t.NB_mean = t.NB_mean_CI[kBest];
  t.NB_disp = t.NB_disp_CI[kBest];
  NBdistribution(state, out);
  // clone_freq already sums to 1 over 1..max_clones: no division.
  t.conditional_mean_CI[kBest] = conditional_mean(state);
  for (int j = 1; j <= state.params.max_clones; ++j)
    t.fitted_clone_freq[index_of(j)] = t.clone_freq[index_of(j)];
}

double conditional_mean(const AnalysisState& state) {
  const auto& clone_freq = state.tables.clone_freq;
  double mean = 0.0;
  for (int j = 1; j <= state.params.max_clones; ++j) mean += j * clone_freq[index_of(j)];
  return mean;
}

void report_clone_freq_at_CI(AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  const int max_clones = state.params.max_clones;
  const LimitTriple disp_at = {t.NB_disp_at_lower_mean, t.NB_disp_CI[kBest],
                               t.NB_disp_at_upper_mean};
  LimitTriple mean_at = {};
  for (int b : {kLower, kBest, kUpper}) {
    t.NB_mean = t.NB_mean_CI[b];
    t.NB_disp = disp_at[b];
    NBdistribution(state, out);
    mean_at[b] = conditional_mean(state);
    for (int j = 1; j <= max_clones; ++j) t.clone_freq_CI[j][b] = t.clone_freq[j];
  }

  t.conditional_mean_CI[kLower] = mean_at[kLower];
  t.conditional_mean_CI[kUpper] = mean_at[kUpper];
  out.write("conditional mean of NB distribution is %f with 95 percent CI %f to %f\n",
            mean_at[kBest], mean_at[kLower], mean_at[kUpper]);
  out.write("if fitting negative binomial distribution treat results with DEEP suspicion\n");
  out.write(
      "because they do not investigate each combination of mean and dispersal within the CI\n\n");
  out.write(
      "freq of each clonal multiplicity with freq at each 95percent CI limit are as follows\n");
  for (int j = 1; j <= max_clones; ++j) {
    const LimitTriple& row = t.clone_freq_CI[j];
    out.write("multiplicity %d  freq is %f with values at CI limits %f to %f\n", j, row[kBest],
              row[kLower], row[kUpper]);
  }
}

}  // namespace qdl
