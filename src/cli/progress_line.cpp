// The progress line: a drawing thread that only reads what the driver last
// announced, so the run's own work and output are untouched.
#include "cli/progress_line.h"

namespace qdl {
namespace {

constexpr std::chrono::milliseconds kRedraw{500};

// Carriage return, then erase to the end of the line.
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

ProgressLine::ProgressLine(std::FILE* terminal, std::chrono::milliseconds delay)
    : terminal_(terminal),
      delay_(delay),
      start_(std::chrono::steady_clock::now()),
      drawer_([this] { draw_until_stopped(); }) {}

ProgressLine::~ProgressLine() {
  finished();
}

void ProgressLine::finished() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (!drawer_.joinable()) return;
  drawer_.join();
  if (drawn_) {
    std::fputs(kClearLine, terminal_);
    std::fflush(terminal_);
  }
}

void ProgressLine::entered(int replicate, int replicates, RunPhase phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  replicate_ = replicate;
  replicates_ = replicates;
  phase_ = phase;
}

void ProgressLine::draw_until_stopped() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto first_draw = start_ + delay_;
  if (wake_.wait_until(lock, first_draw, [this] { return stopping_; })) return;
  while (!stopping_) {
    if (replicate_ > 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now() - start_)
                               .count();
      std::fprintf(terminal_, "%squorandelith: replicate %d of %d, %s, %lld:%02lld elapsed",
                   kClearLine, replicate_, replicates_,
                   phase_ == RunPhase::estimate ? "estimate" : "limits",
                   static_cast<long long>(elapsed / 60), static_cast<long long>(elapsed % 60));
      std::fflush(terminal_);
      drawn_ = true;
    }
    wake_.wait_for(lock, kRedraw, [this] { return stopping_; });
  }
}

}  // namespace qdl
