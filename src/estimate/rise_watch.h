// The guard of the limit searches: every profile point is a maximisation
// with one parameter held, so none may lie above the estimate's maximum.
// One that does shows the estimate was not the maximum.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "estimate/objective.h"

namespace qdl {

// Raised by RiseWatch at the first evaluation above best_LnL by more than
// its margin: the point and its log-likelihood.
struct EstimateRose {
  HaplotypeTable freq;
  double NB_mean;
  double NB_disp;
  double LnL;
};

// Evaluates through `inner` and raises EstimateRose when a log-likelihood
// lies above best_LnL by more than 1e-6.
class RiseWatch : public LikelihoodObjective {
 public:
  explicit RiseWatch(LikelihoodObjective& inner) : inner_(inner) {}
  double evaluate(AnalysisState& state, OutputSink& out) override;

  static constexpr double kMargin = 1e-6;

 private:
  LikelihoodObjective& inner_;
};

}  // namespace qdl
