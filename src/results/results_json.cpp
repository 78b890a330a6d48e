// QDLresults.json: the run's start, parameters, data, replicates, self-check
// summaries, warnings and end, as nlohmann::ordered_json in reading order.
#include "results/results_json.h"

#include <iterator>
#include <nlohmann/json.hpp>

#include "core/distribution_names.h"
#include "results/results_envelope.h"
#include "results/results_models.h"

namespace qdl {
namespace {

using Json = ResultsJson;

// Without limits both bounds are null; upper_found false nulls only the upper one, so has_limits
// true with upper_found false gives an estimate and a lower bound with "upper": null.
Json triple_json(const LimitTriple& t, bool has_limits, bool upper_found = true) {
  return Json{{"estimate", t[kBest]},
              {"lower", has_limits ? Json(t[kLower]) : Json()},
              {"upper", has_limits && upper_found ? Json(t[kUpper]) : Json()}};
}

// Count, total and, when the total is not 0, the frequency with its limits.
void add_direct_estimate(const DirectEstimate& d, Json& line) {
  line["total"] = d.total;
  // A total of 0 gives no frequency, so frequency and both limits become null while "total" still
  // records the 0.
  const bool estimated = d.total != 0;
  line["frequency"] = estimated ? Json(d.frequency) : Json();
  line["lower"] = estimated ? Json(d.lower) : Json();
  line["upper"] = estimated ? Json(d.upper) : Json();
}

// The report names a two-codon haplotype by its first two codons.
std::string direct_count_label(int data_type, const Haplotype& h) {
  // For two-codon data the label uses only i and j, so {1, 0, 0} gives "[1][0]"; other data types
  // take haplotype_label unchanged.
  if (data_type == 2) return "[" + std::to_string(h.i) + "][" + std::to_string(h.j) + "]";
  return haplotype_label(h);
}

// With the side file of marker names, a haplotype line also names the
// haplotype by its mutations.
void add_markers(const RunResults& results, int data_type, const Haplotype& h, Json& line) {
  // The key is present only when the side file was read; without it the line has no "markers" key.
  if (results.labels()) line["markers"] = haplotype_markers(*results.labels(), data_type, h);
}

Json direct_count_block(const RunResults& results, const FieldDataSummary& s, int block,
                        int data_type) {
  Json codons = Json::array();
  // Codons are numbered from 1 in the output while the arrays are indexed from 0; entries not
  // marked reported are left out, so the arrays may be shorter than kCodons or kHaplotypes.
  for (int c = 0; c < kCodons; ++c) {
    const DirectEstimate& d = s.codon_estimates[index_of(block)][index_of(c)];
    if (!d.reported) continue;
    Json line{{"codon", c + 1}, {"mutants", d.count}};
    add_direct_estimate(d, line);
    codons.push_back(line);
  }
  Json haplotypes = Json::array();
  for (const Haplotype& h : kHaplotypes) {
    const DirectEstimate& d = entry(s.haplotype_estimates[index_of(block)], h);
    if (!d.reported) continue;
    Json line{{"haplotype", haplotype_digits(h)},
              {"label", direct_count_label(data_type, h)},
              {"count", d.count}};
    add_markers(results, data_type, h, line);
    add_direct_estimate(d, line);
    haplotypes.push_back(line);
  }
  return Json{{"codons", codons}, {"haplotypes", haplotypes}};
}

// '+' where the combination holds the mutant form, '-' the wildtype.
std::string markers(int codons, const Haplotype& h) {
  // codons must be at most 3, the size of forms; codons 3 with {1, 0, 1} gives "[+][-][+]", and
  // any form other than 1 prints as "[-]".
  const int forms[] = {h.i, h.j, h.k};
  std::string text;
  for (int c = 0; c < codons; ++c) text += forms[c] == 1 ? "[+]" : "[-]";
  return text;
}

Json prevalence_json(const FieldDataSummary& s, int data_type) {
  Json codons = Json::array();
  // Only the first data_type codons are listed, capped at kCodons.
  for (int c = 0; c < data_type && c < kCodons; ++c)
    codons.push_back(Json{{"codon", c + 1},
                          {"wildtype", s.prev_wildtype[index_of(c)]},
                          {"mutant", s.prev_mutant[index_of(c)]},
                          {"samples", s.prev_total[index_of(c)]}});
  Json combinations = Json::array();
  if (data_type == 2) {
    // In the report's order: codon 1 varies fastest.
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        // The third form is 0 because two-codon combinations never vary it; the loop order yields
        // (i, j) as 00, 10, 01, 11.
        const Haplotype h{i, j, 0};
        combinations.push_back(Json{{"markers", markers(2, h)},
                                    {"haplotype", haplotype_digits(h)},
                                    {"samples", s.joint2[index_of(i)][index_of(j)]}});
      }
  } else if (data_type >= 3) {
    // Three-codon data list every haplotype in kHaplotypes order, with counts from joint3.
    for (const Haplotype& h : kHaplotypes)
      combinations.push_back(Json{{"markers", markers(3, h)},
                                  {"haplotype", haplotype_digits(h)},
                                  {"samples", entry(s.joint3, h)}});
  }
  // A default Json is null, so one-codon data get "joint": null rather than an empty object.
  Json joint;
  if (data_type >= 2) joint = Json{{"samples", s.joint_total}, {"combinations", combinations}};
  return Json{{"codons", codons}, {"joint", joint}};
}

Json observations_json(const FieldDataResult& d, const AnalysisParameters& p) {
  Json cells = Json::array();
  // Unknown MOI counts every sample in slot 1, partly known MOI those
  // without an MOI in slot 0: either way the slot is no MOI.
  const auto moi_of = [&p](int slot) {
    // With clonality_known 'y' every slot is an MOI; with neither 'y' nor kMoiPartlyKnown the
    // result is always null.
    if (p.clonality_known == 'y') return Json(slot);
    if (p.clonality_known == kMoiPartlyKnown && slot != kUnknownMoiSlot) return Json(slot);
    return Json();
  };
  for (int c1 = 0; c1 < kGenotypeCodes; ++c1)
    for (int c2 = 0; c2 < kGenotypeCodes; ++c2)
      for (int c3 = 0; c3 < kGenotypeCodes; ++c3)
        for (int m = 0; m < kMoiSlots; ++m) {
          const int count = d.observed[index_of(c1)][index_of(c2)][index_of(c3)][index_of(m)];
          // Only cells with samples are written, each as a three-code genotype, its MOI or null,
          // and the count.
          if (count == 0) continue;
          cells.push_back(Json{{"genotype", {c1, c2, c3}}, {"moi", moi_of(m)}, {"samples", count}});
        }
  return cells;
}

// Each ignored record by its number and, from the side file, its sample ID.
Json ignored_records_json(const RecordLabels& labels, const FieldDataSummary& s) {
  Json list = Json::array();
  for (const IgnoredRecord& r : s.ignored_records) {
    // An empty sample ID from the side file is written as null rather than as an empty string.
    const std::string sample = sample_of(labels, r.record);
    list.push_back(Json{{"record", r.record},
                        {"sample", sample.empty() ? Json() : Json(sample)},
                        {"reason", kRecordFateNames[static_cast<int>(r.fate)]}});
  }
  return list;
}

Json data_json(const RunResults& results, const AnalysisParameters& p) {
  // results_json checks field_data before calling, and this dereference relies on that check.
  const FieldDataResult& d = *results.field_data();
  const FieldDataSummary& s = d.summary;
  Json ignored = Json::object();
  for (int r = 0; r < kIgnoreReasons; ++r)
    ignored[kRecordFateNames[r + 1]] = s.records_ignored[index_of(r)];
  Json sample_size = Json::array();
  for (const WarningGroup& w : results.watch().warnings())
    if (w.kind == WarningKind::sample_size) sample_size.push_back(w.text);
  // The document is built in two parts so that the optional "ignored_records" lands between
  // "records_ignored" and "samples_analysed" in ordered_json's insertion order.
  Json doc{{"read_to_end", s.read_to_end},
           {"records_read", s.records_read},
           {"records_kept", s.records_kept},
           {"records_ignored", ignored}};
  if (results.labels()) doc["ignored_records"] = ignored_records_json(*results.labels(), s);
  const Json rest{
      {"samples_analysed", d.n_field_records},
      {"clones_analysed", d.total_clones},
      {"observations", observations_json(d, p)},
      {"sample_size_warnings", sample_size},
      {"direct_counts",
       {{"moi_1", direct_count_block(results, s, kMoi1Block, p.data_type)},
        {"moi_up_to_2", direct_count_block(results, s, kLowMoiBlock, p.data_type)},
        {"unambiguous", direct_count_block(results, s, kUnambiguousBlock, p.data_type)}}},
      {"prevalence", prevalence_json(s, p.data_type)}};
  doc.insert(rest.begin(), rest.end());
  return doc;
}

Json clone_distribution_json(const ReplicateResult& r, const AnalysisParameters& p) {
  Json fitted = Json::array();
  for (int j = 1; j <= p.max_clones; ++j) {
    // at_lower_mean is null without clone-frequency limits; at_upper_mean also needs NB_mean's
    // upper limit to have been found.
    const bool at_limits = r.has_clone_freq_CI;
    const LimitTriple& at_CI = r.clone_freq_CI[index_of(j)];
    fitted.push_back(
        Json{{"clones", j},
             {"frequency", r.fitted_clone_freq[index_of(j)]},
             {"at_lower_mean", at_limits ? Json(at_CI[kLower]) : Json()},
             {"at_upper_mean", at_limits && r.NB_mean_upper_found ? Json(at_CI[kUpper]) : Json()}});
  }
  // Only distribution type 0 has a dispersion, so "NB_disp" is null for every other type.
  const bool dispersal = p.distribution_type == 0;
  return Json{{"distribution", distribution_names(p.distribution_type).key},
              {"NB_mean", triple_json(r.NB_mean_CI, r.has_limits, r.NB_mean_upper_found)},
              {"NB_disp", dispersal ? triple_json(r.NB_disp_CI, r.has_limits) : Json()},
              // Its own profile limits: found whether or not NB_mean's upper
              // limit was.
              {"conditional_mean", triple_json(r.conditional_mean_CI, r.has_clone_freq_CI)},
              {"fitted", fitted}};
}

Json replicate_json(const RunResults& results, const ReplicateResult& r,
                    const AnalysisParameters& p) {
  Json haplotypes = Json::array();
  for (const Haplotype& h : kHaplotypes) {
    const LimitTriple& ci = entry(r.haplotype_CI, h);
    Json line{{"haplotype", haplotype_digits(h)},
              {"label", haplotype_label(h)},
              {"in_model", entry(r.haplotype_allowed, h) == 'y'}};
    add_markers(results, p.data_type, h, line);
    const Json limits = triple_json(ci, r.has_limits);
    // The estimate, lower and upper keys are spliced in after "in_model", keeping the line flat
    // rather than nested.
    line.insert(limits.begin(), limits.end());
    const double truth = entry(r.true_freq, h);
    // Both limits belong to the interval, as in the accuracy check.
    const bool inside = ci[kLower] <= truth && truth <= ci[kUpper];
    // true_frequency is null unless the replicate was simulated; inside_interval also needs
    // has_limits.
    line["true_frequency"] = r.simulated ? Json(truth) : Json();
    line["inside_interval"] = r.simulated && r.has_limits ? Json(inside) : Json();
    haplotypes.push_back(line);
  }
  // The excluding-coefficient value is the difference of the two stored numbers, so -120.5 and
  // 10.25 give -130.75; "clone_distribution" is null when the replicate has no clone model.
  return Json{{"replicate", r.number},
              {"records", r.records},
              {"max_log_likelihood", r.best_LnL},
              {"ln_multinomial_coefficient", r.ln_multinomial_coeff},
              {"max_log_likelihood_excluding_coefficient", r.best_LnL - r.ln_multinomial_coeff},
              {"haplotypes", haplotypes},
              {"clone_distribution", r.clone_model ? clone_distribution_json(r, p) : Json()},
              {"seconds", r.seconds},
              {"likelihood_evaluations", r.likelihood_evaluations}};
}

Json convergence_json(const SelfCheckRecords& c, const AnalysisParameters& p) {
  Json haplotypes = Json::array();
  for (const Haplotype& h : kHaplotypes)
    haplotypes.push_back(Json{{"haplotype", haplotype_digits(h)},
                              {"label", haplotype_label(h)},
                              {"lowest", entry(c.estimate_range, h)[0]},
                              {"highest", entry(c.estimate_range, h)[1]}});
  // Index 0 of LnL_range is written as the largest maximum log likelihood and index 1 as the
  // lowest, while estimate_range holds the lowest at 0 and the highest at 1.
  return Json{{"replicates", p.required_reps},
              {"largest_max_log_likelihood", c.LnL_range[0]},
              {"lowest_max_log_likelihood", c.LnL_range[1]},
              {"haplotypes", haplotypes}};
}

Json accuracy_json(const SelfCheckRecords& c, const AnalysisParameters& p) {
  Json haplotypes = Json::array();
  for (const Haplotype& h : kHaplotypes)
    haplotypes.push_back(Json{{"haplotype", haplotype_digits(h)},
                              {"label", haplotype_label(h)},
                              {"coverage", entry(c.CI_coverage, h)}});
  // Only the coverage of each haplotype is written, with the replicate count taken from the
  // parameters rather than from the records.
  return Json{{"replicates", p.required_reps}, {"haplotypes", haplotypes}};
}

// One entry per group of warnings that differ only in their numbers, with
// the range of each number.
Json warnings_json(const ReportWatch& watch) {
  Json list = Json::array();
  for (const WarningGroup& w : watch.warnings()) {
    Json values = Json::array();
    for (const ValueRange& v : w.values) values.push_back(Json{{"min", v.min}, {"max", v.max}});
    // A first_replicate of 0, an appearance before any replicate, is written as null.
    list.push_back(
        Json{{"kind", warning_kind_name(w.kind)},
             {"pattern", w.pattern},
             {"text", w.text},
             {"count", w.count},
             {"first_replicate", w.first_replicate > 0 ? Json(w.first_replicate) : Json()},
             {"before_replicates", w.before_replicates},
             {"values", values}});
  }
  return list;
}

// The comparison of distributions: each fit, the likelihood-ratio test and
// the distribution the data support.
Json models_json(const DistributionComparison& c, const ReplicateResult& r,
                 const AnalysisParameters& p) {
  Json fits = Json::array();
  for (const FittedDistribution& f : c.fits) {
    Json haplotypes = Json::array();
    for (const Haplotype& h : kHaplotypes) {
      // Only haplotypes allowed in the given replicate's model are listed, so every fit shows the
      // same set.
      if (entry(r.haplotype_allowed, h) != 'y') continue;
      LimitTriple t = entry(f.haplotype_CI, h);
      // The best slot is overwritten with the fit's frequency, so the estimate comes from freq
      // whatever the interval held there.
      t[kBest] = entry(f.freq, h);
      Json line{{"haplotype", haplotype_digits(h)}, {"label", haplotype_label(h)}};
      line.update(triple_json(t, f.has_limits));
      haplotypes.push_back(line);
    }
    Json clones = Json::array();
    for (int j = 1; j <= p.max_clones; ++j) clones.push_back(f.clone_freq[index_of(j)]);
    // The same replacement gives NB_mean and NB_disp their fitted values as estimates.
    LimitTriple mean = f.NB_mean_CI;
    mean[kBest] = f.NB_mean;
    LimitTriple disp = f.NB_disp_CI;
    disp[kBest] = f.NB_disp;
    // Type 2 has no NB_disp; type 0 gets its limits when has_limits holds; any other type writes
    // the dispersion estimate with null limits.
    fits.push_back(
        Json{{"distribution", distribution_names(f.distribution_type).key},
             {"distribution_type", f.distribution_type},
             {"max_log_likelihood", f.max_LnL},
             {"free_parameters", f.free_parameters},
             {"AIC", f.AIC},
             {"delta_AIC", f.delta_AIC},
             {"akaike_weight", f.akaike_weight},
             {"has_limits", f.has_limits},
             {"NB_mean", triple_json(mean, f.has_limits)},
             {"NB_disp", f.distribution_type == 2
                             ? Json()
                             : triple_json(disp, f.has_limits && f.distribution_type == 0)},
             {"mean_clones_per_infection", f.conditional_mean},
             {"clone_distribution", clones},
             {"haplotypes", haplotypes}});
  }
  // c.supported indexes c.fits and must lie within it; "limits_for" records the distribution type
  // in force in the parameters.
  return Json{
      {"distributions", fits},
      {"likelihood_ratio_test",
       {{"statistic", c.LR_statistic},
        {"p_value", c.LR_p_value},
        {"reference", "equal mixture of chi-square(0) and chi-square(1)"}}},
      {"supported", distribution_names(c.fits[index_of(c.supported)].distribution_type).key},
      {"support", support_strength_names(c.strength).key},
      {"limits_for", p.distribution_type}};
}

}  // namespace

const char* ignore_reason_name(int reason) {
  // Reason r maps to entry r + 1, the same offset data_json uses for the "records_ignored" keys.
  return kRecordFateNames[reason + 1];
}

std::string results_json(const RunResults& results) {
  // "parameters" comes from the parameters read, while every section that needs parameters to read
  // the data uses those in force; without parameters in force each such section is null and
  // "replicates" is an empty array.
  const auto& in_force = results.parameters_in_force();
  Json doc = results_head(0, results.started(), results.seed(), results.end(), results.stop_line(),
                          results.stop_paragraph());
  const auto& read = results.parameters_read();
  doc["parameters"] = read ? parameters_json(*read) : Json();
  doc["mode"] = in_force ? Json(run_mode(*in_force)) : Json();
  doc["replicates_requested"] = in_force ? Json(in_force->required_reps) : Json();
  const auto& slice = results.slice();
  // slice holds the first and last replicate at indices 0 and 1.
  doc["slice"] =
      slice ? Json{{"first_replicate", (*slice)[0]}, {"last_replicate", (*slice)[1]}} : Json();
  doc["data"] = in_force && results.field_data() ? data_json(results, *in_force) : Json();
  Json replicates = Json::array();
  if (in_force)
    for (const ReplicateResult& r : results.replicates())
      replicates.push_back(replicate_json(results, r, *in_force));
  doc["replicates"] = replicates;
  doc["convergence_check"] = in_force && results.convergence()
                                 ? convergence_json(*results.convergence(), *in_force)
                                 : Json();
  doc["accuracy_check"] =
      in_force && results.accuracy() ? accuracy_json(*results.accuracy(), *in_force) : Json();
  const auto& comparison = results.distribution_comparison();
  // The comparison is paired with the last replicate, whose model decides which haplotypes each
  // fit lists, so it needs at least one replicate.
  doc["models"] = in_force && comparison && !results.replicates().empty()
                      ? models_json(*comparison, results.replicates().back(), *in_force)
                      : Json();
  // Without the side file the "labels" key is left out entirely rather than set to null.
  if (const auto& labels = results.labels())
    doc["labels"] =
        Json{{"table", labels->table}, {"coding", labels->coding}, {"markers", labels->markers}};
  // Warnings and the count of those not listed come from the watch as it stands at this call, so a
  // call before the run ends captures only those seen so far.
  doc["warnings"] = warnings_json(results.watch());
  doc["warnings_not_listed"] = results.watch().warnings_not_listed();
  doc["likelihood_evaluations"] = results.likelihood_evaluations();
  return results_json_text(doc);
}

}  // namespace qdl
