// One line on a terminal that follows a long run: the replicate, the phase
// and the time taken so far, redrawn in place about twice a second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "analysis/run_progress.h"

namespace qdl {

class ProgressLine : public RunProgress {
 public:
  // Draws on `terminal` once the run has lasted `delay`; a run that ends
  // sooner leaves no trace. The caller decides that `terminal` is one.
  ProgressLine(std::FILE* terminal, std::chrono::milliseconds delay);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void entered(int replicate, int replicates, RunPhase phase) override;
  // Stops drawing and clears the line, before the run writes its last lines.
  void finished() override;

 private:
  void draw_until_stopped();

  std::FILE* terminal_;
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;
  int replicate_ = 0;
  int replicates_ = 0;
  RunPhase phase_ = RunPhase::estimate;
  std::thread drawer_;
};

}  // namespace qdl
