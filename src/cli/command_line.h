// The command line: `quorandelith` alone runs the analysis in the working
// directory exactly as it always has; subcommands add to that.
#pragma once

#include <cstdio>

namespace qdl {

// Parses argv and runs what it asks for. Returns the exit status: that of
// the run, 0 after --help or --version, 2 for arguments it cannot use (with
// a usage message on `errors`, before any file is written).
int run_command_line(int argc, char** argv, std::FILE* console, std::FILE* errors);

}  // namespace qdl
