// The merge subcommand on the command line.
#include "cli/merge_command.h"

#include <CLI/CLI.hpp>

namespace qdl {

void add_merge_command(CLI::App& app, MergeOptions& options, const std::string& version) {
  CLI::App* merge = app.add_subcommand(
      "merge",
      "Join the slices of an accuracy or convergence check, each run with the same --seed and "
      "its own --replicates, into the report summary and the results files of the whole run");
  merge->set_version_flag("--version", version);
  merge->add_option("PART", options.parts, "the folders the slices were run in")
      ->required()
      ->check(CLI::ExistingDirectory);
  merge->add_option("--out", options.out, "the folder for the joined report and results files")
      ->required();
}

}  // namespace qdl
