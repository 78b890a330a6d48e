// Fuzz target: any bytes as a pipeline's table, read both as amino-acid
// calls (grouped, then imported) and as a table of variant strings, and as
// one variant string itself.
#include <cstdint>
#include <string>

#include "import/amino_acid_calls.h"
#include "import/import_plan.h"
#include "import/lab_table.h"
#include "import/variant_strings.h"

namespace {

void import_group(const qdl::GroupTable& group, const std::string& sample) {
  qdl::ImportOptions options;
  options.sample_column = sample;
  options.site_column = "site";
  options.codon_columns = group.markers;
  options.coding = qdl::CallCoding::mixed012;
  qdl::ImportPlan plan = qdl::plan_import(group.table, options);
  qdl::add_group_fates(group, plan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static_cast<void>(qdl::read_variant_string(text));
  try {
    const qdl::LabTable table = qdl::parse_lab_table(text);
    try {
      for (const qdl::GroupTable& group :
           qdl::group_tables(table, qdl::CallColumns{"sample", std::string("site"), {}}, {}))
        import_group(group, "sample");
    } catch (const qdl::ImportError&) {
    }
    try {
      import_group(qdl::variant_string_table(table, "variants", {"dhfr:N51I", "crt:K76T"}, "sample",
                                             std::string("site")),
                   "sample");
    } catch (const qdl::ImportError&) {
    }
  } catch (const qdl::ImportError&) {
  }
  return 0;
}
