// The command line, parsed with CLI11.
#include "cli/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "analysis/run_driver.h"
#include "cli/batch_command.h"
#include "cli/child_runs.h"
#include "cli/import_command.h"
#include "cli/merge_command.h"
#include "cli/progress_line.h"
#include "cli/replicate_range.h"
#include "core/parameter_rules.h"
#include "core/random_source.h"
#include "core/version.h"
#include "import/call_coding.h"
#include "import/import_plan.h"

namespace qdl {
namespace {

// --replicates A-B (or a single A) on `command`; a text that is not a range
// of replicates is a usage error.
CLI::Option* add_replicates_option(CLI::App& command, std::optional<ReplicateRange>& range) {
  // The callback runs while CLI11 parses, so `range` is filled before parsing returns. A thrown
  // ValidationError becomes a CLI::ParseError, which run_command_line reports on `errors` with
  // status 2.
  return command
      .add_option_function<std::string>(
          "--replicates",
          [&range](const std::string& text) {
            // replicate_range_of returns an empty optional for any text that is not a range, such
            // as "10-" or "b-c". Only that empty result is refused here.
            range = replicate_range_of(text);
            if (!range)
              throw CLI::ValidationError("--replicates",
                                         "'" + text +
                                             "' is not a range of replicates; give the first "
                                             "and the last as A-B, such as 1-10");
          },
          "run only replicates A to B of the run (needs --seed) and write no summary; "
          "'quorandelith merge' joins the slices")
      ->type_name("A-B");
}

// The import subcommand and its options, filling `request`.
CLI::App* add_import_command(CLI::App& app, ImportRequest& request, const std::string& version) {
  // The import subcommand has three mutually exclusive sources of calls, a plain TABLE, --aa-calls
  // or --variant-strings. run_command_line picks the import routine from which of them was filled.
  CLI::App* import = app.add_subcommand(
      "import",
      "Read a lab's table (CSV or TSV with a header row, or a sheet of an .xlsx workbook) into one "
      "folder per site, each with "
      "QDLdatafile.txt, QDLparameters.txt, QDLlabels.json and import-log.tsv, ready for "
      "'quorandelith run'");
  import->set_version_flag("--version", version);
  // The returned options are kept so later options can name them in excludes() and needs(). With
  // that, CLI11 refuses TABLE together with --aa-calls before any import code runs.
  CLI::Option* table =
      import
          ->add_option("TABLE", request.table,
                       "the table: comma, tab or semicolon separated, or an .xlsx workbook")
          ->check(CLI::ExistingFile);
  // --aa-calls excludes TABLE, and --loci-groups needs --aa-calls, so a pipeline table is read
  // only on its own.
  CLI::Option* aa_calls =
      import
          ->add_option("--aa-calls", request.aa_calls,
                       "instead of TABLE, a pipeline's amino-acid call table: one row per sample "
                       "and position, with gene_id, aa_position, ref_aa and aa columns")
          ->check(CLI::ExistingFile)
          ->excludes(table);
  import
      ->add_option("--loci-groups", request.loci_groups,
                   "with --aa-calls, the groups of loci (group_id, gene_id, aa_position): one "
                   "folder per group, of one to eight loci (default: one group of every locus)")
      ->check(CLI::ExistingFile)
      ->needs(aa_calls);

  import->add_option(
      "--sheet", request.sheet,
      "the sheet of an .xlsx workbook to read (default: its first that is not hidden)");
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
                   "names (e.g. N51I,C59R,S108N); or four to eight, in locus order, named "
                   "gene:XnnY or gene_XnnY (e.g. dhfr_N51I), for the analysis of loci; needed "
                   "with TABLE")
      ->delimiter(',')
      // Any number is taken here, so that the import says what fits.
      ->expected(1, CLI::detail::expected_max_vector_size)
      ->excludes(aa_calls);
  // Kept so that --coding can exclude it. Variant strings carry their own coding, like amino-acid
  // calls.
  CLI::Option* variant_strings =
      import
          ->add_option("--variant-strings", request.variant_strings,
                       "the column of variant strings (such as dhfr:51_59_108:N/I_R_N); the "
                       "--codons are then markers named gene:XnnY (such as dhfr:N51I), read out of "
                       "the strings")
          ->excludes(aa_calls);
  import->add_option("--moi", request.options.moi_column,
                     "column of the number of clones (MOI); without it the MOI is not known and "
                     "its distribution is estimated");
  import
      ->add_option("--coding", request.coding,
                   "how the calls are written (default: auto); amino-acid calls and variant "
                   "strings have their own")
      ->check(CLI::IsMember(coding_names()))
      ->excludes(aa_calls)
      ->excludes(variant_strings);
  import
      ->add_option("--data-type", request.options.data_type,
                   "1 to 4 (default: the number of codon columns; 4, the dhfr rule, needs "
                   "three)")
      ->check(CLI::Range(1, 4));
  import
      ->add_option("--max-clones", request.options.max_clones,
                   "1 to 20 (default: 6, or the largest MOI of the table when larger; 20 for "
                   "a site of four or more loci where no sample has an MOI)")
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
  // The validator receives the text before CLI11 converts it, so it converts it the same way
  // itself. detection_limit_allowed then applies the run's own rule, so the import and the run
  // refuse the same limits.
  if (!CLI::detail::lexical_cast(text, limit) || !detection_limit_allowed(limit))
    return "the detection limit must be above 0 and at most 0.5 (only a minority of "
           "a sample's clones can go unseen)";
  // An empty string tells CLI11 the text is accepted. Any other string is its message for the
  // ParseError.
  return "";
},
          "", "detection limit"));
import
    ->add_option("--blank-moi", request.blank_moi,
                 "a sample with a blank MOI is kept as one whose MOI is 'unknown' (default), "
                 "or 'refuse' the row")
    ->check(CLI::IsMember({"unknown", "refuse"}));
import->add_flag("--strict", request.strict,
                 "write nothing, and end with status 1, when any row is refused");
import->add_flag("--accept-refusals", request.accept_refusals,
                 "write the sites even when more than a tenth of the rows are refused (by "
                 "default the import then stops and writes only import-log.tsv)");
import->add_flag("--replace", request.replace,
                 "replace the files of an earlier import, and remove the results of earlier "
                 "runs, in the folders written");
// The pointer is returned to add_import_command's caller, which ignores it. `request` alone
// carries the parsed values.
return import;
}  // namespace

// The merge subcommand and its options, filling `options`.
void add_merge_command(CLI::App& app, MergeOptions& options, const std::string& version) {
  // merge works only from folders of earlier runs. Its options are filled into `options` and used
  // by merge_parts after parsing.
  CLI::App* merge = app.add_subcommand(
      "merge",
      "Join the slices of an accuracy or convergence check, each run with the same --seed and "
      "its own --replicates, into the report summary and the results files of the whole run");
  // Each subcommand gets its own --version flag, so `quorandelith merge --version` prints the same
  // text as the program's own flag.
  merge->set_version_flag("--version", version);
  // Every PART must already exist as a folder when parsing. The --out folder may not exist yet.
  merge->add_option("PART", options.parts, "the folders the slices were run in")
      ->required()
      ->check(CLI::ExistingDirectory);
  merge->add_option("--out", options.out, "the folder for the joined report and results files")
      ->required();
}

// What --version prints, for the program and each subcommand.
std::string version_text() {
  // The one text printed by --version for the program and for every subcommand.
  return std::string("quorandelith ") + kVersion;
}

// A run shorter than this shows no progress line.
constexpr std::chrono::milliseconds kProgressDelay{3000};

// What `quorandelith run` was asked for.
struct RunOptions {
  // "." is the working folder. This is also the folder analysed when DIR is not given.
  std::string directory = ".";
  // Empty means the report and results go into `directory`. When set, the folder is created before
  // the run and becomes RunSetup::out_directory.
  std::string out;  // the folder analysed when empty
  // Left empty when --seed is not given. The seed then comes from seed_from_clock when RunSetup is
  // built.
  std::optional<std::uint32_t> seed;
  // Copied into ReplicatePlan::first and last. Left unset, the plan keeps 0 for both and runs
  // every replicate.
  std::optional<ReplicateRange> replicates;
  AnalysisOptions analysis;
  std::vector<std::string> markers;
};

// --marker NAME=PATTERN on `command`, once a combination.
void add_marker_option(CLI::App& command, std::vector<std::string>& markers) {
  command
      .add_option("--marker", markers,
                  "for a folder holding QDLloci.tsv: a combination of haplotypes to give limits "
                  "for, NAME=PATTERN with one character a locus in locus order, 1 mutant, "
                  "0 wildtype, * either (such as quintuple=11111); repeat for more (default: "
                  "QDLcombinations.tsv of the folder, or every single mutation, the all-mutant "
                  "haplotype and the wildtype)")
      ->type_name("NAME=PATTERN")
      ->allow_extra_args(false);
}

// An empty --seed would silently mean no seed at all.
CLI::Validator seed_given() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return text.empty() ? "the seed is empty; give a number from 0 to 4294967295" : "";
      },
      "", "seed given");
}

// Parsing only fills `options`. run_command_line then turns them into a RunSetup with summary,
// refusal of a folder without parameters and per-replicate streams.
void add_run_command(CLI::App& app, RunOptions& options) {
  CLI::App* run = app.add_subcommand(
      "run",
      "Analyse the QDLparameters.txt and QDLdatafile.txt of a folder; the report and the "
      "results files are written beside them, or in the folder --out names");
  run->set_version_flag("--version", version_text());
  run->add_option("DIR", options.directory, "the folder to analyse (default: the working folder)")
      ->check(CLI::ExistingDirectory);
  // The negated ExistingFile check refuses an --out that names an existing file. A folder that
  // does not exist yet is allowed and is created by create_directories before the run.
  run->add_option("--out", options.out,
                  "the folder that receives QDLoutput.txt and the results files, created when "
                  "missing; the folder analysed is then only read (default: the folder "
                  "analysed)")
      ->check(!CLI::ExistingFile);
  CLI::Option* seed = run->add_option(
      "--seed", options.seed,
      "seed of the run, 0 to 4294967295: each replicate draws from its own stream derived from "
      "the seed and its number, and the same seed gives the same report apart from its start "
      "time (default: a seed taken from the clock, which QDLresults.json records)");
  // Without this check an empty --seed would leave `options.seed` unset, and the run would
  // silently take a seed from the clock.
  seed->check(seed_given());
  // needs(seed): slices of one run must share a seed, since each replicate's stream is derived
  // from the seed and the replicate's number. Only then can merge join the slices into the whole
  // run.
  add_replicates_option(*run, options.replicates)->needs(seed);
  run->add_flag("--compare-distributions", options.analysis.compare_distributions,
                "also fit the Poisson, the negative binomial with dispersal 20 and the negative "
                "binomial, and report which the data support (MOI unknown or partly known; "
                "writes QDLmodels.tsv)");
  // The marker texts are passed on unparsed to RunSetup::markers. allow_extra_args(false) makes
  // each --marker take exactly one NAME=PATTERN.
  add_marker_option(*run, options.markers);
  run->add_flag("--limits-for-all", options.analysis.limits_for_all_distributions,
                "with --compare-distributions: confidence limits under all three distributions, "
                "not only under the distribution_type of QDLparameters.txt")
      ->needs("--compare-distributions");
}

// batch takes no --replicates or --compare-distributions. Its children get only the seed and
// markers given here, from run_batch's arguments for each folder.
void add_batch_command(CLI::App& app, BatchOptions& options) {
  CLI::App* batch = app.add_subcommand(
      "batch",
      "Analyse several folders, a few at once, each exactly as 'quorandelith run' would; then "
      "compare their estimates in sites.tsv and sites.svg");
  batch->set_version_flag("--version", version_text());
  batch->add_option("DIR", options.folders, "the folders to analyse, one site each")
      ->required()
      ->check(CLI::ExistingDirectory);
  // Range(1, 256) applies only when --jobs is given. Otherwise `jobs` keeps 0, which run_batch
  // reads as the number of processors.
  batch
      ->add_option("--jobs", options.jobs,
                   "how many folders to analyse at once (default: the number of processors)")
      ->check(CLI::Range(1, 256));
  // One seed is handed to every folder's run. So with the same folder contents two batches give
  // the same reports, whatever the order the children finish in.
  batch
      ->add_option("--seed", options.seed,
                   "seed of every folder's run, as for 'quorandelith run --seed' (default: "
                   "taken from the clock)")
      ->check(seed_given());
  batch
      ->add_option("--out", options.out,
                   "the folder that receives sites.tsv and sites.svg (default: the working "
                   "folder)")
      ->check(CLI::ExistingDirectory);
  add_marker_option(*batch, options.markers);
}

}  // namespace qdl

// This is the program's entry. It parses, then dispatches to batch, import or merge, or builds a
// RunSetup for `run` or for the bare program. It returns the exit status of whichever ran, 0 for
// help and version, and 2 for usage errors.
int run_command_line(int argc, char** argv, std::FILE* console, std::FILE* errors) {
  CLI::App app{
      "Quorandelith estimates malaria parasite haplotype frequencies, and the distribution of "
      "clones per infection, from field genotyping data by maximum likelihood.\n"
      "Run without arguments it analyses the working folder.",
      "quorandelith"};
  app.set_version_flag("--version", version_text());
  // Zero or one subcommand. With none, the code below runs the bare program on the working folder,
  // with one random stream and no summary.
  app.require_subcommand(0, 1);
  RunOptions run_options;
  add_run_command(app, run_options);
  BatchOptions batch_options;
  add_batch_command(app, batch_options);
  ImportRequest import_request;
  add_import_command(app, import_request, version_text());
  MergeOptions merge_options;
  add_merge_command(app, merge_options, version_text());

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::fputs(app.help().c_str(), console);
    return 0;
  } catch (const CLI::ParseError& e) {
    // An exit code of 0 marks a request rather than a mistake. A version request prints its text;
    // anything else prints the help of the last subcommand parsed, or the program's own help when
    // there is none.
    if (e.get_exit_code() == 0) {  // --help of a subcommand, --version
      std::string text;
      if (dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr) {
        text = std::string(e.what()) + "\n";
      } else {
        const CLI::App* asked = &app;
        for (const CLI::App* sub : app.get_subcommands()) asked = sub;
        text = asked->help();
      }
      std::fputs(text.c_str(), console);
      return 0;
    }
    // Usage errors go to `errors` with a pointer to --help, and end with status 2. This is the
    // same status batch gives for a folder named twice.
    std::fprintf(errors,
                 "quorandelith: %s\nRun 'quorandelith --help' for the commands and options.\n",
                 e.what());
    return 2;
  }

  // Children of the batch are started from the running program's own file, so each folder is
  // analysed by this same build.
  if (app.got_subcommand("batch"))
    return run_batch(batch_options, own_program(argv[0]), console, errors);

  // --aa-calls takes precedence over --variant-strings. The two already exclude each other in
  // parsing, so at most one of these can be set.
  if (app.got_subcommand("import"))
    return import_request.aa_calls          ? run_pipeline_import(import_request, console, errors)
           : import_request.variant_strings ? run_variant_import(import_request, console, errors)
                                            : run_import(import_request, console, errors);
  if (app.got_subcommand("merge")) return merge_parts(merge_options, errors);
  const bool run_asked = app.got_subcommand("run");
  // --out is created before the run, since RunSetup::out_directory receives the report and
  // results. A failure ends with status 1 and nothing analysed.
  if (run_asked && !run_options.out.empty()) {
    std::error_code error;
    std::filesystem::create_directories(run_options.out, error);
    if (error) {
      std::fprintf(errors, "quorandelith run: cannot create %s: %s\n", run_options.out.c_str(),
                   error.message().c_str());
      return 1;
    }
  }
  // Without `run`, the directory is "." whatever `options.directory` holds. The seed is still the
  // one given or one from the clock.
  RunSetup setup{run_asked ? run_options.directory : ".",
                 run_options.seed.value_or(seed_from_clock()), console, errors};
  if (run_asked) {
    setup.out_directory = run_options.out;
    setup.folder_named = true;
    setup.markers = run_options.markers;
  }
  // `run` draws as with --seed, from a seed taken from the clock when none is
  // given, so that the seed QDLresults.json records reproduces the run. The
  // program alone keeps its one stream seeded from the clock.
  setup.plan.stream_per_replicate = run_asked;
  // Set only by `run --replicates`, which parsing ties to --seed. A first replicate above 0 makes
  // ReplicatePlan::is_slice true, and the run then writes no summary.
  if (run_options.replicates) {
    setup.plan.first = run_options.replicates->first;
    setup.plan.last = run_options.replicates->last;
  }
  // The program alone keeps its console as it always was; `run` ends with a
  // summary and follows a long run on a terminal.
  std::optional<ProgressLine> progress;
  if (run_asked) {
    setup.summary = true;
    setup.refuse_folder_without_parameters = true;
    setup.options = run_options.analysis;
    // The progress line is drawn only when `errors` is a terminal, so redirected output and batch
    // children get none. `progress` lives in this function, which keeps the pointer valid until
    // run_quorandelith returns.
    if (isatty(fileno(errors)) == 1) {
      progress.emplace(errors, kProgressDelay);
      setup.progress = &*progress;
    }
  }
  // The bare program reaches here with summary, refusal and folder_named all false and no progress
  // line. This is its behaviour without arguments.
  return run_quorandelith(setup);
}

}  // namespace qdl
