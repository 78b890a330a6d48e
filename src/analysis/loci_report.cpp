// Writing the report of a loci analysis.
#include "analysis/loci_report.h"

#include <algorithm>
#include <map>

#include "data/loci_haplotype_label.h"

namespace qdl {
namespace {

// Below this the certificate's largest relative slope is rounding.
constexpr double kSlopeAtRoundingLevel = 1e-10;

// A frequency or a parameter as the report gives it.
std::string report_number(double value) {
  char text[64];
  // Six decimals in every case. For example, 0.25 is written as "0.250000" and 1e-7 as "0.000000".
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string limit_text(const LociLimit& limit) {
  // An end of an interval that was searched but not reached is printed as "not found" in place of
  // a number.
  return limit.found ? report_number(limit.value) : std::string("not found");
}

// "estimate (lower to upper)", or the estimate alone when not searched.
std::string with_limits(const LociInterval& interval, double estimate) {
  if (!interval.searched) return report_number(estimate) + " (no limits searched)";
  return report_number(estimate) + " (" + limit_text(interval.lower) + " to " +
         limit_text(interval.upper) + ")";
}

// Returns the length of the longest text, but never less than `least`. Callers pass the length of
// the column header as `least`, so the header always fits. For example, texts "ab" and "abcdefg"
// with least 5 give 7.
int widest(const std::vector<std::string>& texts, int least) {
  int width = least;
  for (const std::string& text : texts) width = std::max(width, static_cast<int>(text.size()));
  return width;
}

char call_digit(const LociClass& c, int loci, int l) {
  // The masks hold one bit per locus with locus 0 in the highest of the `loci` bits. With 3 loci,
  // locus 0 tests bit 4 and locus 2 tests bit 1.
  const unsigned bit = 1u << (loci - 1 - l);
  // Missing is tested first and mixed before mutant, so one digit comes out even when more than
  // one mask has the bit set.
  if ((c.missing_mask & bit) != 0) return '.';
  if ((c.mixed_mask & bit) != 0) return '1';
  return (c.mutant_mask & bit) != 0 ? '2' : '0';
}

void write_clone_distribution(const LociReplicateResult& r, const LociCloneModel& model,
                              OutputSink& out) {
  // When every MOI is measured there is no clone distribution to report, so the section is a
  // single line.
  if (!model.fitted) {
    out.write("clone distribution: not fitted, every sample's MOI is measured\n");
    return;
  }
  const CloneParameters& theta = r.estimate.fit.point.theta;
  out.write("clone distribution: %s, truncated at max_clones %d\n", model.name, model.max_clones);
  out.write("  mean %s\n", with_limits(r.limits.clone_mean, theta.mean).c_str());
  // Only the negative binomial has a dispersal. The Poisson writes its mean alone.
  if (model.kind == CloneDistributionKind::kNegativeBinomial)
    out.write("  dispersal %s\n", with_limits(r.limits.clone_dispersal, theta.dispersal).c_str());
  const CloneDistributionValues values =
      truncated_clone_distribution(model.kind, theta, model.max_clones);
  // The conditional mean is written only when the replicate result carries one.
  if (r.conditional_mean)
    out.write("  mean number of clones per infected host %s\n",
              with_limits(*r.conditional_mean, r.conditional_mean->estimate).c_str());
  // values.q is indexed by clone count. Entries 1 to max_clones are written, and entry 0 never is.
  for (int n = 1; n <= model.max_clones; ++n)
    out.write("  share of hosts with %d clone%s %s\n", n, n == 1 ? "" : "s",
              report_number(values.q[static_cast<std::size_t>(n)]).c_str());
}

void write_haplotypes(const LociRunResults& results, const LociReplicateResult& r,
                      OutputSink& out) {
  const int loci = static_cast<int>(results.loci.size());
  const std::vector<double>& p = r.estimate.fit.point.p;
  std::vector<int> shown;
  // Unsupported haplotypes are left out here and counted together in the final line.
  for (int h = 0; h < static_cast<int>(p.size()); ++h)
    if (r.supported[static_cast<std::size_t>(h)]) shown.push_back(h);
  // By estimate, largest first; equal estimates in haplotype order.
  std::stable_sort(shown.begin(), shown.end(), [&p](int a, int b) {
    // The comparison is strict, so stable_sort keeps equal estimates in ascending haplotype index.
    return p[static_cast<std::size_t>(a)] > p[static_cast<std::size_t>(b)];
  });
  std::vector<std::string> labels;
  for (int h : shown) labels.push_back(loci_haplotype_label(results.loci, h));
  // The minimums 5 and 9 are the lengths of the headers "label" and "haplotype". The column is
  // widened further only by longer labels or by more loci than 9.
  const int label_width = widest(labels, 5);
  const int digit_width = std::max(loci, 9);
  out.write("\nsupported haplotypes (some sample is consistent with each): %d of %d, by estimate\n",
            static_cast<int>(shown.size()), static_cast<int>(p.size()));
  out.write("  %-*s  %-*s  %-8s  %-9s  %-9s  %10s  %11s\n", digit_width, "haplotype", label_width,
            "label", "estimate", "lower", "upper", "consistent", "unambiguous");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto h = static_cast<std::size_t>(shown[i]);
    // Limits and estimates are indexed by haplotype number h. Labels are indexed by display
    // position i, because labels were built in sorted order.
    const LociInterval& limits = r.limits.haplotypes[h];
    // The c_str() of a temporary from limit_text stays valid until this write returns. A haplotype
    // whose limits were not searched shows "-" in both columns.
    out.write("  %-*s  %-*s  %-8s  %-9s  %-9s  %10d  %11d\n", digit_width,
              loci_haplotype_digits(loci, shown[i]).c_str(), label_width, labels[i].c_str(),
              report_number(p[h]).c_str(), limits.searched ? limit_text(limits.lower).c_str() : "-",
              limits.searched ? limit_text(limits.upper).c_str() : "-", r.support[h].consistent,
              r.support[h].unambiguous);
  }
  // Each haplotype is either shown or counted here, so the two counts always sum to p.size().
  const int unsupported = static_cast<int>(p.size() - shown.size());
  out.write(
      "unsupported haplotypes (no sample is consistent with them): %d, each estimated 0 "
      "exactly, without limits\n",
      unsupported);
}

void write_combination_limits(const LociRunResults& results, const LociReplicateResult& r,
                              OutputSink& out) {
  out.write("\ncombinations: summed frequency (95%% limits)\n");
  // After "none" the loop below runs zero times. The single-mutations section still follows.
  if (results.combinations.empty()) out.write("  none\n");
  std::vector<std::string> names;
  for (const LociCombination& c : results.combinations) names.push_back(c.name);
  // The width is at least 4, the length of "none", so short names line up.
  const int width = widest(names, 4);
  for (std::size_t i = 0; i < results.combinations.size(); ++i) {
    // r.limits.combinations is parallel to results.combinations, and r.limits.mutations is
    // parallel to results.loci. Each needs at least as many entries.
    const LociInterval& interval = r.limits.combinations[i];
    out.write("  %-*s  %s  %s\n", width, results.combinations[i].name.c_str(),
              results.combinations[i].pattern.c_str(),
              with_limits(interval, interval.estimate).c_str());
  }
  out.write("single mutations: frequency (95%% limits)\n");
  for (std::size_t l = 0; l < results.loci.size(); ++l) {
    const LociInterval& interval = r.limits.mutations[l];
    out.write("  %s  %s\n", results.loci[l].name.c_str(),
              with_limits(interval, interval.estimate).c_str());
  }
}

// Every limit searched but not found, by what it limits.
std::vector<std::string> limits_not_found(const LociRunResults& results,
                                          const LociReplicateResult& r) {
  std::vector<std::string> missing;
  const auto note = [&missing](const LociInterval& interval, const std::string& what) {
    // Intervals never searched are not reported as missing. Each end of a searched interval is
    // checked on its own, so one interval can add two lines.
    if (!interval.searched) return;
    if (!interval.lower.found) missing.push_back("lower limit of " + what);
    if (!interval.upper.found) missing.push_back("upper limit of " + what);
  };
  const int loci = static_cast<int>(results.loci.size());
  for (std::size_t h = 0; h < r.limits.haplotypes.size(); ++h)
    note(r.limits.haplotypes[h], "haplotype " + loci_haplotype_digits(loci, static_cast<int>(h)));
  for (std::size_t l = 0; l < r.limits.mutations.size(); ++l)
    note(r.limits.mutations[l], results.loci[l].name);
  for (std::size_t i = 0; i < r.limits.combinations.size(); ++i)
    note(r.limits.combinations[i], results.combinations[i].name);
  note(r.limits.clone_mean, "the clone distribution's mean");
  note(r.limits.clone_dispersal, "the clone distribution's dispersal");
  // The conditional mean is noted only when present, just as the estimates section writes it only
  // when present.
  if (r.conditional_mean) note(*r.conditional_mean, "the mean number of clones per infected host");
  return missing;
}

void write_diagnostics(const LociRunResults& results, const LociReplicateResult& r,
                       OutputSink& out) {
  const LociEstimate& e = r.estimate;
  out.write("\ndiagnostics\n");
  // A slope at rounding level is said as such: its digits are where EM
  // happened to stop, not a property of the data (QDLresults.json keeps it).
  if (e.certificate.gap < kSlopeAtRoundingLevel)
    out.write(
        "  certificate of the maximum: largest relative slope below %.0e (0 or below at a "
        "maximum)\n",
        kSlopeAtRoundingLevel);
  else
    out.write(
        "  certificate of the maximum: largest relative slope %.3g (0 or below at a "
        "maximum)\n",
        e.certificate.gap);
  // The count assumes one start from the data's support plus the rest random. With 5 recorded
  // starts the line says "5 (the data's support, then 4 random)".
  out.write("  starts: %d (the data's support, then %d random), %s\n",
            static_cast<int>(e.start_log_likelihoods.size()),
            static_cast<int>(e.start_log_likelihoods.size()) - 1,
            e.starts_agree ? "all reach the maximum" : "they do not agree; the highest is used");
  // The log likelihood of each start, numbered from 1, is listed only when the starts disagree.
  if (!e.starts_agree)
    for (std::size_t s = 0; s < e.start_log_likelihoods.size(); ++s)
      out.write("    start %d reached log likelihood %.6f\n", static_cast<int>(s) + 1,
                e.start_log_likelihoods[s]);
  out.write("  haplotypes set to 0 at the maximum: %d\n",
            static_cast<int>(e.certificate.zeroed.size()));
  const std::vector<std::string> missing = limits_not_found(results, r);
  // When something is missing, the heading ends empty and each missing limit follows on its own
  // line.
  out.write("  limits not found: %s\n", missing.empty() ? "none" : "");
  for (const std::string& what : missing) out.write("    %s\n", what.c_str());
}

}  // namespace

void write_loci_records(const std::vector<LocusColumn>& loci,
                        const std::vector<LociRecord>& records, OutputSink& out) {
  out.write("\n%s holds %d loci, in locus order:\n", kLociDataFile, static_cast<int>(loci.size()));
  for (std::size_t l = 0; l < loci.size(); ++l)
    out.write("  locus %d  %s\n", static_cast<int>(l) + 1, loci[l].name.c_str());
  // std::map keeps fates in enum order and loci in index order, so the report's order does not
  // depend on the order of the records.
  std::map<RecordFate, int> by_fate;
  std::map<RecordFate, std::map<int, int>> by_locus;
  int kept = 0;
  for (const LociRecord& record : records) {
    // Kept records are only counted. Only ignored ones are broken down by fate and locus.
    if (record.fate == RecordFate::kept) {
      ++kept;
      continue;
    }
    ++by_fate[record.fate];
    // A negative locus marks a record ignored as a whole rather than for one call. It counts
    // toward its fate but toward no locus.
    if (record.locus >= 0) ++by_locus[record.fate][record.locus];
  }
  out.write("records read: %d, kept: %d, ignored: %d\n", static_cast<int>(records.size()), kept,
            static_cast<int>(records.size()) - kept);
  for (const auto& [fate, count] : by_fate) {
    // kRecordFateNames is indexed by the enum's integer value, so it must list the names in enum
    // order.
    out.write("  ignored for %s: %d", kRecordFateNames[static_cast<int>(fate)], count);
    const auto at = by_locus.find(fate);
    if (at != by_locus.end()) {
      out.write(", by locus:");
      for (const auto& [locus, n] : at->second)
        out.write(" %s %d", loci[static_cast<std::size_t>(locus)].name.c_str(), n);
    }
    out.write("\n");
  }
}

void write_loci_classes(int loci, const std::vector<LociClass>& classes, bool moi_shown,
                        OutputSink& out) {
  out.write(
      "\nclasses of calls seen: %d (one digit a locus in locus order: 0 wildtype, 1 both, "
      "2 mutant, . missing)\n",
      static_cast<int>(classes.size()));
  // The minimum 5 is the length of "calls". More than 5 loci widen the column to one character per
  // locus.
  const int width = std::max(loci, 5);
  if (moi_shown)
    out.write("  %-*s  %-3s  %s\n", width, "calls", "moi", "samples");
  else
    out.write("  %-*s  %s\n", width, "calls", "samples");
  for (const LociClass& c : classes) {
    std::string calls;
    for (int l = 0; l < loci; ++l) calls += call_digit(c, loci, l);
    if (!moi_shown) {
      out.write("  %-*s  %d\n", width, calls.c_str(), c.count);
    } else if (c.moi > 0) {
      out.write("  %-*s  %-3d  %d\n", width, calls.c_str(), c.moi, c.count);
    } else {
      out.write("  %-*s  %-3s  %d\n", width, calls.c_str(), "-", c.count);
    }
  }
}

// carriers is read at the same index as combinations, so it needs at least as many entries.
void write_loci_carriers(const std::vector<LociCombination>& combinations,
                         const std::vector<LociCarriers>& carriers, const std::string& source,
                         OutputSink& out) {
  out.write("\ncombinations, %s: samples carrying each\n", source.c_str());
  out.write(
      "(tested: called at every locus the pattern fixes; of them, possible: may hold a clone of "
      "it; definite: must)\n");
  if (combinations.empty()) {
    out.write("  none\n");
    return;
  }
  std::vector<std::string> names;
  std::vector<std::string> patterns;
  for (const LociCombination& c : combinations) {
    names.push_back(c.name);
    patterns.push_back(c.pattern);
  }
  const int name_width = widest(names, 4);
  // The minimums 4 and 7 are the lengths of the headers "name" and "pattern".
  const int pattern_width = widest(patterns, 7);
  out.write("  %-*s  %-*s  %8s  %8s  %6s\n", name_width, "name", pattern_width, "pattern",
            "definite", "possible", "tested");
  for (std::size_t i = 0; i < combinations.size(); ++i)
    out.write("  %-*s  %-*s  %8d  %8d  %6d\n", name_width, names[i].c_str(), pattern_width,
              patterns[i].c_str(), carriers[i].definite, carriers[i].possible, carriers[i].tested);
}

void write_loci_estimates(const LociRunResults& results, const LociReplicateResult& replicate,
                          const LociCloneModel& clones, OutputSink& out) {
  const double ll = replicate.estimate.fit.log_likelihood;
  // The full maximum adds the log of the multinomial coefficient to the fitted value. A fitted
  // -120.5 with a coefficient of 30.2 is reported as -90.3, and the next line gives -120.5.
  out.write("\nmaximum log likelihood %.6f\n", ll + replicate.ln_multinomial_coeff);
  out.write("maximum log likelihood excluding the multinomial coefficient %.6f\n", ll);
  write_clone_distribution(replicate, clones, out);
  write_haplotypes(results, replicate, out);
  write_combination_limits(results, replicate, out);
  write_diagnostics(results, replicate, out);
}

}  // namespace qdl
