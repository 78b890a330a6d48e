// What the run driver tells whoever follows a run as it goes. The analysis
// itself knows nothing of it.
#pragma once

namespace qdl {

// The stages of a replicate that the driver announces.
enum class RunPhase {
  estimate,  // reading or simulating the data and climbing to the estimates
  limits,    // searching the confidence limits
};

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // Replicate `replicate` of `replicates` has entered `phase`.
  virtual void entered(int replicate, int replicates, RunPhase phase) = 0;
  // The analysis is over: nothing more will be announced.
  virtual void finished() = 0;
};

}  // namespace qdl
