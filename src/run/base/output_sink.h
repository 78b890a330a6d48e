// OutputSink: the one path by which report and console text leaves the
// program, a thin printf-style wrapper over a C stdio stream that notices
// every failed write, flush and close.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace qdl {

// Told of every text an OutputSink writes, after it is written: `text` holds
// `length` characters, exactly the bytes sent to the stream.
class OutputObserver {
 public:
  virtual ~OutputObserver() = default;
  virtual void written(const char* text, std::size_t length) = 0;
};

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

  // From now on every written text is also passed to `observer` (none when
  // nullptr, the default). The observer must outlive the sink's writes.
  void set_observer(OutputObserver* observer) { observer_ = observer; }

 private:
  void tell_observer(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  std::FILE* stream_;
  bool owned_;
  bool failed_ = false;
  OutputObserver* observer_ = nullptr;
};

}  // namespace qdl
