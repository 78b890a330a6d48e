// The report lines of a replicate.
#include "analysis/replicate_report.h"

#include "data/observation_table.h"
#include "model/clone_distribution.h"

namespace qdl {
namespace {

void write_records_and_maximum(const Settings& settings, const AnalysisState& state,
                               OutputSink& out) {
  // In an accuracy check the record count is the simulated data set size; in the other modes it is
  // the count of kept field records.
  if (settings.mode.kind == RunMode::Kind::accuracy_check) {
    out.write("total no. of records in simulated dataset=%d\n", settings.required_dataset_size);
  } else {
    out.write("\ntotal no. of records in field data set=%d\n", state.tables.n_field_records);
  }
  out.write("maximum log likelihood=%20.19f\n", state.tables.best_LnL);
}

void write_estimates(const AnalysisState& state, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  // ln_multinomial_coeff is set by report_estimate before this runs, so the two maxima printed
  // here are consistent.
  out.write("This contains a constant, the multinomial coefficient, whose log value is %f\n",
            t.ln_multinomial_coeff);
  out.write("so maximum log likelihood excluding multinomial coefficient=%20.19f\n\n",
            t.best_LnL - t.ln_multinomial_coeff);
  // One line is written for each entry of kHaplotypes, indexed by its three digits i, j and k.
  for (const Haplotype& h : kHaplotypes)
    out.write("best estimate of freq[%d][%d][%d]=%f\n", h.i, h.j, h.k, entry(t.freq, h));
}

void write_clone_distribution_estimate(const Settings& settings, const AnalysisState& state,
                                       OutputSink& out) {
  const ReplicateTables& t = state.tables;
  // NB_mean_CI holds the fitted mean for a Poisson too; the dispersal line is written only for a
  // negative binomial.
  out.write("best estimate of Poisson or NB_mean=%12.10f\n", t.NB_mean_CI[kBest]);
  if (settings.clone_model == CloneModel::negative_binomial)
    out.write("best estimate of NB_disp=%f\n", t.NB_disp_CI[kBest]);
}

void write_fitted_clone_distribution(const Settings& settings, const AnalysisState& state,
                                     OutputSink& out) {
  const ReplicateTables& t = state.tables;
  out.write("best estimate of conditional Poisson or NB_mean=%f\n", t.conditional_mean_CI[kBest]);
  // Multiplicities run from 1 to max_clones, mapped into fitted_clone_freq by index_of.
  for (int j = 1; j <= settings.max_clones; ++j)
    out.write("frequency of clonal multiplicity %d if %20.19f\n", j,
              t.fitted_clone_freq[index_of(j)]);
}

}  // namespace

// The order matters: the coefficient is stored before write_estimates reads it, and the clone
// distribution is fitted before its frequencies are written; when no clone distribution is fitted,
// the report ends after the estimates.
void report_estimate(const Settings& settings, AnalysisState& state, OutputSink& out) {
  write_records_and_maximum(settings, state, out);
  state.tables.ln_multinomial_coeff = ln_multinomial_coefficient(state, out);
  write_estimates(state, out);
  if (!settings.fits_clone_distribution()) return;
  write_clone_distribution_estimate(settings, state, out);
  fit_clone_distribution_at_estimate(state, out);
  write_fitted_clone_distribution(settings, state, out);
}

void report_limits(const Settings& settings, AnalysisState& state, OutputSink& out) {
  const ReplicateTables& t = state.tables;
  out.write("\n\nBest estimates with 95 percent CI for allele frequencies are as follows\n");
  for (const Haplotype& h : kHaplotypes) {
    // Each LimitTriple holds the best estimate and its lower and upper 95% limits, read by kBest,
    // kLower and kUpper.
    const LimitTriple& ci = entry(t.haplotype_CI, h);
    out.write("allele[%d][%d][%d] %f CI %f to %f\n", h.i, h.j, h.k, ci[kBest], ci[kLower],
              ci[kUpper]);
  }
  if (!settings.fits_clone_distribution()) return;
  out.write("best estimate of NB or Poisson mean is %f with CI %f to %f\n", t.NB_mean_CI[kBest],
            t.NB_mean_CI[kLower], t.NB_mean_CI[kUpper]);
  if (settings.clone_model == CloneModel::negative_binomial) {
    out.write("best estimate of NB dispersal parameter is %f with CI %f to %f\n",
              t.NB_disp_CI[kBest], t.NB_disp_CI[kLower], t.NB_disp_CI[kUpper]);
    // Clone frequencies at the limits are reported only for a negative binomial; for a Poisson,
    // the line that follows says there are no dispersal limits.
    report_clone_freq_at_CI(state, out);
  } else {
    out.write("fitted distribution is Poisson so there are no CI for dispersal parameter\n");
  }
}

}  // namespace qdl
