// The convergence and accuracy checks over L loci.
#include "analysis/loci_self_checks.h"

#include <algorithm>
#include <cmath>

#include "analysis/loci_report.h"
#include "analysis/loci_truth_file.h"
#include "core/fatal_stop.h"
#include "core/interruption.h"
#include "data/loci_data_file.h"
#include "data/loci_haplotype_label.h"
#include "estimate/loci_em.h"
#include "results/loci_result_values.h"
#include "simulate/loci_simulation.h"
#include "simulate/simulate_data.h"

namespace qdl {
namespace {

// A point uniform on the simplex of the supported haplotypes: exponential
// draws, normalised; (k + 0.5) / 32768 keeps every draw positive.
std::vector<double> random_supported_start(const std::vector<char>& supported,
                                           RandomSource& random) {
  // Normalised independent exponential draws are uniform on the simplex. Unsupported haplotypes
  // stay exactly 0. For a draw k, 0 gives u = 0.5/32768, so -log u is about 11.09, and 32767 gives
  // about 1.5e-5.
  std::vector<double> p(supported.size(), 0.0);
  double total = 0.0;
  for (std::size_t h = 0; h < p.size(); ++h) {
    if (!supported[h]) continue;
    const double u = (random.next_int15() + 0.5) / 32768.0;
    total += p[h] = -std::log(u);
  }
  for (double& f : p) f /= total;
  return p;
}

// EM from `start`, finished by Newton when a fitted negative binomial's
// dispersal sits at its cap, and certified.
LociEstimate maximum_from(LociLikelihood& core, LociCloneDistribution& clones,
                          const LociPoint& start) {
  LociEstimate estimate;
  estimate.fit = loci_em(core, clones, start, LociEmOptions{});
  // A negative binomial dispersal within a relative 1e-9 of kDispersalCap counts as at the cap,
  // where EM alone stalls, so Newton finishes the search.
  if (fits_clone_distribution(core, clones) &&
      clones.kind() == CloneDistributionKind::kNegativeBinomial &&
      estimate.fit.point.theta.dispersal >= kDispersalCap * (1 - 1e-9))
    newton_finish(core, clones, estimate.fit);
  // One start gives one recorded log likelihood. It is recorded after any Newton finish, and the
  // certificate is taken from the finished fit.
  estimate.start_log_likelihoods.push_back(estimate.fit.log_likelihood);
  estimate.certificate = certify_maximum(core, clones, estimate.fit);
  return estimate;
}

void widen(double value, double& lowest, double& highest, bool first) {
  // The first value sets both bounds whatever they held. Later values only widen them.
  if (first || value < lowest) lowest = value;
  if (first || value > highest) highest = value;
}

void record_loci_convergence(LociConvergenceCheck& check, const LociFit& fit) {
  // The first replicate is recognised by the count still being 0. The count therefore has to be
  // incremented only after every field is widened.
  const bool first = check.replicates == 0;
  if (first) {
    // The per-haplotype bounds are sized from the first fit, so every later fit must have as many
    // haplotypes.
    check.lowest_estimate.assign(fit.point.p.size(), 0.0);
    check.highest_estimate.assign(fit.point.p.size(), 0.0);
  }
  widen(fit.log_likelihood, check.lowest_log_likelihood, check.largest_log_likelihood, first);
  for (std::size_t h = 0; h < fit.point.p.size(); ++h)
    widen(fit.point.p[h], check.lowest_estimate[h], check.highest_estimate[h], first);
  widen(fit.point.theta.mean, check.lowest_clones.mean, check.highest_clones.mean, first);
  widen(fit.point.theta.dispersal, check.lowest_clones.dispersal, check.highest_clones.dispersal,
        first);
  ++check.replicates;
}

void write_loci_convergence_summary(const LociRunResults& results,
                                    const LociConvergenceCheck& check,
                                    const std::vector<char>& supported, const LociCloneModel& model,
                                    OutputSink& out) {
  const int loci = static_cast<int>(results.loci.size());
  out.write("\nthe convergence check searched the maximum %d times from random starts\n",
            check.replicates);
  out.write("largest maximum log likelihood %f, lowest %f\n", check.largest_log_likelihood,
            check.lowest_log_likelihood);
  out.write("lowest and highest estimate of each supported haplotype:\n");
  int unsupported = 0;
  // Unsupported haplotypes are counted rather than listed. They start at 0 and are reported as 0
  // in every search.
  for (std::size_t h = 0; h < supported.size(); ++h) {
    if (!supported[h]) {
      ++unsupported;
      continue;
    }
    const int index = static_cast<int>(h);
    out.write("  %s  %s  lowest %f highest %f\n", loci_haplotype_digits(loci, index).c_str(),
              loci_haplotype_label(results.loci, index).c_str(), check.lowest_estimate[h],
              check.highest_estimate[h]);
  }
  if (unsupported > 0)
    out.write("%d unsupported haplotype%s 0 in every search\n", unsupported,
              unsupported == 1 ? " is" : "s are");
  // Clone bounds are written only when the distribution is fitted, and the dispersal only for the
  // negative binomial.
  if (!model.fitted) return;
  out.write("clone distribution's mean: lowest %f highest %f\n", check.lowest_clones.mean,
            check.highest_clones.mean);
  if (model.kind == CloneDistributionKind::kNegativeBinomial)
    out.write("clone distribution's dispersal: lowest %f highest %f\n",
              check.lowest_clones.dispersal, check.highest_clones.dispersal);
}

// The share of simulated samples whose MOI is measured.
double measured_share(const AnalysisParameters& p) {
  // 'y' means every simulated sample is measured and the partly-known code uses the given share.
  // Any other value measures none.
  if (p.clonality_known == 'y') return 1.0;
  if (p.clonality_known == kMoiPartlyKnown) return p.measured_moi_share;
  return 0.0;
}

const char* kind_name(CloneDistributionKind kind) {
  // Any kind other than Poisson is named negative binomial.
  return kind == CloneDistributionKind::kPoisson ? "Poisson" : "negative binomial";
}

// What the simulated data sets are drawn from, and how the report and the
// results name it.
struct AccuracyTruth {
  LociSimulationSettings simulation;
  LociAccuracyCheck check;
};

AccuracyTruth accuracy_truth(const LociReplicateRequest& field, const std::string& directory,
                             RandomSource& random, OutputSink& out) {
  const AnalysisParameters& p = field.parameters;
  AccuracyTruth truth;
  LociSimulationSettings& s = truth.simulation;
  LociAccuracyCheck& check = truth.check;
  s.loci = field.loci;
  s.max_clones = p.max_clones;
  s.measured_moi_share = measured_share(p);
  // A truth file, when read, supplies the frequencies and the clone distribution. The data are
  // then not fitted at all.
  if (const std::optional<LociTruth> file = read_loci_truth_file(directory, field.loci, out)) {
    s.frequencies = file->frequencies;
    s.kind = file->kind;
    s.clones = file->clones;
    check.source = kLociTruthFile;
    check.true_clones = file->clones;
    check.negative_binomial = file->kind == CloneDistributionKind::kNegativeBinomial;
    check.clone_distribution = kind_name(file->kind);
    return truth;
  }
  // Without a truth file the truth is the maximum on the data. That needs at least one sample with
  // a call that is not mixed.
  if (every_call_mixed(field.loci, field.classes)) {
    out.write(
        "ERROR the accuracy check simulates from the estimate on %s when the folder holds no %s, "
        "but every sample is mixed (or missing) at every locus, so there is no estimate; give "
        "the truth in %s\n",
        kLociDataFile, kLociTruthFile, kLociTruthFile);
    fatal_stop(out);
  }
  out.write("\nthe folder holds no %s: the data sets are simulated from the maximum on %s\n",
            kLociTruthFile, kLociDataFile);
  // This fit draws from the same random source before any data set is simulated, so it shifts
  // every later draw.
  const LociReplicateResult estimate = analyse_loci_replicate(field, random, out);
  s.frequencies = estimate.estimate.fit.point.p;
  check.source = std::string("the maximum on ") + kLociDataFile;
  const LociCloneModel model = loci_clone_model(p);
  // When nothing is fitted, true_clones stays unset, so the truth line names the shares without a
  // mean.
  if (model.fitted) {
    s.kind = model.kind;
    s.clones = estimate.estimate.fit.point.theta;
    check.true_clones = s.clones;
    check.negative_binomial = model.kind == CloneDistributionKind::kNegativeBinomial;
    check.clone_distribution = kind_name(model.kind);
  } else {
    // Every MOI is measured, so nothing is fitted: the clones per host come
    // from the transmission intensity's shares.
    s.clone_shares = transmission_clone_shares(p.simulation_transmission_intensity);
    check.clone_distribution = std::string("the shares of simulation_transmission_intensity ") +
                               (p.simulation_transmission_intensity == 'L' ? "L" : "H");
  }
  return truth;
}

void write_loci_truth(const LociRunResults& results, const AccuracyTruth& truth, int data_sets,
                      int samples, OutputSink& out) {
  const int loci = static_cast<int>(results.loci.size());
  const LociAccuracyCheck& check = truth.check;
  out.write("\naccuracy check: %d data sets of %d simulated samples, drawn from %s\n", data_sets,
            samples, check.source.c_str());
  out.write("true haplotype frequencies (those above 0):\n");
  for (std::size_t h = 0; h < check.true_frequencies.size(); ++h) {
    // Only haplotypes with a true frequency above 0 are listed as the truth.
    if (check.true_frequencies[h] <= 0.0) continue;
    const int index = static_cast<int>(h);
    out.write("  %s  %s  %f\n", loci_haplotype_digits(loci, index).c_str(),
              loci_haplotype_label(results.loci, index).c_str(), check.true_frequencies[h]);
  }
  out.write("clones per host: %s", check.clone_distribution.c_str());
  if (check.true_clones) {
    out.write(" with mean %f", check.true_clones->mean);
    if (check.negative_binomial) out.write(" and dispersal %f", check.true_clones->dispersal);
  }
  out.write(", at most max_clones %d\n", truth.simulation.max_clones);
  const double share = truth.simulation.measured_moi_share;
  // A share of 1 or more means every sample is measured, a share of 0 or less means none, and
  // anything between is a probability.
  if (share >= 1.0)
    out.write("the MOI of every simulated sample is measured\n");
  else if (share <= 0.0)
    out.write("no simulated sample has its MOI measured\n");
  else
    out.write("each simulated sample has its MOI measured with probability %f\n", share);
}

// Whether each haplotype's limits in `r` hold its truth, written one line
// a haplotype that is true or supported; counted into `check`.
void record_loci_accuracy(const LociRunResults& results, const LociReplicateResult& r,
                          LociAccuracyCheck& check, OutputSink& out) {
  const int loci = static_cast<int>(results.loci.size());
  out.write("\nthe true frequencies against the limits of data set %d:\n", r.number);
  for (std::size_t h = 0; h < check.true_frequencies.size(); ++h) {
    const double truth = check.true_frequencies[h];
    const bool held = limits_hold(r, h, truth);
    // Every haplotype is counted, absent ones included, even when its line is not written.
    check.held[h] += held ? 1 : 0;
    // A line is written only for a haplotype that is truly present or supported in this data set.
    if (truth <= 0.0 && !r.supported[h]) continue;
    out.write("  %s  true %f  estimate %f  %s\n",
              loci_haplotype_digits(loci, static_cast<int>(h)).c_str(), truth,
              r.estimate.fit.point.p[h], held ? "held" : "not held");
  }
  ++check.replicates;
}

void write_loci_accuracy_summary(const LociRunResults& results, const LociAccuracyCheck& check,
                                 OutputSink& out) {
  const int loci = static_cast<int>(results.loci.size());
  out.write(
      "\ncoverage of the 95%% limits over %d data sets: the share of data sets whose limits hold "
      "the true frequency\n",
      check.replicates);
  for (std::size_t h = 0; h < check.true_frequencies.size(); ++h) {
    if (check.true_frequencies[h] <= 0.0) continue;
    const int index = static_cast<int>(h);
    // Coverage is the held count over the data sets. Holding in 47 of 50 data sets prints
    // 0.940000.
    out.write("  %s  %s  true %f  coverage %f\n", loci_haplotype_digits(loci, index).c_str(),
              loci_haplotype_label(results.loci, index).c_str(), check.true_frequencies[h],
              static_cast<double>(check.held[h]) / static_cast<double>(check.replicates));
  }
  int absent_held = 0;
  int absent = 0;
  // Haplotypes of true frequency 0 are summed together. Their interval count is the number of them
  // times the number of data sets, so 3 absent haplotypes over 50 data sets make 150.
  for (std::size_t h = 0; h < check.true_frequencies.size(); ++h)
    if (check.true_frequencies[h] <= 0.0) {
      ++absent;
      absent_held += check.held[h];
    }
  if (absent > 0)
    out.write("haplotypes of true frequency 0: %d, their limits held 0 in %d of %d intervals\n",
              absent, absent_held, absent * check.replicates);
  // Pooling covers only haplotypes whose truth is at least kPooledCoverageLeast. When none
  // qualifies, the line says so and returns.
  const PooledCoverage pooled = pooled_coverage(check);
  if (pooled.haplotypes == 0) {
    out.write("no haplotype has a true frequency of at least %g, so there is no pooled coverage\n",
              kPooledCoverageLeast);
    return;
  }
  out.write(
      "pooled over the %d haplotypes of true frequency at least %g: coverage %f (%d of %d "
      "intervals)\n",
      pooled.haplotypes, kPooledCoverageLeast, pooled.share, pooled.held, pooled.intervals);
}

}  // namespace

void run_loci_convergence_check(const LociReplicateRequest& field, RandomSource& random,
                                LociRunResults& results, OutputSink& out) {
  const AnalysisParameters& p = field.parameters;
  // The likelihood and the clone distribution are built once and reused by every search. Only the
  // start changes.
  LociLikelihood core(field.loci, p.max_clones, moi_knowledge(p.clonality_known), field.classes);
  LociCloneDistribution clones(clone_kind(p.distribution_type), p.max_clones);
  const std::vector<char> supported = supported_haplotypes(field.loci, field.classes);
  out.write("\nconvergence check: the maximum is searched %d times, each from a random start\n",
            p.required_reps);
  LociConvergenceCheck check;
  for (int replicate = 1; replicate <= p.required_reps; ++replicate) {
    // An interruption is checked before each search, so a stop lands between searches.
    stop_if_interrupted();
    // Each start is random over the supported haplotypes. The clone parameters always start from
    // kLociThetaStart.
    const LociPoint start{random_supported_start(supported, random), kLociThetaStart};
    LociReplicateResult r = loci_replicate_from(field, maximum_from(core, clones, start));
    r.number = replicate;
    out.write("search %d: maximum log likelihood %f after %d E-steps\n", replicate,
              r.estimate.fit.log_likelihood, r.estimate.fit.e_steps);
    record_loci_convergence(check, r.estimate.fit);
    // Each search is kept in results.replicates in order, then the bounds over all of them are
    // stored.
    results.replicates.push_back(std::move(r));
  }
  write_loci_convergence_summary(results, check, supported, loci_clone_model(p), out);
  results.convergence = check;
}

void run_loci_accuracy_check(const LociReplicateRequest& field, const std::string& directory,
                             RandomSource& random, LociRunResults& results, OutputSink& out) {
  const AnalysisParameters& p = field.parameters;
  // The truth is settled and written before any simulation. Without a truth file this fits the
  // data first.
  AccuracyTruth truth = accuracy_truth(field, directory, random, out);
  LociAccuracyCheck& check = truth.check;
  // The true frequencies come from the simulation settings, whether they were read from the file
  // or estimated.
  check.true_frequencies = truth.simulation.frequencies;
  check.held.assign(check.true_frequencies.size(), 0);
  write_loci_truth(results, truth, p.required_reps, p.required_dataset_size, out);
  const LociCloneModel model = loci_clone_model(p);
  for (int replicate = 1; replicate <= p.required_reps; ++replicate) {
    stop_if_interrupted();
    out.write("\nsimulated data set %d of %d\n", replicate, p.required_reps);
    const LociSimulation simulation =
        simulate_loci_samples(truth.simulation, p.required_dataset_size, random);
    const std::vector<LociClass> classes = group_loci_classes(simulation.observations);
    const LociReplicateRequest request{
        p, field.loci, classes, p.required_dataset_size, field.combinations, field.threads, true};
    LociReplicateResult r = analyse_loci_replicate(request, random, out);
    r.number = replicate;
    r.simulated = true;
    // The truth is copied into each result so that it can be written alongside that data set's
    // estimates.
    r.true_frequencies = check.true_frequencies;
    r.true_clones = check.true_clones;
    write_loci_estimates(results, r, model, out);
    record_loci_accuracy(results, r, check, out);
    results.replicates.push_back(std::move(r));
  }
  write_loci_accuracy_summary(results, check, out);
  results.accuracy = check;
}

}  // namespace qdl
