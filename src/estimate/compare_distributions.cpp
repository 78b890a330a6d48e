// The comparison of the three distributions of clones per infection: one fit
// each on copies of the analysis state, then AIC, Akaike weights and the
// likelihood-ratio test of the negative binomial against the Poisson.
#include "estimate/compare_distributions.h"

#include <cassert>
#include <cmath>
#include <memory>

#include "estimate/confidence_limits.h"
#include "estimate/replicate_estimate.h"
#include "model/clone_distribution.h"

namespace qdl {
namespace {

int haplotypes_in_model(const ReplicateTables& t) {
  int allowed = 0;
  for (const Haplotype& h : kHaplotypes) allowed += t.haplotype_allowed[h.i][h.j][h.k] == 'y';
  return allowed;
}

// The frequencies less one (they sum to 1), NB_mean, and NB_disp when it is
// estimated.
int free_parameters(const ReplicateTables& t, int distribution_type) {
  return haplotypes_in_model(t) - 1 + (distribution_type == 0 ? 2 : 1);
}

// The fit as the analysis in `state` left it: estimates, limits when they
// were searched, and the clone distribution at the estimate.
FittedDistribution fit_from_state(const AnalysisState& state, int distribution_type,
                                  bool has_limits) {
  const ReplicateTables& t = state.tables;
  FittedDistribution fit{};
  fit.distribution_type = distribution_type;
  fit.max_LnL = t.best_LnL;
  fit.free_parameters = free_parameters(t, distribution_type);
  fit.NB_mean = t.NB_mean_CI[kBest];
  fit.NB_disp = distribution_type == 1 ? 20.0 : t.NB_disp_CI[kBest];
  fit.conditional_mean = t.conditional_mean_CI[kBest];
  fit.clone_freq = t.fitted_clone_freq;
  for (const Haplotype& h : kHaplotypes)
    fit.freq[h.i][h.j][h.k] = t.haplotype_CI[h.i][h.j][h.k][kBest];
  fit.has_limits = has_limits;
  if (has_limits) {
    fit.haplotype_CI = t.haplotype_CI;
    fit.NB_mean_CI = t.NB_mean_CI;
    fit.NB_disp_CI = t.NB_disp_CI;
  }
  return fit;
}

// Fits `distribution_type` on a copy of `state`, starting from the
// estimates of the analysis there.
FittedDistribution fit_afresh(AnalysisState& state, int distribution_type, bool with_limits,
                              OutputSink& out) {
  auto work = std::make_unique<AnalysisState>(state);
  work->params.distribution_type = distribution_type;
  work->counters.LnL_evaluations = 0;
  ReplicateTables& t = work->tables;
  for (const Haplotype& h : kHaplotypes)
    t.freq[h.i][h.j][h.k] = t.haplotype_CI[h.i][h.j][h.k][kBest];
  t.NB_mean = state.tables.NB_mean_CI[kBest];
  // The dispersal starts where every analysis starts it; the climb raises
  // it to 20 at most.
  t.NB_disp = 3.2;

  out.write("\nfitting distribution_type %d for the comparison of distributions\n",
            distribution_type);
  estimate_replicate(*work, out);
  // Limits of this fit only where they are searched below.
  for (const Haplotype& h : kHaplotypes)
    t.haplotype_CI[h.i][h.j][h.k] = {0.0, t.freq[h.i][h.j][h.k], 0.0};
  t.NB_mean_CI = {0.0, t.NB_mean, 0.0};
  t.NB_disp_CI = {0.0, t.NB_disp, 0.0};
  fit_clone_distribution_at_estimate(*work, out);
  // find_CI moves NB_mean and NB_disp; the distribution at the estimate
  // was taken first.
  if (with_limits) find_CI(*work, out);
  state.counters.LnL_evaluations += work->counters.LnL_evaluations;
  return fit_from_state(*work, distribution_type, with_limits);
}

}  // namespace

double boundary_mixture_p_value(double statistic) {
  if (!(statistic > 0.0)) return 1.0;
  // P(chi-square(1) >= x) = erfc(sqrt(x / 2)).
  return 0.5 * std::erfc(std::sqrt(0.5 * statistic));
}

SupportStrength support_strength(double delta_AIC) {
  if (delta_AIC < 2.0) return SupportStrength::weak;
  if (delta_AIC < 6.0) return SupportStrength::moderate;
  if (delta_AIC < 10.0) return SupportStrength::strong;
  return SupportStrength::very_strong;
}

void weigh_distributions(DistributionComparison& c) {
  int best = 0;
  for (int m = 0; m < kComparedDistributions; ++m) {
    FittedDistribution& fit = c.fits[m];
    fit.AIC = 2.0 * fit.free_parameters - 2.0 * fit.max_LnL;
    if (fit.AIC < c.fits[best].AIC) best = m;
  }
  c.supported = best;
  double weight_total = 0.0;
  double runner_up = HUGE_VAL;
  for (int m = 0; m < kComparedDistributions; ++m) {
    FittedDistribution& fit = c.fits[m];
    fit.delta_AIC = fit.AIC - c.fits[best].AIC;
    fit.akaike_weight = std::exp(-0.5 * fit.delta_AIC);
    weight_total += fit.akaike_weight;
    if (m != best && fit.delta_AIC < runner_up) runner_up = fit.delta_AIC;
  }
  for (FittedDistribution& fit : c.fits) fit.akaike_weight /= weight_total;
  c.strength = support_strength(runner_up);

  // The capped negative binomial does not hold the Poisson, its limit as the
  // dispersal grows without end; a fit worse than the Poisson means that
  // limit is the best of the family, so the statistic is 0.
  const double gain = c.fits[kNegativeBinomialFit].max_LnL - c.fits[kPoissonFit].max_LnL;
  c.LR_statistic = gain > 0.0 ? 2.0 * gain : 0.0;
  c.LR_p_value = boundary_mixture_p_value(c.LR_statistic);
}

DistributionComparison compare_distributions(AnalysisState& state, bool limits_for_all,
                                             OutputSink& out) {
  assert(clone_distribution_fitted(state.params));
  DistributionComparison c{};
  for (int m = 0; m < kComparedDistributions; ++m) {
    const int type = kComparedTypes[m];
    if (type == state.params.distribution_type) {
      // The clone distribution at the estimate, worked out on a copy: the
      // limit search has moved NB_mean and NB_disp in the state.
      auto copy = std::make_unique<AnalysisState>(state);
      fit_clone_distribution_at_estimate(*copy, out);
      c.fits[m] = fit_from_state(*copy, type, true);
    } else {
      c.fits[m] = fit_afresh(state, type, limits_for_all, out);
    }
  }
  weigh_distributions(c);
  return c;
}

}  // namespace qdl
