// Joining the slices of an accuracy or convergence check. Each slice ran
// replicates A to B with the streams of the whole run, so its replicates
// are those of the whole run: the joined report is the header of the first
// slice, the replicates of every slice in order and the summary, which is
// worked out by the same bookkeeping a whole run does, replicate by
// replicate. The results files are written from the replicates as recorded.
#include "cli/merge_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/run_driver.h"
#include "core/interruption.h"
#include "core/output_sink.h"
#include "core/version.h"
#include "io/input_file.h"
#include "io/run_files.h"
#include "io/run_lock.h"
#include "io/whole_file.h"
#include "results/results_files.h"
#include "results/results_json_read.h"
#include "results/run_results.h"
#include "simulate/self_checks.h"

namespace qdl {
namespace {

// Why the parts cannot be joined, in words for the user.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One slice as its folder holds it: its results, and its report cut at
// the start of each replicate.
struct Part : SliceResults {
  std::string folder;
  std::string header;                 // the report before the first replicate
  std::vector<std::string> sections;  // the report of each replicate
};

std::string read_whole_file(const std::string& path) {
  // Never a FIFO or a device: one could hold the merge forever.
  std::FILE* file = open_input_file(path);
  if (file == nullptr && !regular_or_missing(path))
    throw Refusal(path + " is not a regular file (a FIFO, a device or a socket)");
  if (file == nullptr) throw Refusal("cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  const bool read = read_rest(file, text);
  std::fclose(file);
  if (!read) throw Refusal("cannot read " + path);
  return text;
}

void read_results(Part& part) {
  const std::string path = path_in(part.folder, "QDLresults.json");
  const std::string text = read_whole_file(path);
  try {
    static_cast<SliceResults&>(part) = slice_results_from_text(text);
  } catch (const UnjoinableSlice& slice) {
    switch (slice.reason()) {
      case UnjoinableSlice::Reason::other_version:
        throw Refusal(path + " was written by version " + slice.version() +
                      "; run every slice with version " + kVersion);
      case UnjoinableSlice::Reason::not_completed:
        throw Refusal(part.folder + " holds a run that did not complete; run that slice again");
      case UnjoinableSlice::Reason::whole_run:
        throw Refusal(part.folder +
                      " holds a whole run, not a slice; run each slice with --seed N "
                      "--replicates A-B");
      case UnjoinableSlice::Reason::field_analysis:
        throw Refusal(part.folder +
                      " holds an analysis of field data; only accuracy and convergence checks "
                      "are run in slices");
    }
    throw Refusal(path + " is not the results of a slice written by this program (" + slice.what() +
                  ")");
  } catch (const std::exception& e) {
    throw Refusal(path + " is not the results of a slice written by this program (" + e.what() +
                  ")");
  }
}

std::string replicate_start(int replicate) {
  return "\nStarting replicate number " + std::to_string(replicate) + "\n\n";
}

// Cuts the report into the header and one section per replicate; the
// report of a slice ends with the slice's closing line.
void read_report(Part& part) {
  const std::string path = path_in(part.folder, kReportFile);
  const std::string report = read_whole_file(path);
  const Refusal mismatch(path + " is not the report of the slice that " +
                         path_in(part.folder, "QDLresults.json") + " describes");
  const std::string end = slice_end_line(part.first, part.last, part.in_force.required_reps);
  if (report.size() < end.size() || report.compare(report.size() - end.size(), end.size(), end))
    throw mismatch;
  const std::size_t end_at = report.size() - end.size();
  std::size_t at = report.find(replicate_start(part.first));
  if (at == std::string::npos || at > end_at) throw mismatch;
  part.header = report.substr(0, at);
  for (int replicate = part.first; replicate <= part.last; ++replicate) {
    std::size_t next = end_at;
    if (replicate < part.last) next = report.find(replicate_start(replicate + 1), at + 1);
    if (next == std::string::npos || next > end_at) throw mismatch;
    part.sections.push_back(report.substr(at, next - at));
    at = next;
    if (replicate == part.last) break;  // the last may be the largest int
  }
}

// The text after the last line of `section` that starts with `label`, to
// the end of that line; "" when no line does.
std::string last_value(const std::string& section, const std::string& label) {
  const std::size_t at = section.rfind("\n" + label);
  if (at == std::string::npos) return "";
  const std::size_t from = at + 1 + label.size();
  return section.substr(from, section.find('\n', from) - from);
}

// The maximum log likelihood and an estimate as the report writes them.
std::string maximum_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%20.19f", value);
  return text;
}

std::string estimate_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Each replicate's section of the report must be the report of the
// replicate its results describe: a report of another seed, or results
// edited by hand, would give a joined report and results that disagree.
// Inside its results, each estimate must lie inside its own limits.
void check_replicates_agree(const Part& part) {
  for (std::size_t n = 0; n < part.replicates.size(); ++n) {
    const ReplicateResult& r = part.replicates[n];
    const std::string& section = part.sections[n];
    const std::string where =
        part.folder + ": replicate " + std::to_string(r.number) + " of the slice";
    const std::string reported = last_value(section, "maximum log likelihood=");
    if (reported != maximum_text(r.best_LnL))
      throw Refusal(where + " has the maximum log likelihood " + reported +
                    " in QDLoutput.txt, but " + maximum_text(r.best_LnL) +
                    " in QDLresults.json: they are not the report and results of one run");
    for (const Haplotype& h : kHaplotypes) {
      const LimitTriple& ci = entry(r.haplotype_CI, h);
      char label[64];
      std::snprintf(label, sizeof label, "best estimate of freq[%d][%d][%d]=", h.i, h.j, h.k);
      if (last_value(section, label) != estimate_text(ci[kBest]))
        throw Refusal(where + " has another " + std::string(label) +
                      " in QDLoutput.txt than in QDLresults.json: they are not the report and "
                      "results of one run");
      if (!r.has_limits || entry(r.haplotype_allowed, h) != 'y') continue;
      if (ci[kLower] > ci[kBest] || ci[kBest] > ci[kUpper])
        throw Refusal(where + " gives freq[" + std::to_string(h.i) + "][" + std::to_string(h.j) +
                      "][" + std::to_string(h.k) + "] an estimate outside its own limits in " +
                      "QDLresults.json");
    }
  }
}

// Refuses parts of different runs and parts that do not hold every
// replicate exactly once; leaves the parts in the order of their replicates.
void check_parts_belong_together(std::vector<Part>& parts) {
  const Part& a = parts.front();
  for (const Part& b : parts) {
    if (b.seed != a.seed)
      throw Refusal(b.folder + " was run with seed " + std::to_string(b.seed) + ", but " +
                    a.folder + " with seed " + std::to_string(a.seed) +
                    "; every slice of a run needs the same seed");
    if (!same_json_value(b.parameters_json, a.parameters_json))
      throw Refusal(b.folder + " was run with other parameters than " + a.folder + ": " +
                    parameter_difference(b.parameters_json, a.parameters_json));
    if (!same_json_value(b.data_json, a.data_json))
      throw Refusal(b.folder + " analysed other field data than " + a.folder +
                    ": their QDLdatafile.txt differ");
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const Part& x, const Part& y) { return x.first < y.first; });
  long long next = 1;  // one past the largest int after a slice ending there
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const Part& p = parts[n];
    if (p.first < next) {
      const Part& earlier = parts[n - 1];
      std::error_code unknown;
      if (std::filesystem::equivalent(earlier.folder, p.folder, unknown))
        throw Refusal(p.folder + " is given twice");
      throw Refusal("replicate " + std::to_string(p.first) + " is in both " + earlier.folder +
                    " and " + p.folder);
    }
    if (p.first > next)
      throw Refusal("replicates " + std::to_string(next) + " to " + std::to_string(p.first - 1) +
                    " are in none of the parts");
    next = static_cast<long long>(p.last) + 1;
  }
  const int replicates = a.in_force.required_reps;
  if (next <= replicates)
    throw Refusal("replicates " + std::to_string(next) + " to " + std::to_string(replicates) +
                  " are in none of the parts");
}

// The tables a replicate left behind that the self-check bookkeeping reads.
void restore_replicate_tables(const ReplicateResult& r, ReplicateTables& t) {
  t.best_LnL = r.best_LnL;
  t.haplotype_CI = r.haplotype_CI;
  t.true_freq = r.true_freq;
  for (const Haplotype& h : kHaplotypes)
    t.freq[index_of(h.i)][index_of(h.j)][index_of(h.k)] = entry(r.haplotype_CI, h)[kBest];
}

// The warnings a slice's results list, joined into `results`. Every slice
// repeats the run's opening lines, so the warnings written there are counted
// once, from the first slice. The note the joined run adds itself is not
// taken from any slice.
void add_slice_warnings(const Part& part, bool first_part, RunResults& results) {
  const char* note = unidentified_clone_distribution_note(part.in_force);
  for (WarningGroup warning : part.warnings) {
    if (note != nullptr && warning.text == note) continue;
    if (!first_part) {
      warning.count -= warning.before_replicates;
      warning.before_replicates = 0;
    }
    results.joined_watch().add_warning(warning);
  }
  results.joined_watch().add_not_listed(part.warnings_not_listed);
}

// The joined report, written through `results`' observer, and the results
// of the whole run in `results`. Returns the report's text, or nothing when
// it could not be composed.
std::optional<std::string> join_parts(const std::vector<Part>& parts, RunResults& results,
                                      OutputSink& errors) {
  const Part& first = parts.front();
  const AnalysisParameters& p = first.in_force;
  results.record_parameters_read(first.read);
  results.record_parameters_in_force(p);
  auto state = std::make_unique<AnalysisState>();
  state->params = p;

  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&buffer, &size);
  std::FILE* nowhere = std::fopen("/dev/null", "w");
  if (memory == nullptr || nowhere == nullptr) {
    errors.write("quorandelith merge: cannot compose the report: %s\n", std::strerror(errno));
    if (memory != nullptr) std::fclose(memory);
    if (nowhere != nullptr) std::fclose(nowhere);
    std::free(buffer);
    return std::nullopt;
  }
  bool written = false;
  {
    OutputSink report(memory, true);
    // The lines of each replicate are already in its section.
    OutputSink replicate_lines(nowhere, true);
    report.set_observer(&results.report_observer());
    report.write("%s", first.header.c_str());
    for (const Part& part : parts)
      for (std::size_t n = 0; n < part.replicates.size(); ++n) {
        const ReplicateResult& r = part.replicates[n];
        results.begin_replicate(*state, r.number);
        report.write("%s", part.sections[n].c_str());
        results.add_replicate(r);
        restore_replicate_tables(r, state->tables);
        if (p.check_hillclimb == 'y') update_convergence(*state, r.number);
        if (p.check_programme_accuracy == 'y') update_accuracy(*state, replicate_lines);
        state->counters.LnL_evaluations += r.likelihood_evaluations;
      }
    if (p.check_hillclimb == 'y') write_convergence_summary(*state, report);
    if (p.check_programme_accuracy == 'y') write_accuracy_summary(*state, report);
    report.set_observer(nullptr);
    written = report.close();
  }
  std::string text(buffer, size);
  std::free(buffer);
  if (!written) {
    errors.write("quorandelith merge: cannot compose the report\n");
    return std::nullopt;
  }
  for (std::size_t n = 0; n < parts.size(); ++n) add_slice_warnings(parts[n], n == 0, results);
  results.record_self_checks(*state);
  if (parts.back().field_data) results.set_field_data(*parts.back().field_data);
  results.record_end(state.get(), nullptr, RunEnd::completed, "");
  return text;
}

}  // namespace

namespace {

// The merge, up to the exit status; a stop asked for by a signal is thrown
// from any point before the writing starts.
int merge_and_write(const MergeOptions& options, OutputSink& errors) {
  std::vector<Part> parts;
  try {
    for (const std::string& folder : options.parts) {
      stop_if_interrupted();
      Part part;
      part.folder = folder;
      read_results(part);
      read_report(part);
      check_replicates_agree(part);
      parts.push_back(std::move(part));
    }
    check_parts_belong_together(parts);
    std::error_code ignored;
    for (const Part& part : parts)
      if (std::filesystem::equivalent(part.folder, options.out, ignored))
        throw Refusal("the joined run would overwrite the slice in " + part.folder +
                      "; give --out a folder of its own");
  } catch (const Refusal& refusal) {
    errors.write("quorandelith merge: %s\n", refusal.what());
    return 1;
  }

  RunResults results(parts.front().seed, parts.front().started);
  const auto report = join_parts(parts, results, errors);
  if (!report) return 1;
  std::error_code failure;
  std::filesystem::create_directories(options.out, failure);
  if (failure) {
    errors.write("quorandelith merge: cannot create %s: %s\n", options.out.c_str(),
                 failure.message().c_str());
    return 1;
  }
  const FolderLock lock(options.out);
  if (lock.held_elsewhere()) {
    say_folder_taken(errors, "merge", options.out);
    return 1;
  }
  // The files are written whole, each under a temporary name renamed into
  // place: a signal from here on is answered once they are all written.
  stop_if_interrupted();
  const bool report_saved = replace_file(options.out, kReportFile, *report, errors);
  const bool results_saved = write_results_files(results, options.out, errors);
  if (const int signal_number = interruption_signal(); signal_number != 0) {
    errors.write("quorandelith merge: interrupted by %s once the joined files were written\n",
                 signal_name(signal_number));
    return 128 + signal_number;
  }
  return report_saved && results_saved ? 0 : 1;
}

}  // namespace

int merge_parts(const MergeOptions& options, std::FILE* errors_stream) {
  OutputSink errors(errors_stream, false);
  try {
    return merge_and_write(options, errors);
  } catch (const RunInterrupted& stop) {
    errors.write("quorandelith merge: interrupted by %s; nothing was written\n",
                 signal_name(stop.signal_number()));
    return 128 + stop.signal_number();
  }
}

}  // namespace qdl
