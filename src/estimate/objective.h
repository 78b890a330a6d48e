// The function the estimation routines maximise: calc_LnL on the analysis
// path, a stand-in of known shape in tests of the searches themselves.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "model/log_likelihood.h"

namespace qdl {

// What a climb that evaluated nothing returns as its best log-likelihood:
// below any value an evaluation can give, so a polish knows there is no
// point to refine.
constexpr double kNothingEvaluated = -1e200;

// The largest NB_disp a climb or a polish moves to: above it the negative
// binomial is as good as a Poisson for every max_clones the tables hold.
constexpr double kNBDispCap = 20.0;

class LikelihoodObjective {
 public:
  virtual ~LikelihoodObjective() = default;
  // The log-likelihood of the current freq, NB_mean and NB_disp.
  virtual double evaluate(AnalysisState& state, OutputSink& out) = 0;
};

class CalcLnLObjective : public LikelihoodObjective {
 public:
  double evaluate(AnalysisState& state, OutputSink& out) override { return calc_LnL(state, out); }
};

}  // namespace qdl
