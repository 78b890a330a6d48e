// The batch subcommand: one child run per folder, then sites.tsv and
// sites.svg from the folders' QDLresults.json.
#include "cli/batch_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "cli/child_runs.h"
#include "core/interruption.h"
#include "core/output_sink.h"
#include "io/input_file.h"
#include "io/replace_file.h"
#include "io/run_files.h"
#include "io/run_lock.h"
#include "io/whole_file.h"
#include "results/results_files.h"
#include "results/site_results.h"

namespace qdl {
namespace {

// The last line of a child's output that says something.
std::string last_line(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(from, end - from);
    if (!line.empty()) return line;
    end = from;
  }
  return "";
}

// The folder's QDLresults.json when this batch's run wrote it.
std::optional<std::string> fresh_results(const std::string& folder, std::time_t started) {
  const std::string path = path_in(folder, "QDLresults.json");
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_mtime < started) return std::nullopt;
  std::FILE* file = open_input_file(path);
  if (file == nullptr) return std::nullopt;
  std::string text;
  const bool read = read_rest(file, text);
  std::fclose(file);
  if (!read) return std::nullopt;
  return text;
}

SiteResult site_of(const std::string& folder, const ChildEnd& end, std::time_t started) {
  SiteResult site;
  site.folder = folder;
  if (!end.started) {
    site.stop = std::string("not started: the batch was interrupted by ") +
                signal_name(interruption_signal());
    return site;
  }
  std::error_code ignored;
  if (end.status != 0 && !std::filesystem::is_directory(folder, ignored)) {
    site.stop = "the folder no longer exists: it was removed or renamed while the batch ran";
    return site;
  }
  const auto json = fresh_results(folder, started);
  if (json) read_site_results(*json, site);
  if (end.status == 0 && site.completed) return site;
  site.completed = false;
  if (site.stop.empty()) site.stop = last_line(end.output);
  if (site.stop.empty()) site.stop = "the run ended with status " + std::to_string(end.status);
  return site;
}

// The warnings a folder's run gave on the screen (its summary's and that of
// many ignored records), each a line starting "WARNING: ", in order.
std::vector<std::string> warning_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (output.compare(start, 9, "WARNING: ") == 0)
      lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Why a folder's run stopped, on one line: the lines of its report that
// say why, as the run itself gives them, or the stop the batch saw.
std::string stop_text(const SiteResult& site) {
  if (site.stop_reason.empty()) return site.stop;
  std::string text;
  for (const std::string& line : site.stop_reason) text += (text.empty() ? "" : "; ") + line;
  return text;
}

// Two names of the same folder would have two runs write the same files.
std::optional<std::string> folder_named_twice(const std::vector<std::string>& folders) {
  std::vector<std::filesystem::path> seen;
  for (const std::string& folder : folders) {
    std::error_code failed;
    const auto path = std::filesystem::weakly_canonical(folder, failed);
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) return folder;
    seen.push_back(path);
  }
  return std::nullopt;
}

}  // namespace

int run_batch(const BatchOptions& options, const std::string& program, std::FILE* console,
              std::FILE* errors) {
  OutputSink screen(console, false);
  OutputSink problems(errors, false);
  if (const auto twice = folder_named_twice(options.folders)) {
    problems.write(
        "quorandelith: the folder %s is named twice\nRun 'quorandelith --help' for the commands "
        "and options.\n",
        twice->c_str());
    return 2;
  }

  // The folder of sites.tsv is held for the whole batch, unless a run of
  // the batch works in it: that run holds it then, and the batch takes it
  // once its runs have ended.
  const bool out_analysed =
      std::any_of(options.folders.begin(), options.folders.end(), [&](const std::string& f) {
        std::error_code ignored;
        return std::filesystem::equivalent(f, options.out, ignored);
      });
  std::unique_ptr<FolderLock> out_lock = std::make_unique<FolderLock>(options.out);
  if (out_lock->held_elsewhere()) {
    say_folder_taken(problems, "batch", options.out);
    return 1;
  }
  // An earlier batch's comparison must not pass for this one's, whatever
  // becomes of it.
  for (const char* name : kSitesFiles) remove_file_named(path_in(options.out, name));
  if (out_analysed) out_lock.reset();

  std::vector<std::vector<std::string>> runs;
  for (const std::string& folder : options.folders) {
    std::vector<std::string> args{"run"};
    if (options.seed) args.insert(args.end(), {"--seed", std::to_string(*options.seed)});
    for (const std::string& marker : options.markers) args.insert(args.end(), {"--marker", marker});
    // After "--" a folder named like an option is still a folder.
    args.insert(args.end(), {"--", folder});
    runs.push_back(args);
  }
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int jobs = options.jobs > 0 ? options.jobs : processors;

  const std::time_t started = std::time(nullptr);
  std::vector<SiteResult> sites(options.folders.size());
  int stopped = 0;
  int not_started = 0;
  keep_interruption_handlers();
  run_children(program, runs, jobs, [&](std::size_t index, const ChildEnd& end) {
    SiteResult& site = sites[index];
    site = site_of(options.folders[index], end, started);
    not_started += end.started ? 0 : 1;
    if (site.completed) {
      screen.write("%s: completed, %s samples kept\n", site.folder.c_str(),
                   site.samples_kept ? std::to_string(*site.samples_kept).c_str() : "no");
      for (const std::string& line : warning_lines(end.output))
        screen.write("  %s\n", line.c_str());
    } else {
      ++stopped;
      screen.write("%s: stopped: %s\n", site.folder.c_str(), stop_text(site).c_str());
    }
    screen.flush();
  });

  if (!out_lock) {
    out_lock = std::make_unique<FolderLock>(options.out);
    if (out_lock->held_elsewhere()) {
      say_folder_taken(problems, "batch", options.out);
      return 1;
    }
  }
  const bool tsv = replace_file(options.out, "sites.tsv", sites_tsv(sites), problems);
  const bool svg = replace_file(options.out, "sites.svg", sites_svg(sites), problems);
  if (tsv && svg) {
    screen.write("sites.tsv and sites.svg written in %s\n",
                 options.out == "." ? "the working folder" : options.out.c_str());
  }
  if (stopped > 0) {
    problems.write("quorandelith: %d of %zu folders did not complete\n", stopped, sites.size());
  }
  if (const int signal_number = interruption_signal(); signal_number != 0) {
    problems.write("quorandelith batch: interrupted by %s; %d folder(s) not started\n",
                   signal_name(signal_number), not_started);
    return 128 + signal_number;
  }
  return stopped == 0 && tsv && svg ? 0 : 1;
}

}  // namespace qdl
