// OutputSink: formatted writes with every failure remembered.
#include "run/output_sink.h"

#include <cstdarg>

namespace qdl {

OutputSink::OutputSink(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {}

// Closing on destruction also flushes an unowned stream. The result is dropped, so a caller that
// must know of a failure calls close() or failed() first.
OutputSink::~OutputSink() {
  close();
}

void OutputSink::write(const char* format, ...) {
  if (stream_ == nullptr) {
    failed_ = true;
    return;
  }
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stream_, format, args);
  va_end(args);
  if (written < 0 || std::ferror(stream_) != 0) failed_ = true;
}

void OutputSink::flush() {
  if (stream_ == nullptr) return;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failed_ = true;
}

bool OutputSink::close() {
  // A second close() writes nothing and returns only what was already recorded.
  if (stream_ == nullptr) return !failed_;
  flush();
  if (owned_ && std::fclose(stream_) != 0) failed_ = true;
  // With the stream cleared, a later write() marks the sink failed and flush() does nothing.
  stream_ = nullptr;
  return !failed_;
}

}  // namespace qdl
