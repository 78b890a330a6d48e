// The report lines of a replicate.
#include "run/replicate_report.h"

#include "data/observation_table.h"
#include "model/clone_distribution.h"

namespace qdl {
namespace {

void write_fitted_clone_distribution(AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  const AnalysisParameters& p = state.params;
  // The best estimate sits in slot kBest of each limit triple. The dispersal line appears only
  // when distribution_type is 0, the negative binomial; any other type is reported as Poisson in
  // the limits report.
  out.write("best estimate of Poisson or NB_mean=%12.10f\n", t.NB_mean_CI[kBest]);
  if (p.distribution_type == 0) out.write("best estimate of NB_disp=%f\n", t.NB_disp_CI[kBest]);
  // NBdistribution is given only the state, so the best values are copied into NB_mean and NB_disp
  // first, making the recomputed clone_freq the distribution at the best estimates.
  t.NB_mean = t.NB_mean_CI[kBest];
  t.NB_disp = t.NB_disp_CI[kBest];
  NBdistribution(state, out);
  // clone_freq already sums to 1 over 1..max_clones: no division.
  double conditional_mean = 0.0;
  // Index 0 is left out, so this is the mean given at least one clone. For example, max_clones 2
  // with clone_freq[1] 0.7 and clone_freq[2] 0.3 gives 0.7 + 0.6 = 1.3.
  for (int j = 1; j <= p.max_clones; ++j) conditional_mean += j * t.clone_freq[j];
  t.conditional_mean_CI[kBest] = conditional_mean;
  for (int j = 1; j <= p.max_clones; ++j) {
    const auto slot = static_cast<std::size_t>(j);
    // fitted_clone_freq keeps its own copy, apart from clone_freq, which NBdistribution overwrites
    // on each call.
    t.fitted_clone_freq[slot] = t.clone_freq[slot];
  }
  out.write("best estimate of conditional Poisson or NB_mean=%f\n", conditional_mean);
  for (int j = 1; j <= p.max_clones; ++j)
    out.write("frequency of clonal multiplicity %d if %20.19f\n", j, t.clone_freq[j]);
}

}  // namespace

void write_estimate_report(AnalysisState& state, OutputSink& out) {
  ReplicateTables& t = state.tables;
  const AnalysisParameters& p = state.params;
  // A simulated run reports the dataset size it was asked for. A field run reports the count of
  // records kept from the data file.
  if (p.check_programme_accuracy == 'y') {
    out.write("total no. of records in simulated dataset=%d\n", p.required_dataset_size);
  } else {
    out.write("\ntotal no. of records in field data set=%d\n", t.n_field_records);
  }
  out.write("maximum log likelihood=%20.19f\n", t.best_LnL);
  // The two log-likelihood lines differ only by this coefficient. For example, best_LnL -120.5 and
  // a coefficient of 30.2 give -150.7 excluding it.
  const double coefficient = ln_multinomial_coefficient(state, out);
  t.ln_multinomial_coeff = coefficient;
  out.write("This contains a constant, the multinomial coefficient, whose log value is %f\n",
            coefficient);
  out.write("so maximum log likelihood excluding multinomial coefficient=%20.19f\n\n",
            t.best_LnL - coefficient);
  // The eight estimates print from freq[0][0][0] to freq[1][1][1], with the last index changing
  // fastest.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        out.write("best estimate of freq[%d][%d][%d]=%f\n", i, j, k, t.freq[i][j][k]);
  if (clone_distribution_fitted(p)) write_fitted_clone_distribution(state, out);
}

void write_limits_report(AnalysisState& state, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  const AnalysisParameters& p = state.params;
  out.write("\n\nBest estimates with 95 percent CI for allele frequencies are as follows\n");
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        // The line shows, in order, the kBest, kLower and kUpper slots: the estimate, then its
        // lower and upper limit.
        const LimitTriple& ci = t.haplotype_CI[i][j][k];
        out.write("allele[%d][%d][%d] %f CI %f to %f\n", i, j, k, ci[kBest], ci[kLower],
                  ci[kUpper]);
      }
  // When no clone distribution is fitted, the report ends with the eight haplotype lines.
  if (!clone_distribution_fitted(p)) return;
  out.write("best estimate of NB or Poisson mean is %f with CI %f to %f\n", t.NB_mean_CI[kBest],
            t.NB_mean_CI[kLower], t.NB_mean_CI[kUpper]);
  if (p.distribution_type == 0) {
    out.write("best estimate of NB dispersal parameter is %f with CI %f to %f\n",
              t.NB_disp_CI[kBest], t.NB_disp_CI[kLower], t.NB_disp_CI[kUpper]);
    // Only a negative binomial fit has dispersal limits, and only then is the clone distribution
    // reported at the limits.
    report_clone_freq_at_CI(state, out);
  } else {
    out.write("fitted distribution is Poisson so there are no CI for dispersal parameter\n");
  }
}

}  // namespace qdl
