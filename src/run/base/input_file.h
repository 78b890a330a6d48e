// Opening the input files of a run in its working directory.
#pragma once

#include <cstdio>
#include <string>

namespace qdl {

// `directory`/`name` as one path.
std::string path_in(const std::string& directory, const char* name);

// Opens a regular file for reading as text, past a UTF-8 byte-order mark
// at its start; nullptr when it is missing, unreadable, or not a regular
// file (a directory, say).
std::FILE* open_input_file(const std::string& path);

}  // namespace qdl
