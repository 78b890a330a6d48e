// Which analysis a folder's data files and line 1 of its parameter file
// call for: the three-codon analysis of QDLdatafile.txt, or the analysis of
// QDLloci.tsv over 1 to 8 loci, or neither when they contradict each other.
#pragma once

#include <string>

namespace qdl {

// The word on line 1 of the parameter file that asks for the loci analysis.
constexpr const char* kLociModeWord = "loci";

enum class DataMode { three_codon, loci, refused };

// Which data files the folder holds.
struct FolderDataFiles {
  bool loci_file = false;  // QDLloci.tsv
  bool datafile = false;   // QDLdatafile.txt
};

// The choice, and for a refusal the message that says why, ending with a
// line end.
struct DataModeChoice {
  DataMode mode;
  std::string refusal;
};

// The choice for a folder holding `files` whose parameter file has
// `parameter_line_1` on line 1 (as read past any byte-order mark, with or
// without its line end). A run started without arguments (`folder_named`
// false) always makes the three-codon analysis, whatever the folder holds.
// Otherwise a folder with both data files is refused, naming both; a folder
// with QDLloci.tsv makes the loci analysis when line 1 reads kLociModeWord
// and is refused, naming QDLloci.tsv, when it reads anything else; any
// other folder makes the three-codon analysis, which judges line 1 as
// data_type.
DataModeChoice choose_data_mode(const FolderDataFiles& files, const std::string& parameter_line_1,
                                bool folder_named);

}  // namespace qdl
