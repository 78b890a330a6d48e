// The comparison section of the report: the three fits, side by side, then
// the test and the verdict.
#include "analysis/distribution_comparison_report.h"

#include "core/distribution_names.h"

namespace qdl {
namespace {

// The line of parameters leaves out NB_disp when distribution_type is 2 and prints it for the
// other two types.
void write_fit(const FittedDistribution& fit, OutputSink& out) {
  out.write("%s: maximum log likelihood=%f, free parameters=%d, AIC=%f\n",
            distribution_names(fit.distribution_type).report, fit.max_LnL, fit.free_parameters,
            fit.AIC);
  if (fit.distribution_type == 2) {
    out.write("  NB_mean=%f, mean number of clones per infection=%f\n", fit.NB_mean,
              fit.conditional_mean);
  } else {
    out.write("  NB_mean=%f, NB_disp=%f, mean number of clones per infection=%f\n", fit.NB_mean,
              fit.NB_disp, fit.conditional_mean);
  }
  out.write("  AIC above the smallest=%f, Akaike weight=%f\n", fit.delta_AIC, fit.akaike_weight);
}

// The columns follow the order of c.fits, f[0] to f[2], which matches the order named in the
// heading line. Each haplotype in kHaplotypes gets one line.
void write_side_by_side(const AnalysisState& state, const DistributionComparison& c,
                        OutputSink& out) {
  const auto& f = c.fits;
  out.write(
      "\nhaplotype frequencies under the Poisson, the negative binomial with dispersal 20 and "
      "the negative binomial\n");
  for (const Haplotype& h : kHaplotypes)
    out.write("freq[%d][%d][%d] %f %f %f\n", h.i, h.j, h.k, f[0].freq[h.i][h.j][h.k],
              f[1].freq[h.i][h.j][h.k], f[2].freq[h.i][h.j][h.k]);
  out.write("\nfitted share of infections with each number of clones, in the same order\n");
  // Clone counts run from 1 to max_clones inclusive, so clone_freq is indexed by the count itself.
  // For example, max_clones 20 gives 20 lines, and index 0 is never printed.
  for (int j = 1; j <= state.params.max_clones; ++j)
    out.write("clones %d %f %f %f\n", j, f[0].clone_freq[j], f[1].clone_freq[j],
              f[2].clone_freq[j]);
}

// Every fit gets haplotype and NB_mean limits, but NB_disp limits are written only for
// distribution_type 0.
void write_limits(const FittedDistribution& fit, OutputSink& out) {
  out.write("\nlimits under the %s\n", distribution_names(fit.distribution_type).report);
  for (const Haplotype& h : kHaplotypes) {
    const LimitTriple& ci = fit.haplotype_CI[h.i][h.j][h.k];
    out.write("allele[%d][%d][%d] %f CI %f to %f\n", h.i, h.j, h.k, ci[kBest], ci[kLower],
              ci[kUpper]);
  }
  out.write("NB_mean %f CI %f to %f\n", fit.NB_mean_CI[kBest], fit.NB_mean_CI[kLower],
            fit.NB_mean_CI[kUpper]);
  if (fit.distribution_type == 0)
    out.write("NB_disp %f CI %f to %f\n", fit.NB_disp_CI[kBest], fit.NB_disp_CI[kLower],
              fit.NB_disp_CI[kUpper]);
}

}  // namespace

// The section is written in a fixed order: each fit's summary, the side-by-side tables, the
// likelihood-ratio test, the verdict, and then the limits of the other fits.
void write_distribution_comparison(const AnalysisState& state, const DistributionComparison& c,
                                   OutputSink& out) {
  out.write("\n\n*************************************************************************\n");
  out.write("Comparison of the distributions of clones per infection\n\n");
  for (const FittedDistribution& fit : c.fits) write_fit(fit, out);
  write_side_by_side(state, c, out);

  out.write(
      "\nlikelihood-ratio test of the negative binomial against the Poisson: statistic=%f, "
      "p-value=%f\n",
      c.LR_statistic, c.LR_p_value);
  out.write(
      "reference distribution: an equal mixture of chi-square with 0 and with 1 degree of "
      "freedom, since the Poisson is the limit of the negative binomial at the boundary where "
      "the dispersal grows without end\n");

  // c.supported is an index into c.fits, so best is the fit the verdict names.
  const FittedDistribution& best = c.fits[c.supported];
  // The gap in AIC from the best fit to the next best, written as how far the runner-up lies above
  // it.
  const double runner_up = next_best_delta_AIC(c);
  out.write(
      "the data support the %s %s: it has the smallest AIC, and the next best lies %f above "
      "it\n",
      distribution_names(best.distribution_type).report, support_strength_names(c.strength).report,
      runner_up);

  // The limits written earlier in the report belong to the distribution_type of the parameter
  // file. The loop below adds only the other fits that carry limits, so that fit's limits are
  // never written twice.
  out.write("the confidence limits above are those of distribution_type %d of QDLparameters.txt\n",
            state.params.distribution_type);
  for (const FittedDistribution& fit : c.fits)
    if (fit.has_limits && fit.distribution_type != state.params.distribution_type)
      write_limits(fit, out);
}

}  // namespace qdl
