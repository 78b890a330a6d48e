// The end-of-run summary and the warning about many ignored records.
#include "results/run_summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <vector>

#include "core/distribution_names.h"

namespace qdl {
namespace {

// Why records were ignored, and what usually lies behind it, by RecordFate
// less one.
struct IgnoreReason {
  const char* what;
  const char* likely_cause;
};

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
static_assert(std::size(kReasons) == kIgnoreReasons, "one reason for each ignored RecordFate");

// A number as the report prints it, "%f".
std::string as_printed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

std::string estimate_text(const LimitTriple& t, bool has_limits) {
  if (!has_limits) return as_printed(t[kBest]);
  return as_printed(t[kBest]) + " (" + as_printed(t[kLower]) + " to " + as_printed(t[kUpper]) + ")";
}

std::string records_lines(const FieldDataSummary& s) {
  int ignored = 0;
  for (const int n : s.records_ignored) ignored += n;
  std::string text = "Records read " + std::to_string(s.records_read) + ": kept " +
                     std::to_string(s.records_kept) + ", ignored " + std::to_string(ignored) + "\n";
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
  if (p.distribution_type == 0)
    text += "  dispersal (NB_disp) " + estimate_text(r.NB_disp_CI, r.has_limits) + "\n";
  text += "  mean number of clones per infected host " +
          estimate_text(r.conditional_mean_CI, r.has_clone_freq_CI) + "\n";
  text += "  frequency of 1, 2, ... clones:";
  for (int j = 1; j <= p.max_clones; ++j)
    text += " " + as_printed(r.fitted_clone_freq[index_of(j)]);
  return text + "\n";
}

std::string estimate_lines(const ReplicateResult& r, const AnalysisParameters& p) {
  std::string text = r.has_limits ? "Haplotype frequencies, estimate with 95% limits:\n"
                                  : "Haplotype frequencies, estimate:\n";
  for (const Haplotype& h : kHaplotypes) {
    if (entry(r.haplotype_allowed, h) != 'y') continue;
    text += "  " + haplotype_label(h) + "  " +
            estimate_text(entry(r.haplotype_CI, h), r.has_limits) + "\n";
  }
  if (r.clone_model) text += clone_lines(r, p);
  return text;
}

// The files the run writes; QDLmodels.tsv only when the comparison of
// distributions was asked for.
std::string where_lines(const std::string& directory, bool models_file) {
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
  if (data) text += records_lines(data->summary);
  if (p && !results.replicates().empty()) {
    const std::string mode = run_mode(*p);
    const ReplicateResult& last = results.replicates().back();
    if (mode == "field") {
      text += estimate_lines(last, *p);
    } else if (mode == "convergence_check") {
      text += "Convergence check: " + std::to_string(results.replicates().size()) +
              " climbs from random starts; their spread ends QDLoutput.txt\n";
    } else {
      text += "Accuracy check: " + std::to_string(results.replicates().size()) +
              " simulated data sets; the coverage of the intervals ends QDLoutput.txt\n";
    }
  }
  if (p)
    if (const char* note = unidentified_clone_distribution_note(*p))
      text += "WARNING: " + std::string(note) + "\n";
  return text + where_lines(directory, results.comparison_expected());
}

std::string ignored_records_warning(const RunResults& results) {
  const auto& data = results.field_data();
  if (!data) return "";
  const FieldDataSummary& s = data->summary;
  int ignored = 0;
  for (const int n : s.records_ignored) ignored += n;
  if (ignored * 10 <= s.records_read) return "";

  std::vector<int> order;
  for (int r = 0; r < kIgnoreReasons; ++r)
    if (s.records_ignored[index_of(r)] > 0) order.push_back(r);
  std::stable_sort(order.begin(), order.end(), [&s](int a, int b) {
    return s.records_ignored[index_of(a)] > s.records_ignored[index_of(b)];
  });

  const std::string frame(72, '!');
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

}  // namespace qdl
