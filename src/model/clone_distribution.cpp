// The distribution of clones per infected host: negative binomial and
// Poisson terms, truncation at max_clones, conditioning on at least one
// clone, and the report at the confidence limits of NB_mean.
#include "model/clone_distribution.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "core/fatal_stop.h"
#include "core/parameter_rules.h"
#include "model/rounding_allowance.h"
#include "model/special_functions.h"

namespace qdl {
namespace {

// The dispersal of distribution_type 1, a negative binomial close to a
// Poisson.
constexpr double kPoissonLikeDisp = 20.0;

// The bands of the checks on the distribution. Those of 1e-5 and 1e-6 lie
// far beyond rounding: they catch the gamma series going wrong (they are
// accurate to about 1e-6), not the last digits. A negative binomial term
// worked out as below stays at or below 1 (P(0) = (k / (m + k))^k); one a
// few units in the last place above 1 would still be rounding, so that
// bound allows for the five terms of its logarithm.
constexpr double kNegBinomialCeiling = rounded_one(5.0);
constexpr double kClassCeiling = 1.00001;
constexpr double kCloneTotalCeiling = 1.00001;
constexpr double kUnityLow = 0.999999;
constexpr double kUnityHigh = 1.000001;

using CloneFreq = std::array<double, kCloneFreqEntries>;

// How a distribution is worked out. kAsDefined is the arithmetic of the
// model's definition, whose values stand wherever they pass the checks.
// kStable takes every difference of two nearly equal numbers without losing
// digits, so that it holds where the first rounds away what it needs: as
// the dispersal goes to 0 (or the mean of the Poisson), nearly every host
// carries no clone and the infected mass 1 - P(0) is a few units in the
// last place of 1, or less than the least double.
enum class Arithmetic { kAsDefined, kStable };

bool in_range(double value, double ceiling) {
  return value >= 0.0 && value <= ceiling;  // false for a NaN
}

// ln(1 + m / k), also where m / k overflows; infinite at k = 0.
double ln_one_plus_ratio(double m, double k) {
  const double ratio = m / k;
  return std::isfinite(ratio) ? std::log1p(ratio) : std::log(m + k) - std::log(k);
}

// k ln(1 + m / k), which is -ln P(0) of the negative binomial. At k = 0 the
// product of 0 and an infinite logarithm is taken as its limit, 0: every
// host then carries no clone.
double k_ln_one_plus_ratio(double m, double k) {
  return k == 0.0 ? 0.0 : k * ln_one_plus_ratio(m, k);
}

// P(count) under a negative binomial of mean m and dispersal k. The stable
// form writes Gamma(n + k) / Gamma(k) as the product k (k + 1) ... (k + n
// - 1), exact for the smallest k, and ln(k / (m + k)) = -ln(1 + m / k),
// ln(m / (m + k)) = -log1p(k / m).
double neg_binomial_term(int count, double m, double k, Arithmetic arithmetic) {
  const double n = static_cast<double>(count);
  if (arithmetic == Arithmetic::kAsDefined)
    return std::exp(std::log(gamma_value(n + k)) - ln_factorial_sum(count) -
                    std::log(gamma_value(k)) + k * std::log(k / (m + k)) +
                    n * std::log(m / (m + k)));
  const double none = -k_ln_one_plus_ratio(m, k);
  if (count == 0) return std::exp(none);
  double rising = std::log(k);
  for (int i = 1; i < count; ++i) rising += std::log(k + i);
  return std::exp(rising - ln_factorial_sum(count) + none - n * std::log1p(k / m));
}

// P(count) under a Poisson of mean `mean` without its zero class:
// mean^count / (count! (e^mean - 1)); the stable form takes ln(e^mean - 1)
// as mean + ln(-expm1(-mean)).
double poisson_term(int count, double mean, Arithmetic arithmetic) {
  // As the mean goes to 0 every infected host carries one clone.
  if (arithmetic == Arithmetic::kStable && mean == 0.0) return count == 1 ? 1.0 : 0.0;
  const double log_norm = arithmetic == Arithmetic::kAsDefined
                              ? std::log(std::exp(mean) - 1.0)
                              : mean + std::log(-std::expm1(-mean));
  return std::exp(static_cast<double>(count) * std::log(mean) - ln_factorial_sum(count) - log_norm);
}

double dispersal_of(const AnalysisState& state) {
  return state.params.distribution_type == 0 ? state.tables.NB_disp : kPoissonLikeDisp;
}

bool negative_binomial(const AnalysisState& state) {
  return state.params.distribution_type == 0 || state.params.distribution_type == 1;
}

// The unconditioned probability of i clones; a distribution_type other than
// 0, 1 and 2 keeps what the entry already holds.
double unconditioned_term(const AnalysisState& state, int i, Arithmetic arithmetic) {
  const ReplicateTables& t = state.tables;
  if (negative_binomial(state))
    return neg_binomial_term(i, t.NB_mean, dispersal_of(state), arithmetic);
  if (state.params.distribution_type == 2)
    return i == 0 ? 0.0 : poisson_term(i, t.NB_mean, arithmetic);
  return t.clone_freq[i];
}

// Conditioning on at least one clone as the model defines it: the mass
// above max_clones, 1 - total, is added to the last class, then classes
// 1..max_clones are divided by 1 - P(0).
//
// The gamma series are accurate to about 1e-6 only (Stirling's series just
// above 2 least of all), so the classes 0..max_clones can hold a little
// more than 1, which the total check accepts up to 1e-5. Conditioning on
// the mass present rather than on 1 keeps classes 1..max_clones summing to
// 1 instead of failing the checks (near NB_mean 0.9, NB_disp 2, max_clones
// 20 they would sum to 1.0000011). A mass of 1 or less, as after the tail
// has been added, is conditioned exactly as defined.
void condition_as_defined(CloneFreq& freq, double total, int max_clones) {
  if (total < 1.0) freq[max_clones] += 1.0 - total;
  const double mass = total > 1.0 ? total : 1.0;
  const double infected = mass - freq[0];
  for (int j = 1; j <= max_clones; ++j) freq[j] /= infected;
}

// P(count | at least one clone), count >= 1, under a negative binomial of
// mean m and dispersal k, worked out with no difference of numbers near 1
// and no product in the subnormal range. With L = ln(1 + m / k), the
// infected mass is 1 - P(0) = 1 - e^-kL, and
//   P(count) / (1 - P(0)) = (k + 1) ... (k + count - 1) / count!
//                           (m / (m + k))^count e^-kL / (L g(kL)),
// where g(x) = (1 - e^-x) / x tends to 1 as x goes to 0. As k goes to 0
// this tends to the logarithmic series 1 / (count ln(1 + m / k)), and at
// k = 0 (L infinite) to 0 for every count: the whole mass lies above any
// max_clones. As m goes to 0, every infected host carries one clone.
double conditioned_neg_binomial_term(int count, double m, double k) {
  if (m == 0.0) return count == 1 ? 1.0 : 0.0;
  const double L = ln_one_plus_ratio(m, k);
  const double kL = k_ln_one_plus_ratio(m, k);
  const double g = kL == 0.0 ? 1.0 : -std::expm1(-kL) / kL;
  double rising = 0.0;
  for (int i = 1; i < count; ++i) rising += std::log(k + i);
  const double n = static_cast<double>(count);
  return std::exp(rising - ln_factorial_sum(count) - kL - n * std::log1p(k / m)) / (L * g);
}

// The same conditioning with no difference of numbers near 1: the negative
// binomial's classes conditioned term by term as above, the Poisson's
// divided by its infected mass, and the tail as the share of the infected
// mass that classes 1..max_clones leave, not as 1 - total (when almost no
// host is infected, 1 - total is the rounding of a sum near 1, which can be
// a sizeable part of the infected mass: 3% of it at P(0) =
// 0.99999999999999689). Classes holding more than the infected mass
// (rounding) are conditioned on their own sum, with no tail.
void condition_stably(const AnalysisState& state, CloneFreq& freq, int max_clones) {
  if (negative_binomial(state)) {
    const double k = dispersal_of(state);
    for (int j = 1; j <= max_clones; ++j)
      freq[j] = conditioned_neg_binomial_term(j, state.tables.NB_mean, k);
  } else {
    const double infected = 1.0 - freq[0];
    for (int j = 1; j <= max_clones; ++j) freq[j] /= infected;
  }
  double present = 0.0;
  for (int j = 1; j <= max_clones; ++j) present += freq[j];
  const double scale = std::max(1.0, present);
  for (int j = 1; j <= max_clones; ++j) freq[j] /= scale;
  if (max_clones >= 1) freq[max_clones] += 1.0 - present / scale;
}

// What a check found wrong with a distribution, for its message.
enum class Fault { kNone, kNegBinomial, kTerm, kTotal, kClass, kSum };

struct CheckResult {
  Fault fault = Fault::kNone;
  int index = 0;
  double value = 0.0;
  double unconditioned_total = 0.0;  // for the truncation warning
};

// Works out clone_freq[0..max_clones] by `arithmetic` and checks it, in the
// order of the checks' messages; writes nothing.
CheckResult work_out(AnalysisState& state, Arithmetic arithmetic) {
  const int max_clones = state.params.max_clones;
  CloneFreq& freq = state.tables.clone_freq;
  CheckResult result;
  for (int i = 0; i <= max_clones; ++i) {
    freq[i] = unconditioned_term(state, i, arithmetic);
    if (negative_binomial(state) && !in_range(freq[i], kNegBinomialCeiling))
      return {Fault::kNegBinomial, i, freq[i], 0.0};
    if (!in_range(freq[i], kClassCeiling)) return {Fault::kTerm, i, freq[i], 0.0};
  }
  double total = 0.0;
  for (int i = 0; i <= max_clones; ++i) total += freq[i];
  if (!in_range(total, kCloneTotalCeiling)) return {Fault::kTotal, 0, total, total};
  result.unconditioned_total = total;

  if (arithmetic == Arithmetic::kAsDefined) {
    condition_as_defined(freq, total, max_clones);
  } else {
    condition_stably(state, freq, max_clones);
  }
  double sum = 0.0;
  for (int j = 1; j <= max_clones; ++j) {
    if (!in_range(freq[j], kClassCeiling)) {
      result.fault = Fault::kClass;
      result.index = j;
      result.value = freq[j];
      return result;
    }
    sum += freq[j];
  }
  if (!(sum >= kUnityLow && sum <= kUnityHigh)) {
    result.fault = Fault::kSum;
    result.value = sum;
  }
  return result;
}

[[noreturn]] void stop_on_neg_binomial(double probability, int count, double temp_mean,
                                       double temp_disp, OutputSink& out) {
  out.write("function neg_binomial is about to return a probability of %f\n", probability);
  out.write("it was passed values count as %ld temp_mean as %f and temp_disp as %f\n",
            static_cast<long>(count), temp_mean, temp_disp);
  fatal_stop(out);
}

// Counts a distribution that leaves more than 5% of hosts above
// max_clones; true when its warning is to be written: outside a search
// always, inside one the first time (the search says how many followed).
bool note_max_clones_warning(RunCounters& counters) {
  if (!counters.max_clones_search_under_way) return true;
  return counters.max_clones_warnings_in_search++ == 0;
}

}  // namespace

double neg_binomial(int count, double temp_mean, double temp_disp, OutputSink& out) {
  double probability = neg_binomial_term(count, temp_mean, temp_disp, Arithmetic::kAsDefined);
  if (!in_range(probability, kNegBinomialCeiling))
    probability = neg_binomial_term(count, temp_mean, temp_disp, Arithmetic::kStable);
  if (!in_range(probability, kNegBinomialCeiling))
    stop_on_neg_binomial(probability, count, temp_mean, temp_disp, out);
  return probability;
}

// The distribution as defined stands wherever it passes the checks; only
// where rounding makes it fail is it worked out again in the stable
// arithmetic and checked in the same bands, the messages of a fault coming
// from that second pass. The stable arithmetic holds as the dispersal goes
// to 0, so there the conditioned negative binomial tends smoothly to the
// logarithmic series.
void NBdistribution(AnalysisState& state, OutputSink& out) {
  assert(state.params.max_clones >= 0 && state.params.max_clones < kCloneFreqEntries);
  // Other distribution types keep the entries they hold: the second pass
  // starts from them again.
  const CloneFreq held = state.tables.clone_freq;
  CheckResult result = work_out(state, Arithmetic::kAsDefined);
  if (result.fault != Fault::kNone) {
    state.tables.clone_freq = held;
    result = work_out(state, Arithmetic::kStable);
  }

  const ReplicateTables& t = state.tables;
  switch (result.fault) {
    case Fault::kNegBinomial:
      stop_on_neg_binomial(result.value, result.index, t.NB_mean, dispersal_of(state), out);
    case Fault::kTerm:
      out.write("error in function NBdistribution clonal multiplicity %d is %13.12f\n",
                result.index, result.value);
      fatal_stop(out);
    case Fault::kTotal:
      out.write("major problem in function NBdistribution.. total probability is %13.12f\n",
                result.value);
      fatal_stop(out);
    default:
      break;
  }
  const double total = result.unconditioned_total;
  if (1.0 - total > kMaxClonesTailShare && note_max_clones_warning(state.counters)) {
    WarningLines warning(out, WarningKind::clone_distribution);
    out.write("may need to increase value of max_clones\n");
    out.write("%f percentage of hosts have greater than max_clones\n", 100.0 * (1.0 - total));
  }
  if (result.fault == Fault::kClass) {
    out.write("error freq of clonal multiplicity %d after normalising is %13.12f\n", result.index,
              result.value);
    fatal_stop(out);
  }
  if (result.fault == Fault::kSum) {
    out.write("total freq of clonal multiplicity is %13.12f so does not sum to unity\n",
              result.value);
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

double neg_binomial_conditional_mean(double m, double k, int max_clones) {
  double present = 0.0;
  double weighted = 0.0;
  for (int j = 1; j <= max_clones; ++j) {
    const double p = conditioned_neg_binomial_term(j, m, k);
    present += p;
    weighted += j * p;
  }
  const double scale = std::max(1.0, present);
  return weighted / scale + max_clones * (1.0 - present / scale);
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

  // The conditional mean's limits are its own profile limits, found by the
  // limit search: the means at the two limits of NB_mean do not bound it.
  out.write("conditional mean of NB distribution is %f with 95 percent CI %f to %f\n",
            mean_at[kBest], t.conditional_mean_CI[kLower], t.conditional_mean_CI[kUpper]);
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
