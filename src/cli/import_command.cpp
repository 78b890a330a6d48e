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
#include "io/run_lock.h"

namespace qdl {
namespace {

// Refused rows shown on the screen; the log holds them all.
constexpr int kRefusalsShown = 10;

void say_refusals(const ImportPlan& plan, std::FILE* stream) {
  int shown = 0;
  for (const RowFate& r : plan.rows) {
    if (r.kept) continue;
    if (shown++ == kRefusalsShown) {
      std::fprintf(stream, "  ... and %d more\n", plan.refused - kRefusalsShown);
      break;
    }
    std::fprintf(stream, "  line %d%s%s%s: %s%s%s\n", r.line, r.sample.empty() ? "" : " (",
                 printable(r.sample).c_str(), r.sample.empty() ? "" : ")",
                 printable(r.column).c_str(), r.column.empty() ? "" : ": ",
                 printable(r.reason).c_str());
  }
}

void say_summary(const ImportPlan& plan, const LabTable& table, const ImportRequest& request,
                 std::FILE* console) {
  std::fprintf(console, "import: %s, %s\n", request.table.c_str(),
               printable(table_layout(table)).c_str());
  std::fprintf(console, "coding: %s (%s)\n", coding_name(plan.coding), plan.coding_reason.c_str());
  std::fprintf(console, "rows: %zu read, %zu kept, %d refused (see import-log.tsv)\n",
               plan.rows.size(), plan.rows.size() - static_cast<std::size_t>(plan.refused),
               plan.refused);
  say_refusals(plan, console);
  for (const SiteImport& site : plan.sites) {
    const std::string folder = site_directory(request.out_dir, site);
    if (site.records.empty()) {
      std::fprintf(console, "site %s: no sample kept, no data file written (%s)\n",
                   printable(site.site).c_str(), printable(folder).c_str());
      continue;
    }
    const auto without_moi =
        std::count_if(site.records.begin(), site.records.end(),
                      [](const ImportedRecord& r) { return r.moi == kMissingCall; });
    const std::string why = request.options.moi_column && without_moi > 0
                                ? " (" + std::to_string(without_moi) + " without an MOI)"
                                : "";
    std::fprintf(console, "site %s: %zu samples, data_type %d, clonality_known %c%s -> %s\n",
                 site.site.empty() ? "(one site)" : printable(site.site).c_str(),
                 site.records.size(), plan.data_type, site.clonality_known, why.c_str(),
                 printable(folder).c_str());
  }
}

}  // namespace

int run_import(ImportRequest& request, std::FILE* console, std::FILE* errors) {
  request.options.coding = *coding_from_name(request.coding);
  request.options.refuse_blank_moi = request.blank_moi == "refuse";
  if (request.table.empty() || request.options.codon_columns.empty()) {
    OutputSink error_sink(errors, false);
    error_sink.write("quorandelith import: %s\nRun with --help for more information.\n",
                     request.table.empty() ? "give the TABLE, or a call table with --aa-calls"
                                           : "--codons is required with a TABLE");
    return 2;
  }
  try {
    import_data_type(request.options);
  } catch (const ImportError& e) {
    std::fprintf(errors, "quorandelith import: %s\n", e.what());
    return 2;
  }
  try {
    const LabTable table =
        request.group ? request.group->table : read_table_file(request.table, request.sheet);
    ImportPlan plan = plan_import(table, request.options);
    if (request.group) add_group_fates(*request.group, plan);
    const ImportSource source{std::filesystem::path(request.table).filename().string(), &table,
                              &request.options};
    if (request.strict && plan.refused > 0) {
      std::fprintf(errors,
                   "quorandelith import: %d row(s) refused; with --strict nothing is "
                   "written\n",
                   plan.refused);
      say_refusals(plan, errors);
      return 1;
    }
    // Held until every file is written: a run working in one of the folders
    // would otherwise have its data replaced and its results removed.
    std::vector<std::string> folders{request.out_dir};
    for (const SiteImport& site : plan.sites)
      folders.push_back(site_directory(request.out_dir, site));
    stop_if_interrupted();
    FolderLocks locks;
    const std::string taken = locks.take(folders);
    if (!taken.empty()) {
      OutputSink error_sink(errors, false);
      say_folder_taken(error_sink, "import", taken);
      return 1;
    }
    const auto in_the_way = files_in_the_way(plan, request.out_dir);
    if (!request.replace && !in_the_way.empty()) {
      std::fprintf(errors,
                   "quorandelith import: %s already exists (%zu file(s) of an earlier import or "
                   "run); nothing is written. Give --replace to replace them\n",
                   in_the_way.front().c_str(), in_the_way.size());
      return 1;
    }
    OutputSink error_sink(errors, false);
    // Each file is written under a temporary name and renamed into place,
    // and the folders are written whole: a signal from here on is answered
    // once they are.
    const bool written = write_import(plan, source, request.out_dir, request.replace, error_sink);
    if (const int signal_number = interruption_signal(); signal_number != 0) {
      std::fprintf(errors, "quorandelith import: interrupted by %s once the folders were written\n",
                   signal_name(signal_number));
      return 128 + signal_number;
    }
    if (!written) return 1;
    say_summary(plan, table, request, console);
    return 0;
  } catch (const ImportError& e) {
    std::fprintf(errors, "quorandelith import: %s: %s\n", printable(request.table).c_str(),
                 printable(e.what()).c_str());
    return 1;
  } catch (const RunInterrupted& stop) {
    std::fprintf(errors, "quorandelith import: interrupted by %s; nothing was written\n",
                 signal_name(stop.signal_number()));
    return 128 + stop.signal_number();
  }
}

}  // namespace qdl
