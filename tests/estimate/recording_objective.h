// A stand-in objective for tests of the searches: a formula of the current
// parameters, with every evaluation recorded.
#pragma once

#include <functional>
#include <vector>

#include "estimate/objective.h"

namespace qdl::test {

struct Evaluation {
  HaplotypeTable freq;
  double NB_mean;
  double NB_disp;
  double value;
};

class RecordingObjective : public LikelihoodObjective {
 public:
  using Formula = std::function<double(const ReplicateTables&)>;
  explicit RecordingObjective(Formula formula) : formula_(std::move(formula)) {}
  double evaluate(AnalysisState& state, OutputSink&) override {
    const ReplicateTables& t = state.tables;
    const double value = formula_(t);
    evaluations.push_back({t.freq, t.NB_mean, t.NB_disp, value});
    return value;
  }
  std::vector<Evaluation> evaluations;

 private:
  Formula formula_;
};

}  // namespace qdl::test
