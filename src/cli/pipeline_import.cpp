// The import of a pipeline's amino-acid call table: its groups of loci, each
// imported as a lab's table of its own.
#include <optional>
#include <vector>

#include "cli/import_command.h"
#include "core/output_sink.h"
#include "import/amino_acid_calls.h"
#include "import/printable_text.h"
#include "import/site_folder.h"
#include "import/table_file.h"
#include "import/variant_strings.h"

namespace qdl {

// Reads the call table once, splits it into groups and runs run_import once per group. A failure
// while reading or grouping is reported before any group is imported and returns 1. After that,
// the status is the largest that any group's import returned, so one failed group makes the result
// nonzero while the later groups still run.
int run_pipeline_import(ImportRequest& request, std::FILE* console, std::FILE* errors) {
  OutputSink screen(console, false);
  OutputSink error_sink(errors, false);
  std::vector<GroupTable> groups;
  try {
    const LabTable calls = read_table_file(*request.aa_calls, request.sheet);
    std::optional<std::vector<LociGroup>> given;
    // Without a loci-groups file, `given` stays empty and group_tables forms the groups on its
    // own.
    if (request.loci_groups) given = read_loci_groups(read_table_file(*request.loci_groups, {}));
    groups = group_tables(calls,
                          CallColumns{request.options.sample_column, request.options.site_column,
                                      request.options.moi_column},
                          given);
  } catch (const ImportError& e) {
    error_sink.write("quorandelith import: %s: %s\n", printable(*request.aa_calls).c_str(),
                     printable(e.what()).c_str());
    return 1;
  }
  std::vector<std::string> names;
  for (const GroupTable& g : groups) names.push_back(g.group.name);
  // All the names go in together, and folders[i] is then read in step with groups[i].
  const std::vector<std::string> folders = site_folder_names(names);
  int status = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Each group gets its own copy of the request, so the table, group, coding and codon columns
    // set here do not carry over into the next group's import.
    ImportRequest one = request;
    one.table = *request.aa_calls;
    // This points into `groups`, which is not resized inside the loop, so the pointer stays valid
    // for the call.
    one.group = &groups[i];
    // The calls are written as the data file's own codes: 0, 1 both, 2.
    one.coding = "012-mixed";
    one.options.codon_columns = groups[i].markers;
    // Only with a loci-groups file does each group get its own subfolder and a line on screen;
    // otherwise every group imports into request.out_dir.
    if (request.loci_groups) {
      one.out_dir = request.out_dir + "/" + folders[i];
      std::string loci;
      for (const std::string& marker : groups[i].markers)
        loci += (loci.empty() ? "" : ", ") + marker;
      screen.write("group %s (%s) -> %s\n", printable(groups[i].group.name).c_str(),
                   printable(loci).c_str(), printable(one.out_dir).c_str());
      screen.flush();
    }
    status = std::max(status, run_import(one, console, errors));
  }
  return status;
}

int run_variant_import(ImportRequest& request, std::FILE* console, std::FILE* errors) {
  std::optional<GroupTable> coded;
  try {
    coded = variant_string_table(read_table_file(request.table, request.sheet),
                                 *request.variant_strings, request.options.codon_columns,
                                 request.options.sample_column, request.options.site_column);
  } catch (const ImportError& e) {
    OutputSink error_sink(errors, false);
    error_sink.write("quorandelith import: %s: %s\n", printable(request.table).c_str(),
                     printable(e.what()).c_str());
    return 1;
  }
  ImportRequest one = request;
  // `coded` holds a value here, since the try block either assigned it or returned.
  one.group = &*coded;
  // The strings are read into the data file's own codes: 0, 1 both, 2.
  one.coding = "012-mixed";
  return run_import(one, console, errors);
}

}  // namespace qdl
