// OutputSink: the one path by which report and console text leaves the
// program, a thin printf-style wrapper over a C stdio stream that notices
// every failed write, flush and close. A warning is written inside a
// WarningLines bracket, so that whoever watches the report knows it for one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace qdl {

// What a warning is about.
enum class WarningKind {
  record,              // a record of the data file is ignored or doubtful
  sample_size,         // fewer samples than the haplotypes in the model need
  clone_distribution,  // the clone distribution puts mass beyond max_clones
  search,              // the hill-climb or a limit search met trouble
  likelihood,          // a log-likelihood that looks wrong
};

// Told of every text an OutputSink writes, after it is written: `text` holds
// `length` characters, exactly the bytes sent to the stream. The texts
// written between warning_begins and warning_ends are the lines of one
// warning.
class OutputObserver {
 public:
  virtual ~OutputObserver() = default;
  virtual void written(const char* text, std::size_t length) = 0;
  virtual void warning_begins(WarningKind kind) { static_cast<void>(kind); }
  virtual void warning_ends() {}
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
  friend class WarningLines;
  void begin_warning(WarningKind kind);
  void end_warning();
  void tell_observer(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  std::FILE* stream_;
  bool owned_;
  bool failed_ = false;
  OutputObserver* observer_ = nullptr;
};

// Brackets the lines of one warning: what `out` writes while the bracket
// lives, a stop's unwinding included, belongs to the warning, and the
// sink's observer is told where it begins and ends.
//
//   WarningLines warning(out, WarningKind::record);
//   out.write("WARNING for record %d\n", record);
class WarningLines {
 public:
  WarningLines(OutputSink& out, WarningKind kind);
  ~WarningLines();
  WarningLines(const WarningLines&) = delete;
  WarningLines& operator=(const WarningLines&) = delete;

 private:
  OutputSink& out_;
};

}  // namespace qdl
