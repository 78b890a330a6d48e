// Fuzz target: any bytes as a lab's table, read and imported with the
// example's options and with automatic coding, then every file text made.
#include <cstdint>
#include <string>

#include "import/import_files.h"
#include "import/import_plan.h"
#include "import/lab_table.h"

// Every byte sequence, the empty one included, reaches the parser unchanged as the table's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const qdl::LabTable table = qdl::parse_lab_table(text);
    // These are the example's column names. Inputs that lack them drive plan_import down its
    // refusal paths instead of its import paths.
    qdl::ImportOptions options;
    options.sample_column = "id";
    options.site_column = "site";
    options.codon_columns = {"A", "B", "C"};
    options.moi_column = "moi";
    const qdl::ImportPlan plan = qdl::plan_import(table, options);
    // The source holds the addresses of table and options, which both live until the end of this
    // try block, past every use below.
    const qdl::ImportSource source{"table.csv", &table, &options};
    // The texts are thrown away: only a crash, a sanitizer report or an exception other than
    // ImportError counts as a finding.
    static_cast<void>(qdl::stopped_import_log_text(plan, source));
    static_cast<void>(qdl::decimal_comma_note(plan));
    static_cast<void>(qdl::likely_fix(qdl::most_common_refusal(plan).kind, plan));
    // A plan with no sites skips this loop, and only the plan-wide texts above are made.
    for (const qdl::SiteImport& site : plan.sites) {
      static_cast<void>(qdl::datafile_text(site));
      static_cast<void>(qdl::parameters_text(plan, site, options));
      static_cast<void>(qdl::labels_text(plan, site, source));
      static_cast<void>(qdl::import_log_text(plan, site.rows, source));
      static_cast<void>(qdl::moi_model_note(site));
    }
  } catch (const qdl::ImportError&) {
  }
  return 0;
}
