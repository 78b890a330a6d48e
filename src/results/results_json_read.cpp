// Reading QDLresults.json back into the records the results files are
// written from. Each field is read under the name results_json writes; a
// missing field or one of the wrong type throws nlohmann::json::exception,
// a value out of range std::runtime_error.
#include "results/results_json_read.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/version.h"
#include "io/bounded_json.h"
#include "results/results_json.h"

namespace qdl {
namespace {

using Json = nlohmann::ordered_json;

// A JSON null reads back as a quiet NaN, because results_json writes every value that is not a
// finite number as null; an infinity that was written out therefore also comes back as NaN.
double number(const Json& value) {
  if (value.is_null()) return std::numeric_limits<double>::quiet_NaN();
  return value.get<double>();
}

// Keeps only the first character of the string, and '\0' when the string is empty. A value that is
// not a string throws.
char letter(const Json& value) {
  const std::string text = value.get<std::string>();
  return text.empty() ? '\0' : text[0];
}

// Fills the kLower, kBest and kUpper slots from "lower", "estimate" and "upper". Any one of them
// may be null and then reads as NaN.
LimitTriple triple(const Json& estimate) {
  LimitTriple t{};
  t[kLower] = number(estimate.at("lower"));
  t[kBest] = number(estimate.at("estimate"));
  t[kUpper] = number(estimate.at("upper"));
  return t;
}

// A haplotype given by its three digits, such as "011".
Haplotype haplotype_of(const Json& digits) {
  // Each entry of kHaplotypes is compared against its haplotype_digits, so only the
  // three-character texts the writer produces are accepted; any other text throws runtime_error.
  const std::string text = digits.get<std::string>();
  if (text.size() != 3) throw std::runtime_error("haplotype " + text);
  for (const Haplotype& h : kHaplotypes)
    if (haplotype_digits(h) == text) return h;
  throw std::runtime_error("haplotype " + text);
}

// Indexes a three-level table by the haplotype's i, j and k. It returns a writable reference so
// the readers below can fill their tables in place.
template <typename T>
T& entry_of(HaplotypeArray<T>& table, const Haplotype& h) {
  return table[index_of(h.i)][index_of(h.j)][index_of(h.k)];
}

// An index read from the file that must lie in 0..size-1.
std::size_t checked_index(const Json& value, int size) {
  // Example: codons are read with size kCodons + 1, so the file's 1-based codon numbers pass this
  // check and the callers subtract 1 to get slot 0 for codon 1.
  const int n = value.get<int>();
  if (n < 0 || n >= size) throw std::runtime_error("index " + std::to_string(n) + " out of range");
  return index_of(n);
}

// An estimate present in the file is one that was reported, so reported is set. The count's name
// is passed in because codon lines call it "mutants" and haplotype lines call it "count".
DirectEstimate direct_estimate(const Json& line, const char* count_name) {
  DirectEstimate d{};
  d.reported = true;
  d.count = line.at(count_name).get<int>();
  d.total = line.at("total").get<int>();
  d.frequency = number(line.at("frequency"));
  d.lower = number(line.at("lower"));
  d.upper = number(line.at("upper"));
  return d;
}

// block_index picks which of the summary's blocks the codon and haplotype lines of this JSON block
// fill. Codon numbers are turned from 1-based to 0-based slots.
void read_direct_count_block(const Json& block, int block_index, FieldDataSummary& s) {
  for (const Json& line : block.at("codons"))
    s.codon_estimates[index_of(block_index)][checked_index(line.at("codon"), kCodons + 1) - 1] =
        direct_estimate(line, "mutants");
  for (const Json& line : block.at("haplotypes"))
    entry_of(s.haplotype_estimates[index_of(block_index)], haplotype_of(line.at("haplotype"))) =
        direct_estimate(line, "count");
}

// The per-codon counts are always read. A null "joint" leaves joint_total and both joint tables at
// their zero defaults, and haplotype_prevalence then reports nothing for data types above 1.
void read_prevalence(const Json& prevalence, int data_type, FieldDataSummary& s) {
  for (const Json& line : prevalence.at("codons")) {
    const std::size_t c = checked_index(line.at("codon"), kCodons + 1) - 1;
    s.prev_wildtype[c] = line.at("wildtype").get<int>();
    s.prev_mutant[c] = line.at("mutant").get<int>();
    s.prev_total[c] = line.at("samples").get<int>();
  }
  const Json& joint = prevalence.at("joint");
  if (joint.is_null()) return;
  s.joint_total = joint.at("samples").get<int>();
  for (const Json& line : joint.at("combinations")) {
    const Haplotype h = haplotype_of(line.at("haplotype"));
    const int samples = line.at("samples").get<int>();
    // Two-codon data keep their joint counts in a two-level table by i and j, and the haplotype's
    // k is not used; every other data type uses the three-level joint3.
    if (data_type == 2) {
      s.joint2[index_of(h.i)][index_of(h.j)] = samples;
    } else {
      entry_of(s.joint3, h) = samples;
    }
  }
}

// NB_disp may be null, and then NB_disp_CI keeps the zeroed value of the caller's fresh
// ReplicateResult. has_clone_freq_CI is not read from the file but recomputed by the same rule
// record_replicate uses. Fitted lines are indexed by their clone count.
void read_clone_distribution(const Json& d, const AnalysisParameters& p, ReplicateResult& r) {
  r.NB_mean_CI = triple(d.at("NB_mean"));
  if (!d.at("NB_disp").is_null()) r.NB_disp_CI = triple(d.at("NB_disp"));
  r.conditional_mean_CI = triple(d.at("conditional_mean"));
  // A null upper limit of NB_mean is one the search did not find below its
  // ceiling; a replicate without limits writes none and finds none either.
  r.NB_mean_upper_found = !(r.has_limits && d.at("NB_mean").at("upper").is_null());
  r.has_clone_freq_CI = r.has_limits && p.distribution_type == 0;
  for (const Json& line : d.at("fitted")) {
    const std::size_t j = checked_index(line.at("clones"), kMoiSlots);
    r.fitted_clone_freq[j] = number(line.at("frequency"));
    r.clone_freq_CI[j][kLower] = number(line.at("at_lower_mean"));
    r.clone_freq_CI[j][kUpper] = number(line.at("at_upper_mean"));
  }
}

// Every parameter is required. The y/n options are single letters, taken from the first character
// of their strings.
AnalysisParameters parameters_from_json(const Json& parameters) {
  AnalysisParameters p{};
  p.data_type = parameters.at("data_type").get<int>();
  p.ML_precision = parameters.at("ML_precision").get<int>();
  p.CI_precision = parameters.at("CI_precision").get<int>();
  p.max_clones = parameters.at("max_clones").get<int>();
  p.lose_minority_clones = letter(parameters.at("lose_minority_clones"));
  p.detection_limit = number(parameters.at("detection_limit"));
  p.clonality_known = letter(parameters.at("clonality_known"));
  p.distribution_type = parameters.at("distribution_type").get<int>();
  p.check_hillclimb = letter(parameters.at("check_hillclimb"));
  p.check_programme_accuracy = letter(parameters.at("check_programme_accuracy"));
  p.simulation_transmission_intensity = letter(parameters.at("simulation_transmission_intensity"));
  p.required_dataset_size = parameters.at("required_dataset_size").get<int>();
  p.required_reps = parameters.at("required_reps").get<int>();
  return p;
}

// has_limits and simulated are derived from the parameters in force, as record_replicate derives
// them, and are not stored in the file. NB_mean_upper_found defaults to true and is changed only
// by read_clone_distribution.
ReplicateResult replicate_from_json(const Json& replicate, const AnalysisParameters& in_force) {
  ReplicateResult r{};
  r.number = replicate.at("replicate").get<int>();
  r.records = replicate.at("records").get<int>();
  r.best_LnL = number(replicate.at("max_log_likelihood"));
  r.ln_multinomial_coeff = number(replicate.at("ln_multinomial_coefficient"));
  r.has_limits = in_force.check_hillclimb != 'y';
  r.NB_mean_upper_found = true;
  r.simulated = in_force.check_programme_accuracy == 'y';
  const Json& haplotypes = replicate.at("haplotypes");
  // Exactly one line per haplotype is expected, so that every entry of haplotype_allowed and
  // haplotype_CI is filled.
  if (haplotypes.size() != kHaplotypes.size())
    throw std::runtime_error("a replicate must list eight haplotypes");
  for (const Json& line : haplotypes) {
    const Haplotype h = haplotype_of(line.at("haplotype"));
    entry_of(r.haplotype_allowed, h) = line.at("in_model").get<bool>() ? 'y' : 'n';
    entry_of(r.haplotype_CI, h) = triple(line);
    // Only replicates of an accuracy check carry "true_frequency"; other replicates have no such
    // field to read.
    if (r.simulated) entry_of(r.true_freq, h) = number(line.at("true_frequency"));
  }
  // The "clone_distribution" object is required only when the parameters fit a clone distribution;
  // otherwise it is not read at all.
  r.clone_model = clone_distribution_fitted(in_force);
  if (r.clone_model) read_clone_distribution(replicate.at("clone_distribution"), in_force, r);
  r.seconds = number(replicate.at("seconds"));
  r.likelihood_evaluations = replicate.at("likelihood_evaluations").get<long long>();
  return r;
}

// The ignored-record counts are looked up under the names ignore_reason_name gives for reasons 0
// to kIgnoreReasons - 1, so every reason must be present. Each observation cell's three genotype
// codes and its MOI slot are range-checked before the count is stored.
FieldDataResult field_data_from_json(const Json& data, int data_type) {
  FieldDataResult d{};
  FieldDataSummary& s = d.summary;
  s.opened = true;
  s.read_to_end = data.at("read_to_end").get<bool>();
  s.records_read = data.at("records_read").get<int>();
  s.records_kept = data.at("records_kept").get<int>();
  for (int reason = 0; reason < kIgnoreReasons; ++reason)
    s.records_ignored[index_of(reason)] =
        data.at("records_ignored").at(ignore_reason_name(reason)).get<int>();
  d.n_field_records = data.at("samples_analysed").get<int>();
  d.total_clones = data.at("clones_analysed").get<int>();
  for (const Json& cell : data.at("observations")) {
    const Json& genotype = cell.at("genotype");
    // Samples of unknown MOI are counted in slot 1.
    const std::size_t moi = cell.at("moi").is_null() ? 1 : checked_index(cell.at("moi"), kMoiSlots);
    d.observed[checked_index(genotype.at(0), kGenotypeCodes)][checked_index(
        genotype.at(1), kGenotypeCodes)][checked_index(genotype.at(2), kGenotypeCodes)][moi] =
        cell.at("samples").get<int>();
  }
  const Json& blocks = data.at("direct_counts");
  // The three direct-count blocks fill the summary's blocks kMoi1Block, kLowMoiBlock and
  // kUnambiguousBlock.
  read_direct_count_block(blocks.at("moi_1"), kMoi1Block, s);
  read_direct_count_block(blocks.at("moi_up_to_2"), kLowMoiBlock, s);
  read_direct_count_block(blocks.at("unambiguous"), kUnambiguousBlock, s);
  read_prevalence(data.at("prevalence"), data_type, s);
  return d;
}

// Each group is checked against itself: its pattern must be what warning_pattern derives from its
// text, it must hold one min/max pair per number in the text, and its counts must be non-negative
// with before_replicates not above count. A null first_replicate reads as 0.
std::vector<WarningGroup> warnings_from_json(const Json& warnings) {
  std::vector<WarningGroup> groups;
  for (const Json& w : warnings) {
    const std::string name = w.at("kind").get<std::string>();
    const auto kind = warning_kind_named(name);
    if (!kind) throw std::runtime_error("warning kind " + name);
    const Json& first = w.at("first_replicate");
    WarningGroup group{*kind,
                       w.at("pattern").get<std::string>(),
                       w.at("text").get<std::string>(),
                       w.at("count").get<long long>(),
                       first.is_null() ? 0 : first.get<int>(),
                       w.at("before_replicates").get<long long>(),
                       {}};
    // The pattern is the text's: the groups of two runs join on it.
    std::vector<double> numbers;
    if (warning_pattern(group.text, numbers) != group.pattern)
      throw std::runtime_error("warning pattern " + group.pattern);
    for (const Json& v : w.at("values"))
      group.values.push_back({number(v.at("min")), number(v.at("max"))});
    if (group.values.size() != numbers.size())
      throw std::runtime_error("values of warning " + group.pattern);
    if (group.count < 0 || group.before_replicates < 0 || group.before_replicates > group.count ||
        group.first_replicate < 0)
      throw std::runtime_error("counts of warning " + group.pattern);
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace

// The message is the same for every reason. version is meaningful only with other_version and is
// empty otherwise.
UnjoinableSlice::UnjoinableSlice(Reason reason, std::string version)
    : std::runtime_error("the results of a slice that cannot be joined"),
      reason_(reason),
      version_(std::move(version)) {}

// The checks run in the order of UnjoinableSlice's reasons: version, completion, a slice being
// present, then a mode other than field. A file from another program is turned away before any of
// them, with a plain runtime_error.
SliceResults slice_results_from_text(const std::string& text) {
  using Reason = UnjoinableSlice::Reason;
  const Json doc = parse_bounded_json<Json>(text);
  if (doc.at("program") != "Quorandelith") throw std::runtime_error("another program wrote it");
  if (doc.at("version") != kVersion)
    throw UnjoinableSlice(Reason::other_version, doc.at("version").dump());
  if (!doc.at("completed").get<bool>()) throw UnjoinableSlice(Reason::not_completed, "");
  if (doc.at("slice").is_null()) throw UnjoinableSlice(Reason::whole_run, "");
  if (doc.at("mode") == "field") throw UnjoinableSlice(Reason::field_analysis, "");
  SliceResults slice;
  slice.read = parameters_from_json(doc.at("parameters"));
  // in_force differs from read only in required_reps, which a slice records apart from its
  // parameters as "replicates_requested".
  slice.in_force = slice.read;
  slice.in_force.required_reps = doc.at("replicates_requested").get<int>();
  slice.seed = doc.at("seed").get<std::uint32_t>();
  slice.first = doc.at("slice").at("first_replicate").get<int>();
  slice.last = doc.at("slice").at("last_replicate").get<int>();
  // Example: for slice 5..7, the replicates must be numbered 5, 6 and 7 in that order. expected
  // then ends at 8, which equals last + 1; a shorter list leaves it lower and throws.
  long long expected = slice.first;  // one past the largest int after a slice ending there
  for (const Json& replicate : doc.at("replicates")) {
    slice.replicates.push_back(replicate_from_json(replicate, slice.in_force));
    if (slice.replicates.back().number != expected++)
      throw std::runtime_error("its replicates are not those of its slice");
  }
  if (expected != static_cast<long long>(slice.last) + 1)
    throw std::runtime_error("replicates are missing");
  // Only a convergence check records field data in a slice; every other slice leaves field_data
  // empty.
  if (slice.in_force.check_hillclimb == 'y')
    slice.field_data = field_data_from_json(doc.at("data"), slice.in_force.data_type);
  slice.warnings = warnings_from_json(doc.at("warnings"));
  slice.warnings_not_listed = doc.at("warnings_not_listed").get<long long>();
  slice.started = doc.at("started").get<std::string>();
  // The parameter and data objects are kept as JSON text so that two slices can be compared with
  // same_json_value and parameter_difference.
  slice.parameters_json = doc.at("parameters").dump();
  slice.data_json = doc.at("data").dump();
  return slice;
}

// Both texts are parsed before comparing, so layout differences between them do not matter. Text
// that is not JSON throws.
bool same_json_value(const std::string& ours, const std::string& theirs) {
  return Json::parse(ours) == Json::parse(theirs);
}

// Walks the members of theirs in their order and reports the first one that ours lacks or holds
// differently. Example: ours {"max_clones":5} and theirs {"max_clones":6} give "max_clones 5, not
// 6". A member present only in ours is never reported.
std::string parameter_difference(const std::string& ours_text, const std::string& theirs_text) {
  const Json ours = Json::parse(ours_text);
  const Json theirs = Json::parse(theirs_text);
  for (const auto& [name, value] : theirs.items())
    if (!ours.contains(name) || ours.at(name) != value)
      return name + " " + (ours.contains(name) ? ours.at(name).dump() : "none") + ", not " +
             value.dump();
  return "other parameters";
}

}  // namespace qdl
