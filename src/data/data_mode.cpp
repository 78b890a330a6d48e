// Choosing between the three-codon analysis and the loci analysis.
#include "data/data_mode.h"

#include "data/loci_data_file.h"
#include "data/parameter_file.h"

namespace qdl {

DataModeChoice choose_data_mode(const FolderDataFiles& files, const std::string& parameter_line_1,
                                bool folder_named) {
  if (!folder_named || !files.loci_file) return {DataMode::three_codon, ""};
  if (files.datafile)
    return {DataMode::refused, std::string("both QDLdatafile.txt and ") + kLociDataFile +
                                   " are in this folder; keep one: " + kLociDataFile +
                                   " for the analysis of loci, QDLdatafile.txt for the "
                                   "three-codon analysis\n"};
  // The match is exact against whatever parameter_token returns. Any other word, an empty one
  // included, is quoted back through shown_field in the refusal.
  const std::string word = parameter_token(parameter_line_1);
  if (word == kLociModeWord) return {DataMode::loci, ""};
  return {DataMode::refused, std::string(kLociDataFile) +
                                 " is in this folder but line 1 of QDLparameters.txt reads '" +
                                 shown_field(word) + "', not " + kLociModeWord + "; write " +
                                 kLociModeWord + " on line 1 to analyse " + kLociDataFile + "\n"};
}

}  // namespace qdl
