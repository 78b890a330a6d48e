// The single way a fatal condition ends the run.
#include "core/fatal_stop.h"

namespace qdl {

void fatal_stop(OutputSink& out) {
  out.flush();
  throw FatalStop();
}

}  // namespace qdl
