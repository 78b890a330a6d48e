// The import subcommand: its options, and the import from reading the table
// to the summary on the screen.
#include "cli/import_command.h"

#include <algorithm>
#include <filesystem>

#include "core/interruption.h"
#include "core/output_sink.h"
#include "core/parameter_rules.h"
#include "import/import_files.h"
#include "import/lab_table.h"
#include "import/printable_text.h"
#include "import/table_file.h"
#include "io/replace_file.h"
#include "io/run_lock.h"

namespace qdl {
namespace {

// Refused rows shown on the screen; the log holds them all.
constexpr int kRefusalsShown = 10;

// Walks every row of the plan, skips the kept ones and prints each refused row until
// kRefusalsShown have been printed. At the next refused row it prints one line with the count of
// the rest and stops. For example, 14 refused rows show 10 lines and then "... and 4 more".
void say_refusals(const ImportPlan& plan, OutputSink& out) {
  int shown = 0;
  for (const RowFate& r : plan.rows) {
    if (r.kept) continue;
    // The post-increment compares before it counts, so only an eleventh refused row ends the loop.
    // With exactly ten refused rows the "more" line never appears.
    if (shown++ == kRefusalsShown) {
      out.write("  ... and %d more\n", plan.refused - kRefusalsShown);
      break;
    }
    // The parenthesised sample and the column with its colon appear only when they are non-empty.
    // All text taken from the table goes through printable before it reaches the screen.
    out.write("  line %d%s%s%s: %s%s%s\n", r.line, r.sample.empty() ? "" : " (",
              printable(r.sample).c_str(), r.sample.empty() ? "" : ")", printable(r.column).c_str(),
              r.column.empty() ? "" : ": ", printable(r.reason).c_str());
  }
}

// Called only after a successful write. It prints the table and its layout, any decimal-comma
// note, the coding and the row counts, then the refusals and one or two lines per site.
void say_summary(const ImportPlan& plan, const LabTable& table, const ImportRequest& request,
                 OutputSink& console) {
  console.write("import: %s, %s\n", request.table.c_str(), printable(table_layout(table)).c_str());
  if (const std::string note = decimal_comma_note(plan); !note.empty())
    console.write("decimal commas: %s\n", printable(note).c_str());
  console.write("coding: %s (%s)\n", coding_name(plan.coding), plan.coding_reason.c_str());
  // The kept count is derived: 200 rows read with 7 refused prints 193 kept.
  console.write("rows: %zu read, %zu kept, %d refused (see import-log.tsv)\n", plan.rows.size(),
                plan.rows.size() - static_cast<std::size_t>(plan.refused), plan.refused);
  say_refusals(plan, console);
  for (const SiteImport& site : plan.sites) {
    const std::string folder = site_directory(request.out_dir, site);
    // A site with no kept sample still gets a line naming its folder, so the user sees why no data
    // file is in it.
    if (site.records.empty()) {
      console.write("site %s: no sample kept, no data file written (%s)\n",
                    printable(site.site).c_str(), printable(folder).c_str());
      continue;
    }
    // Counts the site's records whose MOI is kMissingCall. They are mentioned only when an MOI
    // column was asked for and at least one is missing.
    const auto without_moi =
        std::count_if(site.records.begin(), site.records.end(),
                      [](const ImportedRecord& r) { return r.moi == kMissingCall; });
    const std::string why = request.options.moi_column && without_moi > 0
                                ? " (" + std::to_string(without_moi) + " without an MOI)"
                                : "";
    // plan.loci chooses the wording. Locus imports give the number of markers and max_clones; the
    // others give the data_type.
    if (plan.loci)
      console.write("site %s: %zu samples, %zu loci, max_clones %d, clonality_known %c%s -> %s\n",
                    site.site.empty() ? "(one site)" : printable(site.site).c_str(),
                    site.records.size(), plan.markers.size(), site.max_clones, site.clonality_known,
                    why.c_str(), printable(folder).c_str());
    else
      console.write("site %s: %zu samples, data_type %d, clonality_known %c%s -> %s\n",
                    site.site.empty() ? "(one site)" : printable(site.site).c_str(),
                    site.records.size(), plan.data_type, site.clonality_known, why.c_str(),
                    printable(folder).c_str());
    console.write("  clonality_known %c: %s\n", site.clonality_known, moi_model_note(site).c_str());
  }
}

// More than a tenth of the rows refused: the import stops, and writes only
// the whole table's log into the output folder, unless an earlier import's
// log lies there and --replace was not given.
int refuse_share(const ImportPlan& plan, const ImportSource& source, const ImportRequest& request,
                 OutputSink& errors) {
  // The most common refusal and its likely fix are shown first, so the user can correct the table
  // before reading the log.
  const CommonRefusal common = most_common_refusal(plan);
  // For example, 30 of 200 rows refused prints 15%.
  const double percent =
      100.0 * static_cast<double>(plan.refused) / static_cast<double>(plan.rows.size());
  errors.write(
      "quorandelith import: %d of %zu rows are refused (%.0f%%), more than a tenth of the "
      "table; no site folder is written\n",
      plan.refused, plan.rows.size(), percent);
  errors.write("  most common reason (%d row(s)): %s\n", common.rows,
               printable(common.example).c_str());
  errors.write("  likely fix: %s\n", likely_fix(common.kind, plan).c_str());
  if (const std::string note = decimal_comma_note(plan); !note.empty())
    errors.write("  decimal commas: %s\n", printable(note).c_str());
  const std::string log = request.out_dir + "/import-log.tsv";
  std::error_code error;
  // symlink_status does not follow a link, so any entry at that path counts, including a dangling
  // link. A status that cannot be read also counts, unless the entry reads as the log of a stopped
  // import. Such a log may always be overwritten.
  const bool log_in_the_way =
      std::filesystem::symlink_status(log, error).type() != std::filesystem::file_type::not_found &&
      !is_stopped_import_log(log);
  if (log_in_the_way && !request.replace) {
    errors.write(
        "  %s of an earlier import is left as it was (give --replace to write this table's log "
        "there)\n",
        printable(log).c_str());
  } else {
    // The same error_code is reused here; create_directories clears it on success, so only its own
    // failure is caught.
    std::filesystem::create_directories(request.out_dir, error);
    if (error || !replace_file(request.out_dir, "import-log.tsv",
                               stopped_import_log_text(plan, source), errors)) {
      errors.write("  the log could not be written to %s\n", printable(request.out_dir).c_str());
      return 1;
    }
    errors.write("  every row and its reasons: %s\n", printable(log).c_str());
  }
  // The status is 1 whether or not the log was written, since no site folder is ever written on
  // this path.
  errors.write("  give --accept-refusals to import the rows that are kept all the same\n");
  return 1;
}

}  // namespace

// Order matters. First the options are checked (status 2), then the table is read and planned.
// After that come the strict check, the folder locks, the refusal share and the files in the way,
// and only then the write, the signal check and the summary.
int run_import(ImportRequest& request, std::FILE* console_stream, std::FILE* errors_stream) {
  OutputSink console(console_stream, false);
  OutputSink errors(errors_stream, false);
  request.options.coding = *coding_from_name(request.coding);
  // Only the exact value "refuse" refuses rows with a blank MOI; any other value leaves them in.
  request.options.refuse_blank_moi = request.blank_moi == "refuse";
  if (request.table.empty() || request.options.codon_columns.empty()) {
    errors.write("quorandelith import: %s\nRun with --help for more information.\n",
                 request.table.empty() ? "give the TABLE, or a call table with --aa-calls"
                                       : "--codons is required with a TABLE");
    return 2;
  }
  // Option errors found here are reported with status 2 before the table is read. ImportError from
  // reading the table later gives 1.
  try {
    import_data_type(request.options);
    if (imports_loci(request.options)) import_locus_names(request.options);
  } catch (const ImportError& e) {
    errors.write("quorandelith import: %s\n", e.what());
    return 2;
  }
  try {
    // A group table built from a call table replaces the file named by TABLE.
    const LabTable table =
        request.group ? request.group->table : read_table_file(request.table, request.sheet);
    ImportPlan plan = plan_import(table, request.options);
    if (request.group) add_group_fates(*request.group, plan);
    // source points into table and request.options, which both outlive it only within this try
    // block.
    const ImportSource source{std::filesystem::path(request.table).filename().string(), &table,
                              &request.options};
    // With --strict, any refusal stops the import before any lock is taken or file written. The
    // refusals are shown on the error stream.
    if (request.strict && plan.refused > 0) {
      errors.write(
          "quorandelith import: %d row(s) refused; with --strict nothing is "
          "written\n",
          plan.refused);
      say_refusals(plan, errors);
      return 1;
    }
    // Held until every file is written: a run working in one of the folders
    // would otherwise have its data replaced and its results removed.
    std::vector<std::string> folders{request.out_dir};
    // Every site gets its folder locked, even a site with no kept sample.
    for (const SiteImport& site : plan.sites)
      folders.push_back(site_directory(request.out_dir, site));
    // A signal already received is thrown here as RunInterrupted and reported below as nothing
    // written.
    stop_if_interrupted();
    FolderLocks locks;
    // take returns the first folder that another run holds, or "" when all are now held. The locks
    // last until run_import returns.
    const std::string taken = locks.take(folders);
    if (!taken.empty()) {
      say_folder_taken(errors, "import", taken);
      return 1;
    }
    // Checked after locking, so a stopped import's log is also written under the lock.
    if (too_many_refused(plan) && !request.accept_refusals)
      return refuse_share(plan, source, request, errors);
    const auto in_the_way = files_in_the_way(plan, request.out_dir);
    if (!request.replace && !in_the_way.empty()) {
      errors.write(
          "quorandelith import: %s already exists (%zu file(s) of an earlier import or "
          "run); nothing is written. Give --replace to replace them\n",
          in_the_way.front().c_str(), in_the_way.size());
      return 1;
    }
    // Each file is written under a temporary name and renamed into place,
    // and the folders are written whole: a signal from here on is answered
    // once they are.
    const bool written = write_import(plan, source, request.out_dir, request.replace, errors);
    // A signal that arrived during the write is reported as 128 plus its number, even if the write
    // failed: SIGINT (2) gives 130.
    if (const int signal_number = interruption_signal(); signal_number != 0) {
      errors.write("quorandelith import: interrupted by %s once the folders were written\n",
                   signal_name(signal_number));
      return 128 + signal_number;
    }
    if (!written) return 1;
    say_summary(plan, table, request, console);
    return 0;
  } catch (const ImportError& e) {
    errors.write("quorandelith import: %s: %s\n", printable(request.table).c_str(),
                 printable(e.what()).c_str());
    return 1;
  } catch (const RunInterrupted& stop) {
    errors.write("quorandelith import: interrupted by %s; nothing was written\n",
                 signal_name(stop.signal_number()));
    return 128 + stop.signal_number();
  }
}

}  // namespace qdl
