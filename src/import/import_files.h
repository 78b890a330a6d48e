// The files an import writes into each site's folder: QDLdatafile.txt,
// QDLparameters.txt, QDLlabels.json and import-log.tsv, or for an analysis
// of loci QDLloci.tsv, QDLparameters.txt and import-log.tsv.
#pragma once

#include <string>
#include <vector>

#include "core/output_sink.h"
#include "import/import_plan.h"

namespace qdl {

// What the import was given, for the parameter file and the logs.
struct ImportSource {
  std::string table_name;  // the table's file name, as the logs show it
  const LabTable* table;
  const ImportOptions* options;
};

std::string datafile_text(const SiteImport& site);
// QDLloci.tsv of an analysis of loci: a header of `sample`, the locus
// names and `moi` when the table has an MOI column, then one line per kept
// sample with its codes (0 wildtype, 1 both, 2 mutant, NA missing) and its
// MOI (NA when missing), separated by tabs.
std::string loci_text(const ImportPlan& plan, const SiteImport& site, const ImportOptions& options);
std::string parameters_text(const ImportPlan& plan, const SiteImport& site,
                            const ImportOptions& options);
std::string labels_text(const ImportPlan& plan, const SiteImport& site, const ImportSource& source);
// The log of `rows`: comment lines (starting with '#') naming the table and
// the coding, then a header and one line per row.
std::string import_log_text(const ImportPlan& plan, const std::vector<RowFate>& rows,
                            const ImportSource& source);

// The log an import writes alone when it stops on too many refused rows:
// the log of every row after a first comment line saying so.
std::string stopped_import_log_text(const ImportPlan& plan, const ImportSource& source);

// Whether the file at `path` is such a log: it belongs to no written
// import, and a later import of the folder may replace it.
bool is_stopped_import_log(const std::string& path);

// The folder each site is written to.
std::string site_directory(const std::string& out_dir, const SiteImport& site);

// The files of earlier imports or runs already in the folders the import
// would write (a stopped import's log not among them); the import refuses
// to mix with them unless told to replace them.
std::vector<std::string> files_in_the_way(const ImportPlan& plan, const std::string& out_dir);

// Creates the folders and writes every file, each under a temporary name
// renamed into place; with `replace`, results of earlier runs in a site's
// folder are removed, as they no longer belong to its data. Failures are
// said on `errors`; returns false after any.
[[nodiscard]] bool write_import(const ImportPlan& plan, const ImportSource& source,
                                const std::string& out_dir, bool replace, OutputSink& errors);

}  // namespace qdl
