// Opening the input files of a run in its working directory.
#pragma once

#include <cstdio>
#include <string>

namespace qdl {

// `directory`/`name` as one path.
std::string path_in(const std::string& directory, const char* name);

// Opens a regular file for reading as text, past a UTF-8 byte-order mark
// at its start; nullptr when it is missing, unreadable, or not a regular
// file (a directory, a FIFO or a device, say). Never waits: the file is
// opened without blocking and checked before any read.
std::FILE* open_input_file(const std::string& path);

// False when something other than a regular file (a folder, a FIFO, a
// device, a socket) is at `path`; true for a regular file or nothing.
bool regular_or_missing(const std::string& path);

}  // namespace qdl
