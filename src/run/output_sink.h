// OutputSink: the one path by which report and console text leaves the
// program, a thin printf-style wrapper over a C stdio stream that notices
// every failed write, flush and close.
#pragma once

#include <cstdio>

namespace qdl {

class OutputSink {
 public:
  // Writes to `stream`; closes it on close() or destruction when `owned`.
  OutputSink(std::FILE* stream, bool owned);
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Formats exactly as printf does. A write that fails marks the sink failed.
  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void flush();
  // Flushes and, for an owned stream, closes it. Returns false if any write,
  // flush or the close itself failed over the sink's life.
  bool close();

  bool failed() const { return failed_; }
  std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_;
  bool owned_;
  bool failed_ = false;
};

}  // namespace qdl
