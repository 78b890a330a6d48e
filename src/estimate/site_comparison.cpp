// The likelihood-ratio test of shared haplotype frequencies across sites.
#include "estimate/site_comparison.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "model/chi_square.h"

namespace qdl {

namespace {

// The share of the shared start spread over the haplotypes supported in
// any site, so that none the shared maximum needs starts at 0.
constexpr double kSharedSupportShare = 1e-3;
// SQUAREM's extrapolation is halved towards a plain double step at most
// this often while a frequency would go negative.
constexpr int kSharedHalvings = 50;

bool site_fits_clones(const LociLikelihood& core, const LociCloneDistribution& clones) {
  return fits_clone_distribution(core, clones);
}

// The number of clone parameters a site adds to the flat vector: 2 for the negative binomial (mean
// and dispersal), 1 for another kind, and 0 when the site's clone distribution is not fitted.
int site_parameters(const LociLikelihood& core, const LociCloneDistribution& clones) {
  if (!site_fits_clones(core, clones)) return 0;
  return clones.kind() == CloneDistributionKind::kNegativeBinomial ? 2 : 1;
}

// The shared point as one vector: the frequencies, then the logs of each
// site's fitted parameters.
struct SharedState {
  std::vector<LociLikelihood>* cores;
  std::vector<LociCloneDistribution>* clones;
  std::size_t haplotypes;

  // With 3 haplotypes, one negative-binomial site and one one-parameter site, v holds 3 + 2 + 1 =
  // 6 entries in site order.
  std::vector<double> flatten(const std::vector<double>& p,
                              const std::vector<CloneParameters>& theta) const {
    std::vector<double> v = p;
    for (std::size_t s = 0; s < cores->size(); ++s) {
      const int k = site_parameters((*cores)[s], (*clones)[s]);
      if (k >= 1) v.push_back(std::log(theta[s].mean));
      if (k >= 2) v.push_back(std::log(theta[s].dispersal));
    }
    return v;
  }
  // The inverse of flatten: p must already hold `haplotypes` entries and theta one per site, and a
  // site with 0 parameters keeps its theta untouched.
  void unflatten(const std::vector<double>& v, std::vector<double>& p,
                 std::vector<CloneParameters>& theta) const {
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(haplotypes), p.begin());
    std::size_t i = haplotypes;
    for (std::size_t s = 0; s < cores->size(); ++s) {
      const int k = site_parameters((*cores)[s], (*clones)[s]);
      // Exponentiating undoes flatten's log, and the clamp keeps an extrapolated jump from
      // carrying a parameter outside its allowed range.
      if (k >= 1) theta[s].mean = std::clamp(std::exp(v[i++]), kCloneMeanLow, kCloneMeanHigh);
      if (k >= 2) theta[s].dispersal = std::clamp(std::exp(v[i++]), kDispersalLow, kDispersalCap);
    }
  }

  // One EM step from v; returns the log-likelihood at v.
  double step(const std::vector<double>& v, std::vector<double>& next) const {
    std::vector<double> p(haplotypes);
    std::vector<CloneParameters> theta(cores->size());
    unflatten(v, p, theta);
    std::vector<double> expected(haplotypes, 0.0);
    double log_likelihood = 0.0;
    for (std::size_t s = 0; s < cores->size(); ++s) {
      LociLikelihood& core = (*cores)[s];
      LociCloneDistribution& site_clones = (*clones)[s];
      std::vector<double> q;
      // With the MOI known, q stays empty and no clone distribution enters the evaluation.
      if (core.moi() != MoiKnowledge::kKnown) q = site_clones.at(theta[s]).q;
      const LociEvaluation& e = core.evaluate(p, q, true);
      // An impossible point returns minus infinity at once, leaving next as it was.
      if (!e.possible) return -std::numeric_limits<double>::infinity();
      log_likelihood += e.log_likelihood;
      // p[h] times the derivative, summed over the sites, is the weight the next frequencies are
      // normalised from; a haplotype with p[h] at 0 gets weight 0 and so stays at 0.
      for (std::size_t h = 0; h < haplotypes; ++h) expected[h] += p[h] * e.d_frequency[h];
      if (site_fits_clones(core, site_clones)) {
        std::vector<double> weight(q.size(), 0.0);
        // The weight of n clones is q[n] times its derivative; n = 0 keeps weight 0, and each
        // site's M-step uses only its own weights.
        for (std::size_t n = 1; n < q.size(); ++n) weight[n] = q[n] * e.d_clone[n];
        theta[s] =
            clone_distribution_m_step(site_clones.kind(), weight, core.max_clones(), theta[s]);
      }
    }
    // Normalising makes the next frequencies sum to 1, e.g. weights 2 and 6 become 0.25 and 0.75.
    double total = 0.0;
    for (double x : expected) total += x;
    for (double& x : expected) x /= total;
    next = flatten(expected, theta);
    return log_likelihood;
  }
};

}  // namespace

double shared_frequency_em(std::vector<LociLikelihood>& cores,
                           std::vector<LociCloneDistribution>& clones, std::vector<double>& p,
                           std::vector<CloneParameters>& theta, const LociEmOptions& options,
                           int& e_steps, bool& converged) {
  assert(cores.size() == clones.size() && cores.size() == theta.size());
  const SharedState state{&cores, &clones, p.size()};
  std::vector<double> x = state.flatten(p, theta);
  std::vector<double> x1, x2, x3;
  // Starting at minus infinity makes the first rise infinite, so the loop never stops as converged
  // on its first pass.
  double last = -std::numeric_limits<double>::infinity();
  e_steps = 0;
  converged = false;
  while (e_steps < options.max_e_steps) {
    const double at_x = state.step(x, x1);
    const double at_x1 = state.step(x1, x2);
    e_steps += 2;
    if (!std::isfinite(at_x)) break;
    // A rise below the threshold counts as convergence, as does any fall, since the difference is
    // then negative.
    if (at_x - last < options.log_likelihood_change) {
      converged = true;
      break;
    }
    last = at_x;
    // SQUAREM (the steplength -|r| / |v|, at most -1): r the first step,
    // v the change between the two.
    double rr = 0.0;
    double vv = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double r = x1[i] - x[i];
      const double v = x2[i] - 2 * x1[i] + x[i];
      rr += r * r;
      vv += v * v;
    }
    // E.g. rr = 4 and vv = 1 give alpha = -2; vv = 0 gives -1, the plain double step.
    double alpha = vv > 0.0 ? -std::sqrt(rr / vv) : -1.0;
    alpha = std::min(alpha, -1.0);
    std::vector<double> jump(x.size());
    // Only the frequency entries are checked for sign; the log-scale parameters may take any
    // value.
    for (int halving = 0;; ++halving) {
      bool negative = false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = x1[i] - x[i];
        const double v = x2[i] - 2 * x1[i] + x[i];
        jump[i] = x[i] - 2 * alpha * r + alpha * alpha * v;
        if (i < p.size() && jump[i] < 0.0) negative = true;
      }
      if (!negative || alpha == -1.0) break;
      // Each halving moves alpha half the way to -1, e.g. -5, -3, -2, -1.5; after kSharedHalvings
      // tries alpha is set to -1 outright, which ends the loop.
      alpha = halving + 1 >= kSharedHalvings ? -1.0 : 0.5 * (alpha - 1.0);
    }
    // At alpha = -1 the jump is x2 itself. The jump's own EM step keeps
    // it when it is no worse than x1; else x2, which never is.
    for (std::size_t i = 0; i < p.size(); ++i) jump[i] = std::max(jump[i], 0.0);
    // at_jump is the log-likelihood at the clamped jump itself, and x3 is one EM step beyond it.
    const double at_jump = state.step(jump, x3);
    ++e_steps;
    x = std::isfinite(at_jump) && at_jump >= at_x1 ? x3 : x2;
  }
  state.unflatten(x, p, theta);
  double log_likelihood = 0.0;
  for (std::size_t s = 0; s < cores.size(); ++s) {
    std::vector<double> q;
    if (cores[s].moi() != MoiKnowledge::kKnown) q = clones[s].at(theta[s]).q;
    // The returned value is each site's log-likelihood evaluated afresh at the written-back p and
    // theta, then summed.
    log_likelihood += cores[s].evaluate(p, q, false).log_likelihood;
  }
  return log_likelihood;
}

SiteComparison compare_loci_sites(const std::vector<LociObservations>& sites, int max_clones,
                                  MoiKnowledge moi, CloneDistributionKind kind,
                                  const CloneParameters& theta_start, RandomSource& random,
                                  const LociEmOptions& options) {
  assert(sites.size() >= 2);
  const int loci = sites.front().loci;
  const std::size_t haplotypes = static_cast<std::size_t>(loci_haplotype_count(loci));
  SiteComparison result;
  std::vector<LociLikelihood> cores;
  std::vector<LociCloneDistribution> clones;
  // supported marks haplotypes any site supports, pooled sums each site's fitted frequencies
  // weighted by its host count, and own sums the sites' separate maximum log-likelihoods.
  std::vector<char> supported(haplotypes, 0);
  std::vector<double> support(haplotypes, 0.0);
  std::vector<double> pooled(haplotypes, 0.0);
  double hosts = 0.0;
  double own = 0.0;
  for (const LociObservations& site : sites) {
    assert(site.loci == loci && !site.samples.empty());
    cores.emplace_back(loci, max_clones, moi, group_loci_classes(site));
    clones.emplace_back(kind, max_clones);
    result.sites.push_back(
        estimate_loci_maximum(cores.back(), clones.back(), theta_start, 0, random, options));
    const LociFit& fit = result.sites.back().fit;
    own += fit.log_likelihood;
    const double n = static_cast<double>(site.samples.size());
    hosts += n;
    // E.g. 10 hosts at 0.2 and 30 hosts at 0.6 pool to 2 + 18 = 20, which over 40 hosts starts the
    // shared frequency at 0.5.
    for (std::size_t h = 0; h < haplotypes; ++h) pooled[h] += n * fit.point.p[h];
    const std::vector<char> here = supported_haplotypes(loci, cores.back().classes());
    for (std::size_t h = 0; h < haplotypes; ++h) supported[h] = supported[h] || here[h];
    result.shared_theta.push_back(fit.point.theta);
  }
  // supported counts the union over sites; each supported haplotype takes an equal share, e.g.
  // 0.25 each for 4.
  for (std::size_t h = 0; h < haplotypes; ++h) result.supported += supported[h] ? 1 : 0;
  for (std::size_t h = 0; h < haplotypes; ++h)
    if (supported[h]) support[h] = 1.0 / result.supported;
  result.shared_p.resize(haplotypes);
  // The small support share lifts a supported haplotype that pooled to 0 off 0, which matters
  // because the EM never moves a frequency at 0.
  for (std::size_t h = 0; h < haplotypes; ++h)
    result.shared_p[h] =
        (1 - kSharedSupportShare) * pooled[h] / hosts + kSharedSupportShare * support[h];
  result.shared_log_likelihood =
      shared_frequency_em(cores, clones, result.shared_p, result.shared_theta, options,
                          result.shared_e_steps, result.shared_converged);
  // The shared fit lies inside the separate ones: a rise below 0 is the
  // two searches' rounding and stopping.
  result.lr_statistic = std::max(0.0, 2 * (own - result.shared_log_likelihood));
  // E.g. 3 sites and 5 supported haplotypes give 2 x 4 = 8 degrees of freedom; no supported
  // haplotype gives 0, not a negative count.
  result.degrees_of_freedom =
      static_cast<int>(sites.size() - 1) * std::max(0, result.supported - 1);
  result.p_value = chi_square_upper_tail(result.lr_statistic, result.degrees_of_freedom);
  return result;
}

}  // namespace qdl
