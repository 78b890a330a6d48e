// Creating the report, QDLoutput.txt, as a regular file of the folder.
#pragma once

#include <cstdio>
#include <string>

namespace qdl {

// Creates or truncates the report at `path` for writing as text. Refuses,
// returning nullptr with the reason in `reason`, a symbolic link (the report
// is written as the run goes, so through a link it would overwrite the
// link's target: the data file, a file elsewhere, or a new file outside the
// folder), and anything that is not a regular file (a FIFO would block the
// open, a device would swallow the report). Never waits.
std::FILE* create_report(const std::string& path, std::string& reason);

}  // namespace qdl
