// What an import makes of a lab's table: the coding of its calls, the
// records of each site, and the fate of every row, all worked out before
// anything is written.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "import/call_coding.h"
#include "import/lab_table.h"
#include "model/loci_observations.h"

namespace qdl {

// The largest MOI the analysis holds: the largest max_clones a run takes.
constexpr int kLargestMoi = kMaxClonesLimit;
// max_clones when the table's MOIs do not ask for more.
constexpr int kDefaultMaxClones = 6;
// max_clones of a site analysed over 4 to 8 loci when none of its kept
// samples has a measured MOI: the distribution of clones is then fitted
// from the calls alone, and at 6 a negative binomial can move much of its
// mass onto the last class, so the site gets the largest max_clones.
constexpr int kLociMaxClonesWithoutMoi = kLargestMoi;

struct ImportOptions {
  std::string sample_column;
  std::optional<std::string> site_column;  // one site when absent
  // One to three in codon order for the three-codon analysis, or 4 to
  // kMaxLoci in locus order for the analysis of loci.
  std::vector<std::string> codon_columns;
  std::optional<std::string> moi_column;  // the MOI is not known when absent
  CallCoding coding = CallCoding::automatic;
  std::optional<int> data_type;           // from the number of codons when absent
  std::optional<int> max_clones;          // from the MOIs when absent
  bool refuse_blank_moi = false;          // else a blank MOI makes the site's MOI unknown
  int distribution_type = 0;              // fitted when the MOI is not known
  std::optional<double> detection_limit;  // minority clones are lost below it when given
};

// One sample as the data file holds it: a code for each column of
// --codons, in their order (99 for a missing call, which only an analysis of
// loci keeps), and the MOI (99 when missing).
struct ImportedRecord {
  std::vector<int> codes;
  int moi;
  std::string sample;
  int line;
};

// What is wrong with a refused row, by kind: the import counts the rows of
// each kind to name the most common fault and its likely fix.
enum class RefusalKind {
  field_count,      // the fields do not line up with the header
  blank_sample,     // no sample ID
  repeated_sample,  // a sample ID an earlier row has
  blank_site,       // no site in the site column
  unreadable_moi,   // an MOI that is not a whole number
  zero_moi,         // MOI 0
  moi_above_max,    // an MOI above max_clones
  missing_moi,      // a blank MOI under --blank-moi refuse
  unreadable_call,  // a call the coding does not have
  missing_call,     // a blank call at an analysed codon
  mixed_in_single,  // a mixed call in a sample of MOI 1
  outside_dhfr,     // calls outside the dhfr rule
  pipeline_form,    // a pipeline's call an analysis of two forms cannot take
};

// The fate of one row of the table.
struct RowFate {
  int line;
  std::string sample;
  std::string site;
  bool kept;
  int record;                      // its number in the site's data file when kept
  std::string column;              // the columns at fault when refused, joined by "; "
  std::string reason;              // every reason it is refused, joined by "; "
  std::vector<RefusalKind> kinds;  // each kind of fault once, when refused
};

struct SiteImport {
  std::string site;    // the value in the site column ("" without one)
  std::string folder;  // folder name under the output folder ("" for the output folder itself)
  // 'y' when every kept sample has an MOI, 'p' when some have, 'n' when
  // none has or the table has no MOI column.
  char clonality_known;
  std::vector<ImportedRecord> records;
  std::vector<RowFate> rows;
  int max_clones;  // written in the site's parameter file
};

struct ImportPlan {
  char delimiter;  // the table's separator
  CallCoding coding;
  std::string coding_reason;  // why this coding (given, or what the calls showed)
  int data_type;              // 0 for an analysis of loci
  int max_clones;             // the largest MOI a row may hold
  // Whether the calls are written as QDLloci.tsv for the analysis of 4 to 8
  // loci rather than as QDLdatafile.txt for the three-codon analysis.
  bool loci;
  // The names of the markers: the columns of --codons for the three-codon
  // analysis, their locus names (gene:XnnY) for the analysis of loci.
  std::vector<std::string> markers;
  std::vector<SiteImport> sites;  // in order of first appearance
  std::vector<RowFate> rows;      // every row, in table order
  int refused;
  // Calls written with a decimal comma ("0,5") and read as numbers, and
  // the first of them; only a table not separated by commas can hold them.
  int decimal_comma_calls;
  std::string first_decimal_comma;
  // The other codings that read every call refused as not a call of the
  // coding used, in the order of the --coding names.
  std::vector<CallCoding> codings_reading_refused_calls;
};

// The share of refused rows above which an import stops unless told to go
// on: a table that loses more than a tenth of its rows is more likely read
// wrongly (another coding, decimal commas, the columns in another order)
// than written wrongly.
constexpr double kLargestRefusedShare = 0.1;

// Whether more than kLargestRefusedShare of the rows are refused.
bool too_many_refused(const ImportPlan& plan);

// The most common kind of fault among the refused rows (each row counted
// once per kind; the earlier kind on a tie), the rows it fails, and the
// reason it gave on the first of them.
struct CommonRefusal {
  RefusalKind kind;
  int rows;
  std::string example;
};
CommonRefusal most_common_refusal(const ImportPlan& plan);

// The likely fix of a kind of fault, in a sentence.
std::string likely_fix(RefusalKind kind, const ImportPlan& plan);

// The sentence that says how many calls were read with a decimal comma, or
// "" when none was.
std::string decimal_comma_note(const ImportPlan& plan);

// The sentence that says what a site's clonality_known means for its
// analysis.
std::string moi_model_note(const SiteImport& site);

// Whether the codon columns of `options` make an analysis of loci: more
// than the three codons of the three-codon analysis.
bool imports_loci(const ImportOptions& options);

// The data_type that the number of codon columns gives, or that the
// options ask for (0 for an analysis of loci); throws ImportError when they
// do not fit together, or for more than kMaxLoci columns.
int import_data_type(const ImportOptions& options);

// The locus names (gene:XnnY, such as dhfr:N51I) of the codon columns of an
// analysis of loci, each read from its column's name written gene:XnnY or
// gene_XnnY. Throws ImportError naming the first column whose name gives no
// locus, or the second of two columns naming one codon of a gene.
std::vector<std::string> import_locus_names(const ImportOptions& options);

// Works out the whole import. Throws ImportError for a column the options
// name that the header lacks, or a coding the calls leave open.
ImportPlan plan_import(const LabTable& table, const ImportOptions& options);

}  // namespace qdl
