// FatalStop: the end of a run on a fatal condition, after its message has
// been written to the report.
#pragma once

#include <stdexcept>

#include "core/output_sink.h"

namespace qdl {

class FatalStop : public std::runtime_error {
 public:
  FatalStop() : std::runtime_error("fatal stop; the reason is in the report") {}
};

// Flushes the report, so the message already written through `out` is kept,
// and ends the run by throwing FatalStop. Only the entry point catches it.
[[noreturn]] void fatal_stop(OutputSink& out);

}  // namespace qdl
