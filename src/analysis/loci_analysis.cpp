// The analysis of a folder holding QDLloci.tsv.
#include "analysis/loci_analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "analysis/loci_combinations.h"
#include "analysis/loci_lost_clones_check.h"
#include "analysis/loci_report.h"
#include "analysis/loci_self_checks.h"
#include "core/distribution_names.h"
#include "core/fatal_stop.h"
#include "core/interruption.h"
#include "data/data_mode.h"
#include "data/loci_data_file.h"
#include "data/parameter_file.h"
#include "estimate/loci_conditional_mean.h"
#include "estimate/loci_em.h"
#include "estimate/loci_limits.h"
#include "model/loci_clone_distribution.h"
#include "model/loci_likelihood.h"

namespace qdl {
namespace {

// distribution_type as the three-codon analysis reads it (the order of
// kDistributionNames): 0 negative binomial, 1 the same with dispersal 20,
// 2 Poisson.
constexpr int kFixedDispersalType = 1;
// clone_kind maps only this value to the Poisson; any other distribution_type, 1 included, gives
// the negative binomial.
constexpr int kPoissonType = 2;

// How closely each limit is found, at the least.
constexpr double kLociLimitTolerance = 1e-7;

// A setting the analysis of loci does not yet do: refused before anything
// is fitted, rather than answered as if it were not set.
void refuse_unbuilt(const AnalysisParameters& p, OutputSink& out) {
  // Writes what the setting is, names the data file and the parameter-file line to change with its
  // replacement value, then stops the run; `line` is supplied by each caller.
  const auto refuse = [&out](const char* what, int line, const char* instead) {
    out.write(
        "ERROR in QDLparameters.txt: %s, which the analysis of %s does not do yet; write %s on "
        "line %d to analyse it\n",
        what, kLociDataFile, instead, line);
    fatal_stop(out);
  };
  // Checked here because moi_knowledge tests only for 'y' and kMoiPartlyKnown, so any other
  // character would otherwise be read silently as MOI unknown.
  if (p.clonality_known != 'y' && p.clonality_known != 'n' &&
      p.clonality_known != kMoiPartlyKnown) {
    out.write("ERROR in QDLparameters.txt: clonality_known is %c but must be y, n or p\n",
              p.clonality_known);
    fatal_stop(out);
  }
  // Refused only when the clone distribution is fitted; when it is not, distribution_type 1 passes
  // through unused.
  if (clone_distribution_fitted(p) && p.distribution_type == kFixedDispersalType)
    refuse("distribution_type is 1 (the negative binomial with dispersal 20)", 8,
           "0 (negative binomial) or 2 (Poisson)");
}

// ln of the multinomial coefficient N!/(n1!·n2!·…) through lgamma(n+1) = ln n!, with N the summed
// counts. For counts 2 and 1 it is ln 3! − ln 2! − ln 1! = ln 3 ≈ 1.0986; with no classes it is
// lgamma(1) = 0.
double ln_multinomial_coefficient(const std::vector<LociClass>& classes) {
  double samples = 0.0;
  double sum = 0.0;
  for (const LociClass& c : classes) {
    samples += c.count;
    sum += std::lgamma(c.count + 1.0);
  }
  return std::lgamma(samples + 1.0) - sum;
}

// The default branch covers CombinationSource::defaults, the only other value.
std::string source_text(CombinationSource source) {
  switch (source) {
    case CombinationSource::options:
      return "from --marker";
    case CombinationSource::file:
      return std::string("from ") + kCombinationsFile;
    default:
      return "by default (every single mutation, the all-mutant haplotype and the wildtype)";
  }
}

// Writes a warning to the report and keeps it for the results files.
void write_loci_warning(const std::string& text, LociRunResults& results, OutputSink& out) {
  {
    // The inner block ends the WarningLines object's lifetime as soon as this one warning has been
    // written.
    WarningLines warning(out, WarningKind::likelihood);
    out.write("\nWARNING %s\n", text.c_str());
  }
  results.warnings.push_back("WARNING " + text);
}

// The limits' work: each combination whose set is a single mutation's
// takes that mutation's interval rather than searching it again.
LociLimits all_limits(LociLikelihood& core, LociCloneDistribution& clones, const LociFit& maximum,
                      const std::vector<LociCombination>& combinations,
                      const LociLimitOptions& options) {
  const int loci = core.loci();
  std::vector<int> mutation_of(combinations.size(), -1);
  std::vector<std::string> searched;
  std::vector<std::size_t> searched_at(combinations.size(), 0);
  // A combination whose members match a single mutation's members records that locus and is not
  // searched. Every other combination is appended to `searched`, and its index there is kept. For
  // combinations A, B, C where only B matches a mutation: searched = {A, C} and searched_at = {0,
  // –, 1}.
  for (std::size_t i = 0; i < combinations.size(); ++i) {
    const std::vector<char> members = pattern_members(loci, combinations[i].pattern);
    for (int l = 0; l < loci; ++l)
      if (members == mutation_members(loci, l)) mutation_of[i] = l;
    if (mutation_of[i] >= 0) continue;
    searched_at[i] = searched.size();
    searched.push_back(combinations[i].pattern);
  }
  // Only the unmatched patterns are searched; the single mutations' intervals come back in
  // limits.mutations, indexed by locus.
  LociLimits limits = loci_limits(core, clones, maximum, searched, options);
  // Rebuilds limits.combinations in the callers' order, so index i lines up with combinations[i]
  // and with the carriers built for it.
  std::vector<LociInterval> ordered;
  for (std::size_t i = 0; i < combinations.size(); ++i)
    ordered.push_back(mutation_of[i] >= 0
                          ? limits.mutations[static_cast<std::size_t>(mutation_of[i])]
                          : limits.combinations[searched_at[i]]);
  limits.combinations = std::move(ordered);
  return limits;
}

}  // namespace

// Every value other than 'y' and kMoiPartlyKnown, 'n' included, reads as unknown.
MoiKnowledge moi_knowledge(char clonality_known) {
  if (clonality_known == 'y') return MoiKnowledge::kKnown;
  if (clonality_known == kMoiPartlyKnown) return MoiKnowledge::kPartlyKnown;
  return MoiKnowledge::kUnknown;
}

CloneDistributionKind clone_kind(int distribution_type) {
  return distribution_type == kPoissonType ? CloneDistributionKind::kPoisson
                                           : CloneDistributionKind::kNegativeBinomial;
}

// The clone distribution is marked fitted whenever MOI is not known for every sample, that is for
// unknown and partly known MOI.
LociCloneModel loci_clone_model(const AnalysisParameters& p) {
  return LociCloneModel{moi_knowledge(p.clonality_known) != MoiKnowledge::kKnown,
                        clone_kind(p.distribution_type), p.max_clones,
                        distribution_names(p.distribution_type).report};
}

// `seconds` and the limits are left as default-constructed here; only analyse_loci_replicate fills
// them.
LociReplicateResult loci_replicate_from(const LociReplicateRequest& request,
                                        LociEstimate estimate) {
  LociReplicateResult replicate;
  replicate.samples = request.samples;
  replicate.estimate = std::move(estimate);
  replicate.ln_multinomial_coeff = ln_multinomial_coefficient(request.classes);
  replicate.supported = supported_haplotypes(request.loci, request.classes);
  replicate.support = haplotype_support(request.loci, request.classes);
  for (const LociCombination& c : request.combinations)
    replicate.carriers.push_back(combination_carriers(request.loci, request.classes, c.pattern));
  return replicate;
}

LociReplicateResult analyse_loci_replicate(const LociReplicateRequest& request,
                                           RandomSource& random, OutputSink& out) {
  const AnalysisParameters& p = request.parameters;
  const std::vector<LociClass>& classes = request.classes;
  const int loci = request.loci;
  // Timed from before the likelihood is built, so `seconds` covers both the maximum and the
  // limits; on the early return without limits it is never set.
  const auto started = std::chrono::steady_clock::now();
  LociLikelihood core(loci, p.max_clones, moi_knowledge(p.clonality_known), classes);
  LociCloneDistribution clones(clone_kind(p.distribution_type), p.max_clones);
  out.write("\nsearching for the maximum from the data's support and %d random starts\n",
            kLociRandomStarts);
  LociReplicateResult replicate = loci_replicate_from(
      request, estimate_loci_maximum(core, clones, kLociThetaStart, kLociRandomStarts, random,
                                     LociEmOptions{}));
  stop_if_interrupted();
  // Without limits, the convergence check's replicates end here.
  if (!request.limits) return replicate;

  out.write("searching for the 95%% limits\n");
  LociLimitOptions options;
  options.threads = request.threads;
  // The report prints limits to six decimals: found to 1e-7, or finer when
  // CI_precision asks.
  options.tolerance = std::min(kLociLimitTolerance, 0.1 * std::pow(10.0, -p.CI_precision));
  replicate.limits =
      all_limits(core, clones, replicate.estimate.fit, request.combinations, options);
  // The conditional mean's limits exist only when a clone distribution is fitted.
  if (clone_distribution_fitted(p))
    replicate.conditional_mean =
        conditional_mean_limits(core, clones, replicate.estimate.fit, options);
  replicate.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return replicate;
}

// Haplotypes are indexed by their bitmask from 0 to `all`. `pure` marks the loci called neither
// mixed nor missing, and a haplotype is consistent when it agrees with the class's mutant calls on
// those bits. With all = 3, a class with mixed_mask 1 and mutant_mask 2 has pure = 2, so h = 2 and
// h = 3 both gain its count.
std::vector<LociHaplotypeSupport> haplotype_support(int loci,
                                                    const std::vector<LociClass>& classes) {
  const int haplotypes = loci_haplotype_count(loci);
  const unsigned all = static_cast<unsigned>(haplotypes - 1);
  std::vector<LociHaplotypeSupport> support(static_cast<std::size_t>(haplotypes));
  for (const LociClass& c : classes) {
    const unsigned pure = all & ~(c.mixed_mask | c.missing_mask);
    for (unsigned h = 0; h <= all; ++h)
      if ((h & pure) == (c.mutant_mask & pure)) support[h].consistent += c.count;
    // Only a class pure at every locus names one haplotype, its mutant_mask, as surely held.
    if (pure == all) support[c.mutant_mask].unambiguous += c.count;
  }
  return support;
}

// Locus l takes bit 1 << (loci−1−l), so the pattern's first character is the highest bit. With 3
// loci, "1*0" gives fixed = 0b101 and mutant = 0b100. Any character other than '*' or '1' is
// counted as wildtype.
LociCarriers combination_carriers(int loci, const std::vector<LociClass>& classes,
                                  const std::string& pattern) {
  unsigned fixed = 0;
  unsigned mutant = 0;
  for (int l = 0; l < loci; ++l) {
    const unsigned bit = 1u << (loci - 1 - l);
    const char at = pattern[static_cast<std::size_t>(l)];
    if (at == '*') continue;
    fixed |= bit;
    if (at == '1') mutant |= bit;
  }
  LociCarriers carriers;
  for (const LociClass& c : classes) {
    // A class missing at any fixed locus is left out of all three counts.
    if ((c.missing_mask & fixed) != 0) continue;
    carriers.tested += c.count;
    const unsigned pure = fixed & ~c.mixed_mask;
    // A pure call at a fixed locus that disagrees with the pattern rules the class out.
    if (((c.mutant_mask ^ mutant) & pure) != 0) continue;
    carriers.possible += c.count;
    const unsigned mixed = c.mixed_mask & fixed;
    // This is true when at most one bit of `mixed` is set. For 0b100, 0b100 & 0b011 = 0, so the
    // class counts as definite; for 0b101, the result is 0b100, so it does not.
    if ((mixed & (mixed - 1)) == 0) carriers.definite += c.count;
  }
  return carriers;
}

// Also true when there are no classes at all.
bool every_call_mixed(int loci, const std::vector<LociClass>& classes) {
  const unsigned all = static_cast<unsigned>(loci_haplotype_count(loci) - 1);
  for (const LociClass& c : classes)
    if ((all & ~(c.mixed_mask | c.missing_mask)) != 0) return false;
  return true;
}

void run_loci_analysis(const LociAnalysisRequest& request, RandomSource& random,
                       LociRunResults& results, OutputSink& out) {
  // The values as read are kept before validation, so `results` holds both the parameters read and
  // those in force.
  const AnalysisParameters read =
      read_parameter_file(request.directory, out, ParameterLine1::loci_word);
  results.parameters_read = read;
  // The checks of the parameter file that every analysis makes, with their
  // messages.
  const AnalysisParameters p = validate_parameters(read, out);
  // The unbuilt settings are refused after validation, so validation's own messages come first.
  refuse_unbuilt(p, out);
  results.parameters_in_force = p;

  const LociReadSettings settings{p.max_clones, p.clonality_known, {}};
  LociDataFile data = read_loci_data_file(request.directory, settings, out);
  results.loci = data.loci;
  results.records = data.records;
  const int loci = data.observations.loci;
  write_loci_records(data.loci, data.records, out);
  // Checked before the empty-sample check, using the locus count from the file.
  refuse_lost_clones_beyond_reach(p, loci, out);
  if (data.observations.samples.empty()) {
    out.write("no record of %s was kept, so there is nothing to analyse\n", kLociDataFile);
    fatal_stop(out);
  }
  const std::vector<LociClass> classes = group_loci_classes(data.observations);
  // Passes true unless clonality_known is 'n'.
  write_loci_classes(loci, classes, p.clonality_known != 'n', out);

  const ChosenCombinations chosen =
      choose_combinations(request.directory, request.markers, data.loci, out);
  results.combinations = chosen.combinations;
  std::vector<LociCarriers> carriers;
  for (const LociCombination& c : chosen.combinations)
    carriers.push_back(combination_carriers(loci, classes, c.pattern));
  write_loci_carriers(chosen.combinations, carriers, source_text(chosen.source), out);
  stop_if_interrupted();

  // The accuracy check skips this stop and goes on to its own replicates.
  if (p.check_programme_accuracy != 'y' && every_call_mixed(loci, classes)) {
    write_loci_warning(
        "every sample is mixed (or missing) at every locus: the data do not identify the "
        "haplotype frequencies, so there are no estimates",
        results, out);
    out.write("\nthe analysis of %s ends here without estimates\n", kLociDataFile);
    return;
  }

  const MoiKnowledge moi = moi_knowledge(p.clonality_known);
  const LociCloneModel model = loci_clone_model(p);
  // Only a warning: the fit still runs.
  if (model.fitted && loci == 1 && moi == MoiKnowledge::kUnknown &&
      model.kind == CloneDistributionKind::kNegativeBinomial)
    write_loci_warning(
        "with one locus and no MOI measured, the negative binomial's mean, its dispersal and "
        "the frequency are not identified together (three parameters, two free class "
        "probabilities): the limits below follow a flat profile; distribution_type 2 (Poisson) "
        "identifies them",
        results, out);

  // Limits are asked for in every run except the convergence check.
  const LociReplicateRequest replicate_request{p,
                                               loci,
                                               classes,
                                               static_cast<int>(data.observations.samples.size()),
                                               chosen.combinations,
                                               request.threads,
                                               p.check_hillclimb != 'y'};
  // When both checks are set, the convergence check runs and the accuracy check is skipped. Each
  // check replaces the single estimate and returns without writing it.
  if (p.check_hillclimb == 'y') {
    run_loci_convergence_check(replicate_request, random, results, out);
    return;
  }
  if (p.check_programme_accuracy == 'y') {
    run_loci_accuracy_check(replicate_request, request.directory, random, results, out);
    return;
  }
  results.replicates.push_back(analyse_loci_replicate(replicate_request, random, out));
  write_loci_estimates(results, results.replicates.back(), model, out);
}

}  // namespace qdl
