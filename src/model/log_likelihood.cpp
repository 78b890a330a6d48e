// calc_LnL: the log-likelihood of the observation table, from the class
// probabilities of the model, with the checks that guard them.
#include "model/log_likelihood.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/fatal_stop.h"
#include "core/interruption.h"
#include "model/class_probabilities.h"
#include "model/class_probabilities_dp.h"
#include "model/clone_distribution.h"
#include "model/frequency_table.h"
#include "model/rounding_allowance.h"

namespace qdl {
namespace {

// The narrow bands of the class probabilities, 1e-10 about 1.
constexpr double kClassBand = 1e-10;

// The number of clone compositions of n clones over the eight haplotypes,
// C(n + 7, 7): the terms a class probability at n clones is a total of.
double compositions(int n) {
  double count = 1.0;
  for (int i = 1; i <= 7; ++i) count = count * (n + i) / i;
  return count;
}

// A class probability at n clones, or a total of them, may lie this far
// above 1 (and a total this far below it): the narrow band, widened where
// the rounding of so many terms could reach beyond it (from about 14
// clones on).
double class_allowance(int n) {
  return std::max(kClassBand, rounding_allowance(compositions(n)));
}

// A haplotype outside the model must stay at exactly 0.
void check_excluded_haplotypes(const AnalysisState& state, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        if (t.haplotype_allowed[i][j][k] == 'n' && t.freq[i][j][k] != 0.0) {
          out.write(
              "error invoking calc_LnL... frequency of allele[%d][%d][%d]=%f but should be set to "
              "zero",
              i, j, k, t.freq[i][j][k]);
          fatal_stop(out);
        }
}

// Each n must give a distribution over the 27 classes, and no count may be
// negative. The range tests are written so that a NaN fails them too.
void check_conditional_distributions(const AnalysisState& state, const ClassProbabilities& prob,
                                     const CloneNumberSet& worked_out, OutputSink& out) {
  const ObservationTable& observed = state.tables.observed;
  for (int n = 1; n <= state.params.max_clones; ++n) {
    if (!worked_out[n]) continue;
    double total = 0.0;
    for (int s1 = 0; s1 < kGenotypeCodes; ++s1)
      for (int s2 = 0; s2 < kGenotypeCodes; ++s2)
        for (int s3 = 0; s3 < kGenotypeCodes; ++s3) {
          const double p = prob[s1][s2][s3][n];
          total += p;
          if (!(p >= 0.0 && p <= 1.0 + class_allowance(n))) {
            out.write(
                "Error in calc_LnL prob[%d][%d][%d][%d] equals %f so lies outwith range 0.0 to "
                "1.0\n",
                s1, s2, s3, n, p);
            fatal_stop(out);
          }
          if (observed[s1][s2][s3][n] < 0) {
            out.write("error in calc_lnL observed[%d][%d][%d][%d] is %d i.e. less than zero\n", s1,
                      s2, s3, n, observed[s1][s2][s3][n]);
            fatal_stop(out);
          }
        }
    if (!(total >= 0.999999 && total <= 1.00001)) {
      out.write(
          "fatal error in function calc_LnL... total probability is %f so does not sum to unity\n",
          total);
      out.write("value is %f\n", total);
      out.write("dumping a selection of diagnostic values to QDLoutput.txt\n");
      for (int s1 = 0; s1 < kGenotypeCodes; ++s1)
        for (int s2 = 0; s2 < kGenotypeCodes; ++s2)
          for (int s3 = 0; s3 < kGenotypeCodes; ++s3)
            out.write("prob[%d][%d][%d][%d]=%f\n", s1, s2, s3, n, prob[s1][s2][s3][n]);
      dump_diagnoses(state, out);
      fatal_stop(out);
    }
  }
}

// Puts into slot `target` of each class its probability in a sample whose
// number of clones is drawn from clone_freq, then checks the mixture. For
// unknown MOI the target is slot 1 itself, replaced in place; for partly
// known MOI it is the empty slot 0, so that slot 1 still holds the class
// probabilities of one clone. Either way the products and sums are the same.
//
// The weights clone_freq[1..max_clones] sum to 1 only up to the rounding of
// their conditioning on 1 - clone_freq[0], which loses digits when few
// hosts are infected: near NB_mean 1e-7 the sum is off by about 1e-9. The
// mixture's own narrow bands check the mixing, not the weights, so they
// are taken relative to the total weight. Each mixed value is a total of
// the terms of every number of clones, so its band is that of the largest.
void mix_over_clone_freq(const AnalysisState& state, int target, ClassProbabilities& prob,
                         OutputSink& out) {
  const auto& clone_freq = state.tables.clone_freq;
  const int max_clones = state.params.max_clones;
  const auto slot = static_cast<std::size_t>(target);
  const double allowance = class_allowance(max_clones) + rounding_allowance(max_clones);
  for (auto& plane : prob)
    for (auto& row : plane)
      for (auto& slots : row) {
        slots[slot] = slots[1] * clone_freq[1];
        for (int n = 2; n <= max_clones; ++n) slots[slot] += clone_freq[n] * slots[n];
      }

  double weight = 0.0;
  for (int n = 1; n <= max_clones; ++n) weight += clone_freq[n];
  double total = 0.0;
  for (int s1 = 0; s1 < kGenotypeCodes; ++s1)
    for (int s2 = 0; s2 < kGenotypeCodes; ++s2)
      for (int s3 = 0; s3 < kGenotypeCodes; ++s3) {
        const double p = prob[s1][s2][s3][slot];
        if (!(p >= 0.0 && p <= (1.0 + allowance) * weight)) {
          out.write("prob[%d][%d][%d][1] equals %20.19f so lies outwith range 0.0 to 1.0\n", s1, s2,
                    s3, p);
          fatal_stop(out);
        }
        total += p;
      }
  if (!(total >= (1.0 - allowance) * weight && total <= (1.0 + allowance) * weight)) {
    out.write(
        "ERROR from calc_LnL when clonality is not known... total probability equals %f but "
        "should equal unity\n",
        total);
    fatal_stop(out);
  }
}

// A log-likelihood being built: its value, the number of observations
// summed into it, and what its rounding allowance is made of: the number of
// terms added, the sum of their sizes, and how far the rounding of the class
// probabilities can raise it (k times the rounding of p, for the k samples
// seen in a cell of probability p near 1).
struct LogLikelihoodSum {
  double value = 0.0;
  int observations = 0;
  int terms = 0;
  double magnitude = 0.0;
  double from_probabilities = 0.0;
};

// How far rounding can carry a class probability at n clones above its true
// value: the rounding of a total of its C(n + 7, 7) composition terms.
double class_rounding(int n) {
  return rounding_allowance(compositions(n));
}

// The same for a class probability mixed over clone_freq: the classes' own
// rounding and that of the mixing, scaled by the weights, which sum to 1
// only within the rounding of their conditioning (see mix_over_clone_freq).
double mixture_rounding(const AnalysisState& state) {
  const int max_clones = state.params.max_clones;
  double weight = 0.0;
  for (int n = 1; n <= max_clones; ++n) weight += state.tables.clone_freq[n];
  const double scale = std::max(weight, 1.0);
  return (1.0 + class_rounding(max_clones) + rounding_allowance(max_clones)) * scale - 1.0;
}

void add_term(double term, LogLikelihoodSum& sum) {
  sum.value += term;
  sum.magnitude += std::fabs(term);
  ++sum.terms;
}

// Counts an evaluation that met an impossible genotype; true when its lines
// are to be written: outside a search always, inside one the first time.
bool note_impossible_genotype(RunCounters& counters) {
  if (!counters.search_under_way) return true;
  return counters.impossible_in_search++ == 0;
}

// Writes the lines of an impossible observed cell, once a search (see
// note_impossible_genotype); with the clone distribution fitted, the mixture
// over the number of clones is what was impossible, in one line.
void write_impossible_cell(AnalysisState& state, bool mixture, int s1, int s2, int s3, int n,
                           double p, int k, OutputSink& out) {
  if (!note_impossible_genotype(state.counters)) return;
  if (mixture) {
    out.write(
        "Calc_LnL has encountered an impossible blood genotype so is returning a very "
        "lowLL\n");
    return;
  }
  out.write("Calc_LnL has encountered an impossible blood genotype i.e.\n");
  out.write("prob[%d][%d][%d][%d]=%f and\n", s1, s2, s3, n, p);
  out.write("and  observed[%d][%d][%d][%d] =%d\n", s1, s2, s3, n, k);
  out.write("so is returning a very lowLL\n");
}

// Adds k ln p - ln k! of `k` samples seen in a cell of probability `p` to
// `sum`, counting them in `observations`. A cell nobody was seen in adds
// -ln(0!) = 0 and needs no logarithm. False when samples were seen in a
// cell of probability 0.
[[nodiscard]] bool add_cell(const ReplicateTables& t, double p, double p_rounding, int k,
                            LogLikelihoodSum& sum, int& observations) {
  assert(k >= 0 && static_cast<std::size_t>(k) < t.Ln_factorial.size());
  if (p == 0.0 && k >= 1) return false;
  const double log_term = k > 0 ? k * std::log(p) : 0.0;
  sum.from_probabilities += k * p_rounding;
  add_term(log_term - t.Ln_factorial[k], sum);
  observations += k;
  return true;
}

// Closes a multinomial of `observations` samples: adds ln(observations!).
void close_multinomial(const ReplicateTables& t, int observations, LogLikelihoodSum& sum) {
  assert(static_cast<std::size_t>(observations) < t.Ln_factorial.size());
  add_term(t.Ln_factorial[observations], sum);
  sum.observations += observations;
}

// Adds the log multinomial probability of the class counts of MOI slot n.
// False, after the lines that say so, when an observed class is impossible.
[[nodiscard]] bool add_slot(AnalysisState& state, const ClassProbabilities& prob, int n,
                            double p_rounding, LogLikelihoodSum& sum, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  int slot_observations = 0;
  for (int s1 = 0; s1 < kGenotypeCodes; ++s1)
    for (int s2 = 0; s2 < kGenotypeCodes; ++s2)
      for (int s3 = 0; s3 < kGenotypeCodes; ++s3) {
        const double p = prob[s1][s2][s3][n];
        const int k = t.observed[s1][s2][s3][n];
        if (!add_cell(t, p, p_rounding, k, sum, slot_observations)) {
          write_impossible_cell(state, clone_distribution_fitted(state.params), s1, s2, s3, n, p, k,
                                out);
          return false;
        }
      }
  close_multinomial(t, slot_observations, sum);
  return true;
}

// Adds the log multinomial probability of the samples with a measured MOI
// under partly known MOI: one multinomial over the cells (class, n), each of
// probability clone_freq[n] * prob[class][n], so that the measured MOIs
// inform the clone distribution. False, after the lines that say so, when an
// observed cell is impossible.
[[nodiscard]] bool add_measured_moi_samples(AnalysisState& state, const ClassProbabilities& prob,
                                            LogLikelihoodSum& sum, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  const double p_rounding = mixture_rounding(state);
  int measured = 0;
  for (int n = 1; n <= state.params.max_clones; ++n)
    for (int s1 = 0; s1 < kGenotypeCodes; ++s1)
      for (int s2 = 0; s2 < kGenotypeCodes; ++s2)
        for (int s3 = 0; s3 < kGenotypeCodes; ++s3) {
          const double p = t.clone_freq[n] * prob[s1][s2][s3][n];
          const int k = t.observed[s1][s2][s3][n];
          if (!add_cell(t, p, p_rounding, k, sum, measured)) {
            write_impossible_cell(state, false, s1, s2, s3, n, p, k, out);
            return false;
          }
        }
  close_multinomial(t, measured, sum);
  return true;
}

// How far above 0 rounding alone can carry a log-likelihood whose true
// value is at most 0: the rounding of each term and addition, and that of
// the class probabilities they take the logarithm of. Where
// every sample falls in a class of probability 1 the true value is 0, and
// the sum of its terms (k ln p of a p within a rounding of 1, ln N! less
// ln N!) lands on either side of it.
double rounding_allowance_of(const LogLikelihoodSum& sum) {
  return rounding_allowance(sum.terms) * sum.magnitude + sum.from_probabilities;
}

// Counts a log-likelihood that is suspicious; true when its warning is to
// be written: outside a search always, inside one the first time (the
// search says how many followed), so that data whose every evaluation is
// suspicious (a single sample, say) do not fill the report.
bool note_suspicious_LnL(RunCounters& counters) {
  if (!counters.max_clones_search_under_way) return true;
  return counters.suspicious_in_search++ == 0;
}

// The last guard: a log-likelihood above 0 by more than its rounding is
// impossible and stops the run; one within its rounding of 0 is 0. One at 0
// or implausibly low is returned with a warning.
double checked_result(const LogLikelihoodSum& sum, RunCounters& counters, OutputSink& out) {
  double L = sum.value;
  if (L > 0.0 && L <= rounding_allowance_of(sum)) L = 0.0;
  if (L > 0.0) {
    out.write("Calc_LnL is about to return a Log Likelihood of %f ie greater than zero\n", L);
    out.write("out of a total of %d observations\n", sum.observations);
    fatal_stop(out);
  }
  if ((L > -0.1 || L < -9e+200) && note_suspicious_LnL(counters)) {
    WarningLines warning(out, WarningKind::likelihood);
    out.write("WARNING Calc_LnL is about to return a suspicious Log Likelihood of %f\n", L);
  }
  return L;
}

// How far the frequencies may sum from 1 for the numbers of clones nobody
// was seen with to be left out. The hill-climb and the limit searches
// rescale the table to sum to 1 within a few roundings, far inside this.
constexpr double kSkipTotalTolerance = 1e-12;

CloneNumberSet every_number_of_clones(int max_clones) {
  CloneNumberSet all{};
  for (int n = 1; n <= max_clones; ++n) all[n] = true;
  return all;
}

bool slot_holds_samples(const ObservationTable& observed, int n) {
  for (const auto& plane : observed)
    for (const auto& row : plane)
      for (const auto& slots : row)
        if (slots[n] != 0) return true;
  return false;
}

// The numbers of clones whose class probabilities the log-likelihood uses.
// With the MOI unknown the mixture needs them all. With it known, a number
// of clones no sample has adds only k = 0 terms, exactly 0 whatever its
// probabilities, so they need not be worked out; nor need their checks
// run, because they cannot fail there: with every frequency in [0, 1] and
// a total within 1e-12 of 1, each such distribution sums to within 3e-11
// of 1, so every class lies in [0, 1.0000000001] and the total inside
// [0.999999, 1.00001], and its counts are all 0, none negative. Any other
// table gets every number of clones worked out and checked, so a check that
// fails stops the run where it would have.
CloneNumberSet numbers_of_clones_used(const AnalysisState& state) {
  const ReplicateTables& t = state.tables;
  const int max_clones = state.params.max_clones;
  if (state.params.clonality_known != 'y') return every_number_of_clones(max_clones);
  double total = 0.0;
  for (const auto& plane : t.freq)
    for (const auto& row : plane)
      for (double f : row) {
        if (!(f >= 0.0 && f <= 1.0)) return every_number_of_clones(max_clones);
        total += f;
      }
  if (!(total >= 1.0 - kSkipTotalTolerance && total <= 1.0 + kSkipTotalTolerance))
    return every_number_of_clones(max_clones);

  CloneNumberSet used{};
  for (int n = 1; n <= max_clones; ++n) used[n] = slot_holds_samples(t.observed, n);
  return used;
}

}  // namespace

double calc_LnL(AnalysisState& state, OutputSink& out) {
  return calc_LnL(state, ClassProbabilityMethod::kAddingClones, out);
}

double calc_LnL(AnalysisState& state, ClassProbabilityMethod method, OutputSink& out) {
  stop_if_interrupted();
  ++state.counters.LnL_evaluations;
  check_excluded_haplotypes(state, out);

  ClassProbabilities prob;
  CloneNumberSet worked_out{};
  if (method == ClassProbabilityMethod::kEnumeration) {
    worked_out = every_number_of_clones(state.params.max_clones);
    enumerate_class_probabilities(state, prob, out);
  } else {
    worked_out = numbers_of_clones_used(state);
    class_probabilities_by_adding_clones(state, worked_out, prob, out);
  }
  check_conditional_distributions(state, prob, worked_out, out);

  LogLikelihoodSum sum;
  switch (state.params.clonality_known) {
    case 'n':
      NBdistribution(state, out);
      mix_over_clone_freq(state, 1, prob, out);
      if (!add_slot(state, prob, 1, mixture_rounding(state), sum, out)) return kImpossibleLnL;
      break;
    case kMoiPartlyKnown:
      // The samples without an MOI first, as for unknown MOI: with no MOI
      // measured the rest adds exactly 0 and the value is the unknown-MOI one.
      NBdistribution(state, out);
      mix_over_clone_freq(state, kUnknownMoiSlot, prob, out);
      if (!add_slot(state, prob, kUnknownMoiSlot, mixture_rounding(state), sum, out))
        return kImpossibleLnL;
      if (!add_measured_moi_samples(state, prob, sum, out)) return kImpossibleLnL;
      break;
    case 'y':
      // A slot left out holds no sample and would add exactly 0.
      for (int n = 1; n <= state.params.max_clones; ++n)
        if (worked_out[n] && !add_slot(state, prob, n, class_rounding(n), sum, out))
          return kImpossibleLnL;
      break;
    default:
      out.write("ERROR clonality must be y or n\n");
      fatal_stop(out);
  }
  return checked_result(sum, state.counters, out);
}

}  // namespace qdl
