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
  std::optional<std::string> sheet;  // of a workbook; its first sheet when absent
  std::string out_dir;
  std::string coding = "auto";
  std::string blank_moi = "unknown";
  bool strict = false;
  bool replace = false;
  ImportOptions options;
};

// Runs the import asked for. Returns 0 when the folders were written, 1 for
// a table that cannot be imported or a file that cannot be written, 2 for
// options that do not fit together; says what it did on `console` and what
// went wrong on `errors`.
int run_import(ImportRequest& request, std::FILE* console, std::FILE* errors);

}  // namespace qdl
