// QDLresults.json over L loci, as nlohmann::ordered_json in reading order.
#include "results/loci_results_json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/distribution_names.h"
#include "data/loci_haplotype_label.h"
#include "model/loci_clone_distribution.h"
#include "results/loci_result_values.h"
#include "results/results_envelope.h"

namespace qdl {
namespace {

using Json = ResultsJson;

// The schema number that results_head writes into the document's envelope.
constexpr int kLociSchema = 2;

// An absent value becomes JSON null instead of being left out, so the key is always there.
Json optional_json(const std::optional<double>& value) {
  return value ? Json(*value) : Json();
}

// The clone distribution's parameters a simulated data set was drawn from.
Json true_clones_json(const std::optional<CloneParameters>& clones, bool negative_binomial) {
  // A replicate that was not simulated gives a single null here, not an object whose members are
  // null.
  if (!clones) return Json();
  // NB_disp is kept as a key even when the dispersal does not apply; in that case its value is
  // null.
  return Json{{"NB_mean", clones->mean},
              {"NB_disp", negative_binomial ? Json(clones->dispersal) : Json()}};
}

// All three keys are always present, each null when its value is absent, so every interval has the
// same shape.
Json interval_json(const ShownInterval& shown) {
  return Json{{"estimate", optional_json(shown.estimate)},
              {"lower", optional_json(shown.lower)},
              {"upper", optional_json(shown.upper)}};
}

// Wildtype and mutant are chars, and nlohmann::json would store a char as a number. Wrapping each
// in a one-character string writes the letter itself.
Json loci_json(const std::vector<LocusColumn>& loci) {
  Json list = Json::array();
  for (const LocusColumn& l : loci)
    list.push_back(Json{{"name", l.name},
                        {"gene", l.marker.gene},
                        {"codon", l.marker.position},
                        {"wildtype", std::string(1, l.marker.wildtype)},
                        {"mutant", std::string(1, l.marker.mutant)}});
  return list;
}

// The fate of every record read: counts by reason, and each ignored record
// by its line and sample.
Json records_json(const std::vector<LociRecord>& records) {
  // One counter per record fate, indexed by the enum's integer value. Index 0 is reported as
  // records_kept and indices 1 onward as ignored reasons, so this relies on the enum's order.
  std::vector<int> by_fate(static_cast<std::size_t>(kRecordFates), 0);
  Json ignored_records = Json::array();
  for (const LociRecord& r : records) {
    const int fate = static_cast<int>(r.fate);
    ++by_fate[static_cast<std::size_t>(fate)];
    // Kept records are counted but not listed.
    if (r.fate == RecordFate::kept) continue;
    // An empty sample is written as null.
    ignored_records.push_back(Json{{"line", r.line},
                                   {"sample", r.sample.empty() ? Json() : Json(r.sample)},
                                   {"reason", kRecordFateNames[fate]}});
  }
  Json ignored = Json::object();
  // Starts at 1 to skip the kept fate. Every ignored reason is written, even with a count of 0, so
  // the object's keys do not depend on the data.
  for (int fate = 1; fate < kRecordFates; ++fate)
    ignored[kRecordFateNames[fate]] = by_fate[static_cast<std::size_t>(fate)];
  // Each record adds to exactly one counter. So records_kept plus the ignored counts always equals
  // records_read.
  return Json{{"records_read", records.size()},
              {"records_kept", by_fate[0]},
              {"records_ignored", ignored},
              {"ignored_records", ignored_records}};
}

// One entry for every haplotype index below haplotype_count(loci), supported or not.
Json loci_haplotypes_json(const LociRunResults& results, const LociReplicateResult& r) {
  const int loci = static_cast<int>(results.loci.size());
  Json list = Json::array();
  for (std::size_t h = 0; h < haplotype_count(loci); ++h) {
    const int index = static_cast<int>(h);
    // The optional is empty when the replicate does not say whether the haplotype is supported;
    // that is written as null.
    const std::optional<bool> supported = haplotype_supported(r, h);
    Json line{{"haplotype", loci_haplotype_digits(loci, index)},
              {"label", loci_haplotype_label(results.loci, index)},
              {"supported", supported ? Json(*supported) : Json()}};
    const ShownInterval shown = shown_haplotype(r, h);
    // update merges estimate, lower and upper into the same object, beside haplotype, label and
    // supported, rather than nesting them.
    line.update(interval_json(shown));
    // There is a truth only for a simulated replicate. The size check also guards against a
    // true-frequency list shorter than the haplotypes.
    const bool truth = r.simulated && h < r.true_frequencies.size();
    line["true_frequency"] = truth ? Json(r.true_frequencies[h]) : Json();
    // Both limits belong to the interval, as in the accuracy check.
    line["inside_interval"] =
        truth && shown.lower && shown.upper
            ? Json(*shown.lower <= r.true_frequencies[h] && r.true_frequencies[h] <= *shown.upper)
            : Json();
    list.push_back(line);
  }
  return list;
}

// How many haplotypes there are, how many some sample is consistent with
// (and how many none is), and how many some sample must hold.
Json haplotype_counts_json(int loci, const LociReplicateResult& r) {
  // Counts the nonzero flags.
  int supported = 0;
  for (const char s : r.supported) supported += s != 0;
  int unambiguous = 0;
  // Counts haplotypes that have at least one sample that must hold them.
  for (const LociHaplotypeSupport& s : r.support) unambiguous += s.unambiguous > 0;
  const auto all = static_cast<int>(haplotype_count(loci));
  // Both supported and unsupported are null unless the flag vector covers every haplotype. For
  // example, with 3 loci there are 8 haplotypes; if 5 are supported, unsupported is 3.
  const bool known = r.supported.size() == haplotype_count(loci);
  return Json{{"haplotypes", all},
              {"supported", known ? Json(supported) : Json()},
              {"unsupported", known ? Json(all - supported) : Json()},
              {"seen_unambiguously",
               r.support.size() == haplotype_count(loci) ? Json(unambiguous) : Json()}};
}

Json mutations_json(const LociRunResults& results, const LociReplicateResult& r) {
  Json list = Json::array();
  for (std::size_t l = 0; l < results.loci.size(); ++l)
    list.push_back(Json{{"locus", results.loci[l].name},
                        {"frequency", interval_json(shown_interval(r.limits.mutations, l))}});
  return list;
}

// Carriers is left null for a combination whose index lies past the replicate's carrier list.
Json combinations_json(const LociRunResults& results, const LociReplicateResult& r) {
  Json list = Json::array();
  for (std::size_t c = 0; c < results.combinations.size(); ++c) {
    Json carriers;
    if (c < r.carriers.size())
      carriers = Json{{"definite", r.carriers[c].definite},
                      {"possible", r.carriers[c].possible},
                      {"tested", r.carriers[c].tested}};
    list.push_back(Json{{"name", results.combinations[c].name},
                        {"pattern", results.combinations[c].pattern},
                        {"frequency", interval_json(shown_interval(r.limits.combinations, c))},
                        {"carriers", carriers}});
  }
  return list;
}

// A clone parameter: the fitted value with the limits found.
Json clone_parameter_json(double estimate, const LociInterval& interval) {
  // The interval is wrapped as a one-element list so that shown_interval can be reused. Its
  // estimate is then replaced by the fitted parameter.
  ShownInterval shown = shown_interval({interval}, 0);
  shown.estimate = estimate;
  return interval_json(shown);
}

Json loci_clone_json(const LociReplicateResult& r, const AnalysisParameters& p) {
  const CloneParameters& theta = r.estimate.fit.point.theta;
  const std::vector<double> q = fitted_clone_distribution(p, theta);
  Json fitted = Json::array();
  // Listing starts at index 1, each index being a number of clones, so index 0 of the fitted
  // distribution is not written.
  for (std::size_t n = 1; n < q.size(); ++n)
    fitted.push_back(Json{{"clones", n}, {"frequency", q[n]}});
  Json conditional;
  // Null when the replicate has no conditional mean.
  if (r.conditional_mean) conditional = interval_json(shown_interval({*r.conditional_mean}, 0));
  return Json{{"distribution", distribution_names(p.distribution_type).key},
              {"NB_mean", clone_parameter_json(theta.mean, r.limits.clone_mean)},
              {"NB_disp", p.distribution_type == 0
                              ? clone_parameter_json(theta.dispersal, r.limits.clone_dispersal)
                              : Json()},
              {"conditional_mean", conditional},
              {"fitted", fitted}};
}

// One limit named by what it bounds and its side.
Json limit_entry(const char* of, const std::string& name, const char* side, double value) {
  return Json{{"of", of}, {"name", name}, {"side", side}, {"value", value}};
}

// The limits that sit on a bound of their parameter (a frequency at 0 or 1,
// a clone parameter at the end of its range), and those searched and not
// found.
struct LimitNotes {
  Json at_bound = Json::array();
  Json not_found = Json::array();

  // Intervals that were not searched add nothing. For each side, an unfound limit goes to
  // not_found, and a found one at or beyond low or high goes to at_bound. For example, a
  // frequency's lower limit of 0.0 is at bound, while 0.003 is not.
  void add(const char* of, const std::string& name, const LociInterval& interval, double low,
           double high) {
    if (!interval.searched) return;
    // Pairs the side names with their limits so that one loop handles both, lower first.
    const std::pair<const char*, const LociLimit*> sides[] = {{"lower", &interval.lower},
                                                              {"upper", &interval.upper}};
    for (const auto& [side, limit] : sides) {
      if (!limit->found) {
        not_found.push_back(Json{{"of", of}, {"name", name}, {"side", side}});
      } else if (limit->value <= low || limit->value >= high) {
        at_bound.push_back(limit_entry(of, name, side, limit->value));
      }
    }
  }
};

LimitNotes limit_notes(const LociRunResults& results, const LociReplicateResult& r) {
  const int loci = static_cast<int>(results.loci.size());
  LimitNotes notes;
  const LociLimits& limits = r.limits;
  // Haplotype limits are named by their digits, so only the limit list bounds this loop.
  for (std::size_t h = 0; h < limits.haplotypes.size(); ++h)
    notes.add("haplotype", loci_haplotype_digits(loci, static_cast<int>(h)), limits.haplotypes[h],
              0.0, 1.0);
  // Mutation and combination names come from results. The loop therefore stops at the shorter of
  // the two lists.
  for (std::size_t l = 0; l < limits.mutations.size() && l < results.loci.size(); ++l)
    notes.add("mutation", results.loci[l].name, limits.mutations[l], 0.0, 1.0);
  for (std::size_t c = 0; c < limits.combinations.size() && c < results.combinations.size(); ++c)
    notes.add("combination", results.combinations[c].name, limits.combinations[c], 0.0, 1.0);
  // The clone limits are always passed; add drops them when they were not searched.
  notes.add("clone_distribution", "NB_mean", limits.clone_mean, kCloneMeanLow, kCloneMeanHigh);
  notes.add("clone_distribution", "NB_disp", limits.clone_dispersal, kDispersalLow, kDispersalCap);
  return notes;
}

Json digits_list(int loci, const std::vector<int>& haplotypes) {
  Json list = Json::array();
  // Each haplotype index becomes its digit string.
  for (const int h : haplotypes) list.push_back(loci_haplotype_digits(loci, h));
  return list;
}

Json diagnostics_json(const LociRunResults& results, const LociReplicateResult& r) {
  const int loci = static_cast<int>(results.loci.size());
  Json support = Json::array();
  for (std::size_t h = 0; h < r.support.size(); ++h)
    support.push_back(Json{{"haplotype", loci_haplotype_digits(loci, static_cast<int>(h))},
                           {"consistent", r.support[h].consistent},
                           {"unambiguous", r.support[h].unambiguous}});
  // The limit notes are gathered once and supply both the at-bound and the not-found arrays.
  const LimitNotes notes = limit_notes(results, r);
  return Json{{"haplotypes", support},
              {"start_log_likelihoods", r.estimate.start_log_likelihoods},
              {"starts_agree", r.estimate.starts_agree},
              {"zeroed_haplotypes", digits_list(loci, r.estimate.certificate.zeroed)},
              {"clone_slope", r.estimate.certificate.clone_slope},
              {"smallest_information_eigenvalue", r.smallest_information_eigenvalue},
              {"weakest_haplotypes", digits_list(loci, r.weakest_haplotypes)},
              {"limits_at_bound", notes.at_bound},
              {"limits_not_found", notes.not_found}};
}

Json loci_replicate_json(const LociRunResults& results, const LociReplicateResult& r,
                         const AnalysisParameters& p) {
  // The fit's log-likelihood excludes the multinomial coefficient. For example, a fit of -120.5
  // with a coefficient of 10.2 gives max_log_likelihood -110.3.
  const double log_likelihood = r.estimate.fit.log_likelihood;
  const int loci = static_cast<int>(results.loci.size());
  return Json{
      {"replicate", r.number},
      {"simulated", r.simulated},
      {"true_clone_parameters",
       true_clones_json(r.true_clones, results.accuracy && results.accuracy->negative_binomial)},
      {"samples", r.samples},
      {"max_log_likelihood", log_likelihood + r.ln_multinomial_coeff},
      {"ln_multinomial_coefficient", r.ln_multinomial_coeff},
      {"max_log_likelihood_excluding_coefficient", log_likelihood},
      {"haplotype_counts", haplotype_counts_json(loci, r)},
      {"haplotypes", loci_haplotypes_json(results, r)},
      {"mutations", mutations_json(results, r)},
      {"combinations", combinations_json(results, r)},
      {"clone_distribution", clone_distribution_fitted(p) ? loci_clone_json(r, p) : Json()},
      {"maximum_certificate",
       {{"gap", r.estimate.certificate.gap},
        {"em_log_likelihood", r.estimate.certificate.em_log_likelihood}}},
      {"diagnostics", diagnostics_json(results, r)},
      {"e_steps", r.estimate.fit.e_steps},
      {"seconds", r.seconds}};
}

// Each haplotype's true frequency and coverage, and the coverage pooled
// over the haplotypes of true frequency at least kPooledCoverageLeast.
Json loci_accuracy_json(const LociRunResults& results, const LociAccuracyCheck& check) {
  const int loci = static_cast<int>(results.loci.size());
  Json haplotypes = Json::array();
  // The loop stops at the shorter of true_frequencies and held.
  for (std::size_t h = 0; h < check.true_frequencies.size() && h < check.held.size(); ++h)
    haplotypes.push_back(
        Json{{"haplotype", loci_haplotype_digits(loci, static_cast<int>(h))},
             {"label", loci_haplotype_label(results.loci, static_cast<int>(h))},
             {"true_frequency", check.true_frequencies[h]},
             {"held", check.held[h]},
             {"coverage", check.replicates > 0 ? Json(static_cast<double>(check.held[h]) /
                                                      static_cast<double>(check.replicates))
                                               : Json()}});
  // Pooled coverage is written as null when no intervals went into the pool.
  const PooledCoverage pooled = pooled_coverage(check);
  return Json{
      {"replicates", check.replicates},
      {"truth_from", check.source},
      {"clone_distribution", check.clone_distribution},
      {"true_clone_parameters", true_clones_json(check.true_clones, check.negative_binomial)},
      {"haplotypes", haplotypes},
      {"pooled",
       {{"least_true_frequency", kPooledCoverageLeast},
        {"haplotypes", pooled.haplotypes},
        {"held", pooled.held},
        {"intervals", pooled.intervals},
        {"coverage", pooled.intervals > 0 ? Json(pooled.share) : Json()}}}};
}

Json loci_convergence_json(const LociRunResults& results, const LociConvergenceCheck& check,
                           const AnalysisParameters& p) {
  const int loci = static_cast<int>(results.loci.size());
  Json haplotypes = Json::array();
  // The loop stops at the shorter of the lowest and highest estimate lists.
  for (std::size_t h = 0; h < check.lowest_estimate.size() && h < check.highest_estimate.size();
       ++h)
    haplotypes.push_back(Json{{"haplotype", loci_haplotype_digits(loci, static_cast<int>(h))},
                              {"label", loci_haplotype_label(results.loci, static_cast<int>(h))},
                              {"lowest", check.lowest_estimate[h]},
                              {"highest", check.highest_estimate[h]}});
  Json clones;
  // The clone spread is written only when a clone distribution was fitted. NB_disp follows the
  // same distribution_type rule as the replicate entries.
  if (clone_distribution_fitted(p)) {
    clones = Json{{"NB_mean",
                   {{"lowest", check.lowest_clones.mean}, {"highest", check.highest_clones.mean}}}};
    clones["NB_disp"] = p.distribution_type == 0 ? Json{{"lowest", check.lowest_clones.dispersal},
                                                        {"highest", check.highest_clones.dispersal}}
                                                 : Json();
  }
  return Json{{"replicates", check.replicates},
              {"largest_max_log_likelihood", check.largest_log_likelihood},
              {"lowest_max_log_likelihood", check.lowest_log_likelihood},
              {"haplotypes", haplotypes},
              {"clone_distribution", clones}};
}

}  // namespace

std::string loci_results_json(const LociRunResults& results) {
  // The stop line, when there is one, becomes the heading paragraph; a completed run has none.
  const std::vector<std::string> paragraph = results.stop_line.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{results.stop_line};
  Json doc = results_head(kLociSchema, results.started, results.seed, results.end,
                          results.stop_line, paragraph);
  const auto& read = results.parameters_read;
  const auto& in_force = results.parameters_in_force;
  // Parameters read and parameters in force are separate: the first fills parameters, the second
  // mode and replicates_requested. Each is null when absent.
  doc["parameters"] = read ? parameters_json(*read) : Json();
  doc["mode"] = in_force ? Json(run_mode(*in_force)) : Json();
  doc["replicates_requested"] = in_force ? Json(in_force->required_reps) : Json();
  doc["loci"] = loci_json(results.loci);
  // Null only when neither loci nor records were read; otherwise the record counts are written,
  // even if they are empty.
  doc["data"] =
      results.loci.empty() && results.records.empty() ? Json() : records_json(results.records);
  Json replicates = Json::array();
  // Without parameters in force, the replicates are not written and the array stays empty.
  if (in_force)
    for (const LociReplicateResult& r : results.replicates)
      replicates.push_back(loci_replicate_json(results, r, *in_force));
  doc["replicates"] = replicates;
  // Needs both the parameters in force and a convergence check, because its clone part depends on
  // the distribution type.
  doc["convergence_check"] = in_force && results.convergence
                                 ? loci_convergence_json(results, *results.convergence, *in_force)
                                 : Json();
  doc["accuracy_check"] =
      results.accuracy ? loci_accuracy_json(results, *results.accuracy) : Json();
  Json warnings = Json::array();
  for (const std::string& w : results.warnings) warnings.push_back(Json{{"text", w}});
  doc["warnings"] = warnings;
  // results_json_text turns the document into the final text.
  return results_json_text(doc);
}

}  // namespace qdl
