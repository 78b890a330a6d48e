// Writing the folders of an import; everything they hold was worked out
// beforehand, so a refusal leaves nothing behind.
#include "import/import_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "core/parameter_rules.h"
#include "import/printable_text.h"
#include "io/record_labels.h"
#include "io/replace_file.h"
#include "io/run_files.h"

namespace qdl {
namespace {

// The files an import writes, and the results a run writes beside them.
constexpr const char* kDataFile = "QDLdatafile.txt";
constexpr const char* kLociFile = "QDLloci.tsv";
const std::vector<std::string> kImportFiles{kDataFile, kLociFile, "QDLparameters.txt", kLabelsFile,
                                            "import-log.tsv"};
// The report and results of a run of a site folder, and what a batch wrote
// in the output folder: each is stale once the data it came from are
// replaced.
std::vector<std::string> run_files() {
  std::vector<std::string> names{kReportFile};
  names.insert(names.end(), std::begin(kResultsFiles), std::end(kResultsFiles));
  return names;
}
const std::vector<std::string> kRunFiles = run_files();
const std::vector<std::string> kBatchFiles(std::begin(kSitesFiles), std::end(kSitesFiles));

// The first line of the log of an import that stopped on too many refused
// rows.
constexpr const char* kStoppedLogLine =
    "# stopped\tmore than a tenth of the rows are refused: no site folder is written\n";

// A field of the log: tabs and line ends would break its columns, and
// bytes that are not UTF-8 would make the log unreadable as text; both are
// escaped.
std::string log_field(const std::string& text) {
  return printable(text);
}

// What an import killed between writing a file and renaming it left in
// `folder`: the temporaries of the import's own files, removed before it
// writes there again.
void remove_left_temporaries(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    for (const std::string& file : kImportFiles)
      if (name.rfind(file + ".tmp-", 0) == 0) std::filesystem::remove(entry.path(), error);
  }
}

std::string clonality_line(const SiteImport& site) {
  switch (site.clonality_known) {
    case 'y':
      return "y\tclonality_known: each sample's MOI is in the data file\n";
    case 'p':
      return "p\tclonality_known: the MOI is in the data file for some samples only\n";
    default:
      return "n\tclonality_known: the MOI is not known\n";
  }
}

// The transmission intensity, required even when nothing is simulated;
// when max_clones is too small for an accuracy check at it, the note says
// what such a check needs.
std::string intensity_line(int max_clones) {
  constexpr char kIntensity = 'H';
  std::string line = std::string(1, kIntensity) +
                     "\tsimulation_transmission_intensity: required even when nothing is simulated";
  if (!max_clones_hold_simulated_hosts(max_clones, kIntensity))
    line += "; an accuracy check at H needs max_clones " +
            std::to_string(most_simulated_clones('H')) + " or more, at L " +
            std::to_string(most_simulated_clones('L')) + " or more";
  return line + "\n";
}

// Line 14 of a parameter file of partly known MOI: the share of samples
// with a measured MOI, which an accuracy check gives its simulated samples.
std::string measured_share_line(const SiteImport& site) {
  const auto without = std::count_if(site.records.begin(), site.records.end(),
                                     [](const ImportedRecord& r) { return r.moi == kMissingCall; });
  const double share =
      1.0 - static_cast<double>(without) / static_cast<double>(site.records.size());
  char number[32];
  std::snprintf(number, sizeof number, "%.6f", share);
  return std::string(number) + "\tmeasured_moi_share: share of samples with an MOI\n";
}

// The code at codon `codon` of a three-codon record: 0 at a codon not
// analysed.
int code_at(const ImportedRecord& r, std::size_t codon) {
  return codon < r.codes.size() ? r.codes[codon] : 0;
}

// A call or an MOI as QDLloci.tsv holds it: NA when missing.
std::string loci_field(int value) {
  return value == kMissingCall ? "NA" : std::to_string(value);
}

// The first line of the parameter file: the data_type, or the word that
// asks for the analysis of loci.
std::string analysis_line(const ImportPlan& plan) {
  std::string markers;
  for (const std::string& name : plan.markers) markers += (markers.empty() ? "" : ", ") + name;
  if (plan.loci)
    return "loci\tanalysis of " + std::to_string(plan.markers.size()) + " loci, " +
           std::to_string(1 << plan.markers.size()) + " haplotypes (" + markers + ")\n";
  const char* data_type_note[] = {"", "codon 1 only, two haplotypes",
                                  "codons 1 and 2, four haplotypes",
                                  "codons 1, 2 and 3, eight haplotypes",
                                  "codons 1, 2 and 3 under the dhfr rule, five haplotypes"};
  return std::to_string(plan.data_type) + "\tdata_type: " + data_type_note[plan.data_type] + " (" +
         markers + ")\n";
}

}  // namespace

std::string datafile_text(const SiteImport& site) {
  std::string text;
  char line[64];
  for (const ImportedRecord& r : site.records) {
    std::snprintf(line, sizeof line, "%d %d %d %d\n", code_at(r, 0), code_at(r, 1), code_at(r, 2),
                  r.moi);
    text += line;
  }
  return text;
}

std::string loci_text(const ImportPlan& plan, const SiteImport& site,
                      const ImportOptions& options) {
  std::string text = "sample";
  for (const std::string& name : plan.markers) text += "\t" + name;
  if (options.moi_column) text += "\tmoi";
  text += "\n";
  for (const ImportedRecord& r : site.records) {
    text += printable(r.sample);
    for (const int code : r.codes) text += "\t" + loci_field(code);
    if (options.moi_column) text += "\t" + loci_field(r.moi);
    text += "\n";
  }
  return text;
}

std::string parameters_text(const ImportPlan& plan, const SiteImport& site,
                            const ImportOptions& options) {
  const bool lose = options.detection_limit.has_value();
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", options.detection_limit.value_or(0.1));
  std::string text = analysis_line(plan);
  text += "6\tML_precision: precision levels of the estimating hill-climb\n";
  text += "4\tCI_precision: precision levels of the climbs of the confidence-limit search\n";
  text +=
      std::to_string(site.max_clones) + "\tmax_clones: largest number of clones per infection\n";
  text += std::string(lose ? "y\tlose_minority_clones: a form in few clones goes unseen\n"
                           : "n\tlose_minority_clones: every clone of a sample is seen\n");
  text +=
      std::string(limit) + (lose ? "\tdetection_limit: smallest share of clones seen\n"
                                 : "\tdetection_limit: used only when minority clones are lost\n");
  text += clonality_line(site);
  text +=
      std::to_string(options.distribution_type) +
      (site.clonality_known == 'y' ? "\tdistribution_type: used only when the MOI is not known\n"
                                   : "\tdistribution_type: the distribution of clones fitted\n");
  text += "n\tcheck_hillclimb\n";
  text += "n\tcheck_programme_accuracy\n";
  text += intensity_line(site.max_clones);
  text += "100\trequired_dataset_size: used only by the accuracy check\n";
  text += "1\trequired_reps: one replicate for a field analysis\n";
  if (site.clonality_known == 'p') text += measured_share_line(site);
  return text;
}

std::string labels_text(const ImportPlan& plan, const SiteImport& site,
                        const ImportSource& source) {
  RecordLabels labels;
  labels.table = source.table_name;
  labels.coding = coding_name(plan.coding);
  labels.markers = plan.markers;
  labels.datafile_sha256 = datafile_digest(datafile_text(site));
  for (const ImportedRecord& r : site.records) {
    labels.samples.push_back(printable(r.sample));
    labels.lines.push_back(r.line);
  }
  return record_labels_json(labels);
}

std::string import_log_text(const ImportPlan& plan, const std::vector<RowFate>& rows,
                            const ImportSource& source) {
  const LabTable& table = *source.table;
  std::string text =
      "# table\t" + log_field(source.table_name) + " (" + log_field(table_layout(table)) + ")\n";
  text += "# coding\t" + std::string(coding_name(plan.coding)) + " (" +
          log_field(plan.coding_reason) + ")\n";
  if (const std::string note = decimal_comma_note(plan); !note.empty())
    text += "# decimal commas\t" + log_field(note) + "\n";
  text += "line\tsample\tsite\tstatus\trecord\tcolumn\treason\n";
  for (const RowFate& r : rows) {
    text += std::to_string(r.line) + '\t' + log_field(r.sample) + '\t' + log_field(r.site) + '\t' +
            (r.kept ? "kept" : "refused") + '\t' + (r.kept ? std::to_string(r.record) : "") + '\t' +
            log_field(r.column) + '\t' + log_field(r.reason) + '\n';
  }
  return text;
}

std::string stopped_import_log_text(const ImportPlan& plan, const ImportSource& source) {
  return std::string(kStoppedLogLine) + import_log_text(plan, plan.rows, source);
}

bool is_stopped_import_log(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const std::string wanted = kStoppedLogLine;
  std::string start(wanted.size(), '\0');
  const std::size_t got = std::fread(start.data(), 1, start.size(), file);
  std::fclose(file);
  return got == wanted.size() && start == wanted;
}

std::string site_directory(const std::string& out_dir, const SiteImport& site) {
  return site.folder.empty() ? out_dir : out_dir + "/" + site.folder;
}

std::vector<std::string> files_in_the_way(const ImportPlan& plan, const std::string& out_dir) {
  std::vector<std::string> found;
  std::vector<std::string> folders{out_dir};
  for (const SiteImport& site : plan.sites) folders.push_back(site_directory(out_dir, site));
  for (const std::string& folder : folders) {
    for (const auto* names : {&kImportFiles, &kRunFiles, &kBatchFiles})
      for (const std::string& name : *names) {
        std::error_code error;
        const std::string path = folder + "/" + name;
        if (std::filesystem::symlink_status(path, error).type() !=
                std::filesystem::file_type::not_found &&
            std::find(found.begin(), found.end(), path) == found.end() &&
            !(folder == out_dir && name == "import-log.tsv" && is_stopped_import_log(path)))
          found.push_back(path);
      }
  }
  return found;
}

bool write_import(const ImportPlan& plan, const ImportSource& source, const std::string& out_dir,
                  bool replace, OutputSink& errors) {
  bool ok = true;
  std::error_code error;
  std::filesystem::create_directories(out_dir, error);
  if (error) {
    errors.write("quorandelith import: cannot create %s: %s\n", out_dir.c_str(),
                 error.message().c_str());
    return false;
  }
  remove_left_temporaries(out_dir);
  if (replace)
    for (const std::string& name : kBatchFiles)
      std::filesystem::remove(out_dir + "/" + name, error);
  const bool one_site = plan.sites.size() == 1 && plan.sites.front().folder.empty();
  if (!one_site &&
      !replace_file(out_dir, "import-log.tsv", import_log_text(plan, plan.rows, source), errors))
    ok = false;
  for (const SiteImport& site : plan.sites) {
    const std::string folder = site_directory(out_dir, site);
    std::filesystem::create_directories(folder, error);
    if (error) {
      errors.write("quorandelith import: cannot create %s: %s\n", folder.c_str(),
                   error.message().c_str());
      ok = false;
      continue;
    }
    remove_left_temporaries(folder);
    if (replace) {
      for (const std::string& name : kRunFiles) std::filesystem::remove(folder + "/" + name, error);
      if (site.records.empty())
        for (const std::string& name : kImportFiles)
          std::filesystem::remove(folder + "/" + name, error);
      // A folder holding both data files is refused by a run, and the
      // labels of a three-codon data file belong to no data file of loci.
      if (plan.loci) {
        std::filesystem::remove(folder + "/" + kDataFile, error);
        std::filesystem::remove(folder + "/" + kLabelsFile, error);
      } else {
        std::filesystem::remove(folder + "/" + kLociFile, error);
      }
    }
    ok = replace_file(folder, "import-log.tsv", import_log_text(plan, site.rows, source), errors) &&
         ok;
    if (site.records.empty()) continue;  // nothing to analyse: the log says why
    if (plan.loci)
      ok = replace_file(folder, kLociFile, loci_text(plan, site, *source.options), errors) && ok;
    else
      ok = replace_file(folder, kDataFile, datafile_text(site), errors) && ok;
    ok = replace_file(folder, "QDLparameters.txt", parameters_text(plan, site, *source.options),
                      errors) &&
         ok;
    // QDLloci.tsv names its loci and samples itself.
    if (!plan.loci)
      ok = replace_file(folder, kLabelsFile, labels_text(plan, site, source), errors) && ok;
  }
  return ok;
}

}  // namespace qdl
