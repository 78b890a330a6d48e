// The function the estimation routines maximise: calc_LnL on the analysis
// path, a stand-in of known shape in tests of the searches themselves.
#pragma once

#include "model/log_likelihood.h"
#include "run/base/analysis_state.h"
#include "run/base/output_sink.h"

namespace qdl {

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
