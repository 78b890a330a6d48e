// The analysis a folder calls for, read from the folder itself: which data
// files it holds and what line 1 of its parameter file says.
#pragma once

#include <string>

#include "data/data_mode.h"

namespace qdl {

// Which of QDLloci.tsv and QDLdatafile.txt are in `directory` (anything by
// that name counts: the reader then says what is wrong with it).
FolderDataFiles folder_data_files(const std::string& directory);

// Line 1 of QDLparameters.txt in `directory`, past a byte-order mark;
// empty when the file cannot be read.
std::string parameter_line_1(const std::string& directory);

// choose_data_mode for `directory`.
DataModeChoice folder_data_mode(const std::string& directory, bool folder_named);

}  // namespace qdl
