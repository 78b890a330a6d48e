// `quorandelith import TABLE --out DIR`: a lab's table into one folder of
// input files per site.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "import/amino_acid_calls.h"
#include "import/import_plan.h"

namespace qdl {

struct ImportRequest {
  std::string table;
  std::optional<std::string> sheet;  // of a workbook; its first sheet when absent
  std::string out_dir;
  std::string coding = "auto";
  std::string blank_moi = "unknown";
  bool strict = false;
  bool accept_refusals = false;  // go on when more than a tenth of the rows are refused
  bool replace = false;
  ImportOptions options;
  std::optional<std::string> aa_calls;     // a pipeline's amino-acid call table, for TABLE
  std::optional<std::string> loci_groups;  // its groups of loci
  std::optional<std::string>
      variant_strings;                // the column of variant strings the markers come from
  const GroupTable* group = nullptr;  // a table made from the call table, read instead of TABLE
};

// Runs the import asked for. Returns 0 when the folders were written, 1 for
// a table that cannot be imported, more than a tenth of its rows refused
// (without accept_refusals: then only the whole table's import-log.tsv is
// written), or a file that cannot be written, 2 for
// options that do not fit together; says what it did on `console` and what
// went wrong on `errors`.
int run_import(ImportRequest& request, std::FILE* console, std::FILE* errors);

// Runs the import of a pipeline's amino-acid call table (--aa-calls): one
// import per group of loci, each into its own folder under --out when
// --loci-groups gives the groups. Returns the worst status of run_import.
int run_pipeline_import(ImportRequest& request, std::FILE* console, std::FILE* errors);

// Runs the import of a table whose calls are variant strings
// (--variant-strings), the markers of --codons read out of them.
int run_variant_import(ImportRequest& request, std::FILE* console, std::FILE* errors);

}  // namespace qdl
