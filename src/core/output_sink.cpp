// OutputSink: formatted writes with every failure remembered.
#include "core/output_sink.h"

#include <cstdarg>
#include <string>

namespace qdl {

OutputSink::OutputSink(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {}

OutputSink::~OutputSink() {
  close();
}

// A null stream, whether given or left by close(), counts as a failure rather than being skipped,
// so a later close() returns false.
void OutputSink::write(const char* format, ...) {
  if (stream_ == nullptr) {
    failed_ = true;
    return;
  }
  va_list args;
  va_start(args, format);
  va_list for_observer;
  // The copy is taken before vfprintf uses up `args`, because a va_list cannot be read twice.
  va_copy(for_observer, args);
  const int written = std::vfprintf(stream_, format, args);
  va_end(args);
  // ferror also catches an error latched on the stream by an earlier write or flush.
  if (written < 0 || std::ferror(stream_) != 0) failed_ = true;
  if (observer_ != nullptr) tell_observer(format, for_observer);
  va_end(for_observer);
}

// The stream has the text already; the observer gets the same bytes, formatted
// a second time, so that the stream's path is the same with or without one.
void OutputSink::tell_observer(const char* format, va_list args) {
  // A second copy is needed for the retry, because the first vsnprintf uses up `args`.
  va_list again;
  va_copy(again, args);
  char text[512];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  // Text shorter than 512 bytes is sent from the stack buffer. Longer text, say 700 bytes, is
  // formatted again into 701 bytes (room for the NUL) and sent with length 700. An encoding error
  // gives no notice at all.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
    observer_->written(text, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&long_text[0], long_text.size(), format, again);
    observer_->written(long_text.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
}

void OutputSink::flush() {
  if (stream_ == nullptr) return;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failed_ = true;
}

void OutputSink::begin_warning(WarningKind kind) {
  if (observer_ != nullptr) observer_->warning_begins(kind);
}

void OutputSink::end_warning() {
  if (observer_ != nullptr) observer_->warning_ends();
}

// Marks a warning's lines from construction to destruction, even when the scope is left by an
// exception.
WarningLines::WarningLines(OutputSink& out, WarningKind kind) : out_(out) {
  out_.begin_warning(kind);
}

WarningLines::~WarningLines() {
  out_.end_warning();
}

// Repeated calls only report. An owned stream is closed; a borrowed one is flushed and left open.
// Returns false once any write, flush or close has failed.
bool OutputSink::close() {
  if (stream_ == nullptr) return !failed_;
  flush();
  if (owned_ && std::fclose(stream_) != 0) failed_ = true;
  stream_ = nullptr;
  return !failed_;
}

}  // namespace qdl
