// The import subcommand: its options, and the import from reading the table
// to the summary on the screen.
#include "cli/import_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>

#include "core/interruption.h"
#include "core/output_sink.h"
#include "core/parameter_rules.h"
#include "import/import_files.h"
#include "import/lab_table.h"
#include "import/printable_text.h"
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
  std::fprintf(console, "import: %s, %s-separated%s\n", request.table.c_str(),
               table.delimiter == '\t'  ? "tab"
               : table.delimiter == ',' ? "comma"
                                        : "semicolon",
               table.had_bom ? ", byte-order mark skipped" : "");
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

CLI::App* add_import_command(CLI::App& app, ImportRequest& request, const std::string& version) {
  CLI::App* import = app.add_subcommand(
      "import",
      "Read a lab's table (CSV or TSV with a header row) into one folder per site, each with "
      "QDLdatafile.txt, QDLparameters.txt, QDLlabels.json and import-log.tsv, ready for "
      "'quorandelith run'");
  import->set_version_flag("--version", version);
  import->add_option("TABLE", request.table, "the table: comma, tab or semicolon separated")
      ->required()
      ->check(CLI::ExistingFile);
  import->add_option("--out", request.out_dir, "the folder to write (created when missing)")
      ->required();
  import->add_option("--sample", request.options.sample_column, "column of the sample IDs")
      ->required();
  import->add_option("--site", request.options.site_column,
                     "column of the sites: one folder per site (default: one site, written "
                     "into the --out folder itself)");
  import
      ->add_option("--codons", request.options.codon_columns,
                   "one to three columns of calls, in codon order; their names are the marker "
                   "names (e.g. N51I,C59R,S108N)")
      ->required()
      ->delimiter(',')
      ->expected(1, 3);
  import->add_option("--moi", request.options.moi_column,
                     "column of the number of clones (MOI); without it the MOI is not known and "
                     "its distribution is estimated");
  import->add_option("--coding", request.coding, "how the calls are written (default: auto)")
      ->check(CLI::IsMember(coding_names()));
  import
      ->add_option("--data-type", request.options.data_type,
                   "1 to 4 (default: the number of codon columns; 4, the dhfr rule, needs "
                   "three)")
      ->check(CLI::Range(1, 4));
  import
      ->add_option("--max-clones", request.options.max_clones,
                   "1 to 20 (default: 6, or the largest MOI of the table when larger)")
      ->check(CLI::Range(1, kLargestMoi));
  import
      ->add_option("--distribution-type", request.options.distribution_type,
                   "0 negative binomial, 1 negative binomial with dispersal 20, 2 Poisson "
                   "(default: 0)")
      ->check(CLI::Range(0, 2));
  import
      ->add_option("--detection-limit", request.options.detection_limit,
                   "smallest share of a sample's clones at which a form is seen; when given, "
                   "minority clones are lost below it (default: every clone is seen)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Read as CLI11 will read it; the run's own rule then decides.
            double limit = 0.0;
  if (!CLI::detail::lexical_cast(text, limit) || !detection_limit_allowed(limit))
    return "the detection limit must be above 0 and at most 0.5 (only a minority of "
           "a sample's clones can go unseen)";
  return "";
},
          "", "detection limit"));
import
    ->add_option("--blank-moi", request.blank_moi,
                 "a blank MOI makes its site's MOI 'unknown' (default), or 'refuse' the row")
    ->check(CLI::IsMember({"unknown", "refuse"}));
import->add_flag("--strict", request.strict,
                 "write nothing, and end with status 1, when any row is refused");
import->add_flag("--replace", request.replace,
                 "replace the files of an earlier import, and remove the results of earlier "
                 "runs, in the folders written");
return import;
}  // namespace qdl

int run_import(ImportRequest& request, std::FILE* console, std::FILE* errors) {
  request.options.coding = *coding_from_name(request.coding);
  request.options.refuse_blank_moi = request.blank_moi == "refuse";
  try {
    import_data_type(request.options);
  } catch (const ImportError& e) {
    std::fprintf(errors, "quorandelith import: %s\n", e.what());
    return 2;
  }
  try {
    const LabTable table = read_lab_table(request.table);
    const ImportPlan plan = plan_import(table, request.options);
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
