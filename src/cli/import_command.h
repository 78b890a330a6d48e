// `quorandelith import TABLE --out DIR`: a lab's table into one folder of
// input files per site.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "import/import_plan.h"

namespace qdl {

struct ImportRequest {
  std::string table;
  std::string out_dir;
  std::string coding = "auto";
  std::string blank_moi = "unknown";
  bool strict = false;
  bool accept_refusals = false;  // go on when more than a tenth of the rows are refused
  bool replace = false;
  ImportOptions options;
};

// Runs the import asked for. Returns 0 when the folders were written, 1 for
// a table that cannot be imported, more than a tenth of its rows refused
// (without accept_refusals: then only the whole table's import-log.tsv is
// written), or a file that cannot be written, 2 for
// options that do not fit together; says what it did on `console` and what
// went wrong on `errors`.
int run_import(ImportRequest& request, std::FILE* console, std::FILE* errors);

}  // namespace qdl
