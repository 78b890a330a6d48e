// What an import makes of a lab's table: the coding of its calls, the
// records of each site, and the fate of every row, all worked out before
// anything is written.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "import/call_coding.h"
#include "import/lab_table.h"

namespace qdl {

// The largest MOI the analysis holds.
constexpr int kLargestMoi = 20;
// max_clones when the table's MOIs do not ask for more.
constexpr int kDefaultMaxClones = 6;

struct ImportOptions {
  std::string sample_column;
  std::optional<std::string> site_column;  // one site when absent
  std::vector<std::string> codon_columns;  // one to three, in codon order
  std::optional<std::string> moi_column;   // the MOI is not known when absent
  CallCoding coding = CallCoding::automatic;
  std::optional<int> data_type;           // from the number of codons when absent
  std::optional<int> max_clones;          // from the MOIs when absent
  bool refuse_blank_moi = false;          // else a blank MOI makes the site's MOI unknown
  int distribution_type = 0;              // fitted when the MOI is not known
  std::optional<double> detection_limit;  // minority clones are lost below it when given
};

// One sample as the data file holds it: codes at codons 1 to 3 (0 at codons
// not analysed) and the MOI (99 when missing).
struct ImportedRecord {
  std::array<int, 3> codes;
  int moi;
  std::string sample;
  int line;
};

// The fate of one row of the table.
struct RowFate {
  int line;
  std::string sample;
  std::string site;
  bool kept;
  int record;          // its number in the site's data file when kept
  std::string column;  // the column at fault when refused
  std::string reason;
};

struct SiteImport {
  std::string site;    // the value in the site column ("" without one)
  std::string folder;  // folder name under the output folder ("" for the output folder itself)
  char clonality_known;
  std::vector<ImportedRecord> records;
  std::vector<RowFate> rows;
};

struct ImportPlan {
  CallCoding coding;
  std::string coding_reason;  // why this coding (given, or what the calls showed)
  int data_type;
  int max_clones;
  std::vector<std::string> markers;
  std::vector<SiteImport> sites;  // in order of first appearance
  std::vector<RowFate> rows;      // every row, in table order
  int refused;
};

// The data_type that the number of codon columns gives, or that the
// options ask for; throws ImportError when they do not fit together.
int import_data_type(const ImportOptions& options);

// Works out the whole import. Throws ImportError for a column the options
// name that the header lacks, or a coding the calls leave open.
ImportPlan plan_import(const LabTable& table, const ImportOptions& options);

}  // namespace qdl
