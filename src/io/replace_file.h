// Files written whole: under a temporary name, then renamed into place.
#pragma once

#include <string>

#include "core/output_sink.h"

namespace qdl {

// Replaces `name` in `directory` by a file holding `text`, written to a
// temporary name there and renamed, so a reader sees the old file or the
// whole new one. A name that is a directory or a symbolic link to nothing,
// or any failure, is said on `errors`; no temporary file is left. Returns
// false on failure.
[[nodiscard]] bool replace_file(const std::string& directory, const std::string& name,
                                const std::string& text, OutputSink& errors);

// Removes a name that is a file, or a link to one (the link only, not its
// target), as replace_file would replace it. A directory, or a link to
// nothing, is left for replace_file to refuse and say so.
void remove_file_named(const std::string& path);

}  // namespace qdl
