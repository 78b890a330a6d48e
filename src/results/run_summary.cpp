// The end-of-run summary, the warning about many ignored records and the
// reason of a stop.
#include "results/run_summary.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <vector>

#include "core/distribution_names.h"
#include "core/parameter_rules.h"

namespace qdl {
namespace {

// Why records were ignored, and what usually lies behind it, by RecordFate
// less one.
struct IgnoreReason {
  // The short name of a fate, printed after its count both in the summary's list and in the framed
  // warning.
  const char* what;
  // The input mistake that usually lies behind the fate. Only the framed warning of
  // ignored_records_warning prints it.
  const char* likely_cause;
};

// Entries are looked up with index_of(r) for the same r that reads records_ignored, so they must
// keep the order of those counts. Moving one entry would print every later count beside another
// fate's name.
constexpr IgnoreReason kReasons[] = {
    {"not four whole numbers",
     "calls coded 0/0.5/1 or as letters, a blank MOI, or a header line: each line must hold "
     "four whole numbers, codes 0 wildtype, 1 mixed, 2 mutant, 99 missing, then the MOI (99 "
     "when missing)"},
    {"too short", "blank or incomplete lines, or a blank MOI (write 99 for a missing MOI)"},
    {"too long",
     "aligned or extra columns: a record holds at most 11 characters, the four numbers "
     "separated by single blanks"},
    {"a code other than 0, 1, 2 or 99",
     "calls coded 0/0.5/1 or in another coding: the codes are 0 wildtype, 1 mixed, 2 mutant, "
     "99 missing"},
    {"missing call at a codon analysed", "calls missing (99) at the codons analysed"},
    {"MOI below 1 or above max_clones",
     "MOIs beyond max_clones in QDLparameters.txt (at most 20), or an MOI of 0"},
    {"missing MOI",
     "missing MOI (99) while clonality_known is y: set clonality_known to n to keep these "
     "samples and fit the distribution of clones"},
    {"mixed call with MOI 1",
     "calls coded 0 wildtype, 1 mutant (or 0/0.5/1): here 1 means mixed, which one clone "
     "cannot show; the mutant is 2"},
    {"outside the dhfr rule",
     "the wrong column order for dhfr: with data_type 4 the third codon must be the one every "
     "mutant haplotype carries (codons in the order 51, 59, 108)"},
    {"a genotype no sample of its MOI can show",
     "a detection_limit above 1/3, under which a sample of 3 clones cannot show a mixed codon "
     "(above 1/2 no sample can), or a wrong MOI beside mixed codons"},
};
// A fate added without its reason, or a reason left over, stops the build here instead of printing
// counts under wrong names.
static_assert(std::size(kReasons) == kIgnoreReasons, "one reason for each ignored RecordFate");

// A number as the report prints it, "%f".
std::string as_printed(double value) {
  // Uses the report's "%f" format so that the screen and the report agree digit for digit: 0.25
  // prints as "0.250000".
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

std::string estimate_text(const LimitTriple& t, bool has_limits) {
  if (!has_limits) return as_printed(t[kBest]);
  return as_printed(t[kBest]) + " (" + as_printed(t[kLower]) + " to " + as_printed(t[kUpper]) + ")";
}

std::string records_lines(const FieldDataSummary& s) {
  // The ignored total is summed from the per-fate counts, not taken as read minus kept.
  int ignored = 0;
  for (const int n : s.records_ignored) ignored += n;
  std::string text = "Records read " + std::to_string(s.records_read) + ": kept " +
                     std::to_string(s.records_kept) + ", ignored " + std::to_string(ignored) + "\n";
  // Only fates with a count are listed, in table order. For example, 100 read, 90 kept, 7 too
  // short and 3 with missing calls give the header line and two indented lines.
  for (int r = 0; r < kIgnoreReasons; ++r) {
    const int n = s.records_ignored[index_of(r)];
    if (n > 0)
      text +=
          "  ignored, " + std::string(kReasons[index_of(r)].what) + ": " + std::to_string(n) + "\n";
  }
  return text;
}

std::string clone_lines(const ReplicateResult& r, const AnalysisParameters& p) {
  std::string text = "Clones per infection, fitted " +
                     std::string(distribution_names(p.distribution_type).console) + ":\n" +
                     "  mean (NB_mean) " + estimate_text(r.NB_mean_CI, r.has_limits) + "\n";
  // The NB_disp line is printed only for distribution_type 0.
  if (p.distribution_type == 0)
    text += "  dispersal (NB_disp) " + estimate_text(r.NB_disp_CI, r.has_limits) + "\n";
  // The conditional mean gets its limits only when has_clone_freq_CI is set, even when has_limits
  // is.
  text += "  mean number of clones per infected host " +
          estimate_text(r.conditional_mean_CI, r.has_clone_freq_CI) + "\n";
  text += "  frequency of 1, 2, ... clones:";
  // Prints one share for each count of clones from 1 to max_clones, the entries that
  // fitted_clone_freq fills.
  for (int j = 1; j <= p.max_clones; ++j)
    text += " " + as_printed(r.fitted_clone_freq[index_of(j)]);
  return text + "\n";
}

// A haplotype as the report writes it and, where the folder names its
// markers, by the mutations it carries: "[0][1][1] C59R S108N".
std::string haplotype_name(const RunResults& results, int data_type, const Haplotype& h) {
  // Without labels from QDLlabels.json, the bracketed form stands alone.
  if (!results.labels()) return haplotype_label(h);
  return haplotype_label(h) + " " + haplotype_markers(*results.labels(), data_type, h);
}

std::string estimate_lines(const RunResults& results, const ReplicateResult& r,
                           const AnalysisParameters& p) {
  // The heading says whether limits follow each estimate, so a run without the limit search still
  // reads correctly.
  std::string text = r.has_limits ? "Haplotype frequencies, estimate with 95% limits:\n"
                                  : "Haplotype frequencies, estimate:\n";
  for (const Haplotype& h : kHaplotypes) {
    // Haplotypes whose allowed entry is anything but 'y' get no line.
    if (entry(r.haplotype_allowed, h) != 'y') continue;
    text += "  " + haplotype_name(results, p.data_type, h) + "  " +
            estimate_text(entry(r.haplotype_CI, h), r.has_limits) + "\n";
  }
  // The clone lines appear only when the clone distribution was fitted, that is, when the MOI was
  // unknown.
  if (r.clone_model) text += clone_lines(r, p);
  return text;
}

// The convergence check: the spread of the maxima of the climbs from random
// starts, and of each estimate.
std::string convergence_lines(const RunResults& results, const ReplicateResult& last,
                              const AnalysisParameters& p) {
  // Each replicate of a convergence check is one climb, so the count printed is the number of
  // replicates recorded.
  std::string text = "Convergence check: " + std::to_string(results.replicates().size()) +
                     " climbs from random starts\n";
  // Without the self-check records, only the count line is printed.
  if (!results.convergence()) return text;
  const SelfCheckRecords& c = *results.convergence();
  // LnL_range[1] is read as the lowest maximum and LnL_range[0] as the highest, so the spread is
  // [0] minus [1]. For example, maxima of -120.5 and -120.2 give a spread of 0.300000.
  text += "  maximum log-likelihood from " + as_printed(c.LnL_range[1]) + " to " +
          as_printed(c.LnL_range[0]) + ", a spread of " +
          as_printed(c.LnL_range[0] - c.LnL_range[1]) + "\n";
  text += "  estimates, lowest to highest:\n";
  for (const Haplotype& h : kHaplotypes) {
    if (entry(last.haplotype_allowed, h) != 'y') continue;
    // estimate_range is read the other way round: [0] is the lowest estimate and [1] the highest.
    const auto& range = entry(c.estimate_range, h);
    text += "    " + haplotype_name(results, p.data_type, h) + "  " + as_printed(range[0]) +
            " to " + as_printed(range[1]) + ", a spread of " + as_printed(range[1] - range[0]) +
            "\n";
  }
  return text;
}

// The accuracy check: for each haplotype the share of the simulated data
// sets whose 95% interval held the true frequency.
std::string accuracy_lines(const RunResults& results, const ReplicateResult& last,
                           const AnalysisParameters& p) {
  // Each replicate of an accuracy check is one simulated data set.
  std::string text =
      "Accuracy check: " + std::to_string(results.replicates().size()) + " simulated data sets\n";
  if (!results.accuracy()) return text;
  text += "  share of 95% intervals that held the true frequency (0.95 expected):\n";
  for (const Haplotype& h : kHaplotypes) {
    if (entry(last.haplotype_allowed, h) != 'y') continue;
    // CI_coverage is a share, printed as it is: 19 of 20 intervals holding the true frequency
    // prints 0.950000.
    text += "    " + haplotype_name(results, p.data_type, h) + "  " +
            as_printed(entry(results.accuracy()->CI_coverage, h)) + "\n";
  }
  return text;
}

// The verdict of the comparison of distributions of clones per infection.
std::string comparison_lines(const DistributionComparison& c) {
  // fits is indexed by the supported distribution, whose type names the winner.
  // next_best_delta_AIC gives the gap to the runner-up.
  const FittedDistribution& best = c.fits[index_of(c.supported)];
  return "Distributions of clones compared: the data support the " +
         std::string(distribution_names(best.distribution_type).console) + " " +
         support_strength_names(c.strength).report + " (the next best AIC lies " +
         as_printed(next_best_delta_AIC(c)) +
         " above); negative binomial against Poisson, likelihood-ratio p-value " +
         as_printed(c.LR_p_value) + "\n";
}

// Whether `w` is the report's warning that the distribution leaves more
// than a twentieth of the hosts above max_clones.
bool is_max_clones_warning(const WarningGroup& w) {
  // rfind at position 0 tests for a prefix. Exactly one value range is required because
  // warning_lines prints that range as the share.
  return w.kind == WarningKind::clone_distribution && w.values.size() == 1 &&
         w.text.rfind("may need to increase value of max_clones\n", 0) == 0;
}

// The warnings that change how the numbers are read, each once: a small
// sample, the limits of a fitted negative binomial, a fit near max_clones,
// an upper limit of NB_mean beyond the search, and hosts beyond max_clones.
std::string warning_lines(const RunResults& results, const AnalysisParameters& p) {
  std::string text;
  for (const WarningGroup& w : results.watch().warnings()) {
    // Only the small-sample warnings are copied from the report. The fit warnings below are
    // rebuilt from the results.
    if (w.kind != WarningKind::sample_size) continue;
    std::string line = w.text;
    // Report warnings span several lines. Joining them keeps each on one screen line, and the
    // report's 12-character "WARNING>>>> " lead is swapped for "WARNING: ".
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (line.rfind("WARNING>>>> ", 0) == 0) line.erase(0, 12);
    text += "WARNING: " + line + "\n";
  }
  const bool field = std::string(run_mode(p)) == "field";
  // The fit warnings read the last replicate, the one whose estimates the summary shows. They
  // apply only in field mode with a fitted clone distribution.
  if (field && !results.replicates().empty() && results.replicates().back().clone_model) {
    const ReplicateResult& r = results.replicates().back();
    // The fitted share at max_clones is printed as a percent: 0.07 gives "7.000000%".
    const double at_cap = r.fitted_clone_freq[index_of(p.max_clones)];
    if (at_cap >= kMaxClonesTailShare)
      text += "WARNING: the fitted distribution puts " + as_printed(100.0 * at_cap) +
              "% of infected hosts at max_clones (" + std::to_string(p.max_clones) +
              ") clones or above: the cap shapes the fit; raise max_clones in "
              "QDLparameters.txt and run again\n";
    // Checked only when the limits were searched, since the flag concerns the upper-limit search.
    if (r.has_limits && !r.NB_mean_upper_found)
      text +=
          "WARNING: the upper limit of NB_mean lies above 100, the largest mean searched: the "
          "data do not bound the number of clones from above\n";
    // With distribution_type 0, the clone distribution at each NB_mean limit rests on a single
    // dispersal.
    if (r.has_clone_freq_CI && p.distribution_type == 0)
      text +=
          "WARNING: the distribution of clones at the limits of NB_mean is worked out at one "
          "dispersal for each limit, not over every combination of mean and dispersal within "
          "the limits: treat it with deep suspicion\n";
  }
  for (const WarningGroup& w : results.watch().warnings()) {
    if (!is_max_clones_warning(w)) continue;
    // A warning given once prints its single share. A repeated one prints the smallest and largest
    // share of the group, for example "from 6.000000% to 9.000000%".
    const std::string share = w.count == 1 ? as_printed(w.values[0].min) + "%"
                                           : "from " + as_printed(w.values[0].min) + "% to " +
                                                 as_printed(w.values[0].max) + "%";
    text += "WARNING: QDLoutput.txt warns " +
            (w.count == 1 ? std::string("once") : std::to_string(w.count) + " times") +
            " that a distribution tried left more than 5% of hosts above max_clones (" +
            std::to_string(p.max_clones) + "), " + share +
            " (\"may need to increase value of max_clones\")\n";
  }
  return text;
}

// The files the run writes; QDLmodels.tsv only when the comparison of
// distributions was asked for.
std::string where_lines(const std::string& directory, bool models_file) {
  // "." and an empty path both mean the working folder.
  const std::string place =
      directory == "." || directory.empty() ? "the working folder" : directory;
  return "Files in " + place +
         ": QDLoutput.txt (the full report), QDLresults.json, QDLestimates.tsv, "
         "QDLresults.svg" +
         (models_file ? ", QDLmodels.tsv" : "") + "\n";
}

}  // namespace

std::string run_summary(const RunResults& results, const std::string& directory) {
  std::string text = "\nSummary\n";
  const auto& p = results.parameters_in_force();
  const auto& data = results.field_data();
  // Record counts print whenever field data were kept, even with no parameters in force.
  if (data) text += records_lines(data->summary);
  // The estimates and self-checks need both parameters in force and at least one replicate. The
  // last replicate stands for the run.
  if (p && !results.replicates().empty()) {
    const std::string mode = run_mode(*p);
    const ReplicateResult& last = results.replicates().back();
    if (mode == "field") {
      text += estimate_lines(results, last, *p);
    } else if (mode == "convergence_check") {
      text += convergence_lines(results, last, *p);
    } else {
      // Any mode other than the two named above is treated as the accuracy check.
      text += accuracy_lines(results, last, *p);
    }
    // The comparison verdict follows any mode's section once a comparison was recorded.
    if (const auto& comparison = results.distribution_comparison())
      text += comparison_lines(*comparison);
  }
  // The note and the warnings depend only on the parameters, so a run without replicates still
  // shows them.
  if (p) {
    if (const char* note = unidentified_clone_distribution_note(*p))
      text += "WARNING: " + std::string(note) + "\n";
    text += warning_lines(results, *p);
  }
  // The file list always ends the summary. QDLmodels.tsv is named whenever the comparison was
  // asked for, even if it was never recorded, since the file is then written with a header only.
  return text + where_lines(directory, results.comparison_expected());
}

std::string ignored_records_warning(const RunResults& results) {
  const auto& data = results.field_data();
  if (!data) return "";
  const FieldDataSummary& s = data->summary;
  int ignored = 0;
  for (const int n : s.records_ignored) ignored += n;
  // Warns only above a tenth: with 100 read, 10 ignored stays silent and 11 warns. With nothing
  // read the ignored total is also 0, so this returns before the percentage below divides by
  // records_read.
  if (ignored * 10 <= s.records_read) return "";

  std::vector<int> order;
  for (int r = 0; r < kIgnoreReasons; ++r)
    if (s.records_ignored[index_of(r)] > 0) order.push_back(r);
  // Puts the largest counts first. stable_sort keeps table order among equal counts.
  std::stable_sort(order.begin(), order.end(), [&s](int a, int b) {
    return s.records_ignored[index_of(a)] > s.records_ignored[index_of(b)];
  });

  // A 72-character rule of '!' above and below sets the warning apart from the summary.
  const std::string frame(72, '!');
  // The percentage is rounded to the nearest whole number by adding half the divisor: 11 of 40
  // gives (1100 + 20) / 40 = 28.
  std::string text = frame + "\nWARNING: " + std::to_string(ignored) + " of " +
                     std::to_string(s.records_read) + " records (" +
                     std::to_string((100 * ignored + s.records_read / 2) / s.records_read) +
                     "%) were ignored; the estimates rest on the " +
                     std::to_string(s.records_kept) + " kept.\nLikely causes:\n";
  for (const int r : order)
    text += "  " + std::to_string(s.records_ignored[index_of(r)]) + " " +
            kReasons[index_of(r)].what + ": " + kReasons[index_of(r)].likely_cause + "\n";
  return text + "QDLoutput.txt says why each record was ignored.\n" + frame + "\n";
}

std::vector<std::string> stop_reason(const std::vector<std::string>& paragraph,
                                     const std::string& last_line) {
  // With no paragraph, the last line stands alone. Both empty give an empty result.
  if (paragraph.empty()) {
    if (last_line.empty()) return {};
    return {last_line};
  }
  // Keeps the last kStopReasonLines lines: a paragraph of 5 starts at index 2, and one of 2 starts
  // at 0.
  const std::size_t from =
      paragraph.size() > kStopReasonLines ? paragraph.size() - kStopReasonLines : 0;
  return std::vector<std::string>(paragraph.begin() + static_cast<std::ptrdiff_t>(from),
                                  paragraph.end());
}

}  // namespace qdl
