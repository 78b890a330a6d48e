// Limits of the conditional mean of the negative binomial (the mean number
// of clones per infected host). It depends on NB_mean and NB_disp together,
// so the distributions at the two limits of NB_mean do not bound it: each
// trial value is held by setting NB_mean, before every evaluation, to the
// mean that gives it at the dispersal the climb has reached, and the climb
// (holding NB_mean) moves the frequencies and NB_disp.
#include "estimate/conditional_mean_limits.h"

#include <algorithm>
#include <cmath>

#include "core/confidence_limit_drop.h"
#include "estimate/polish.h"
#include "model/clone_distribution.h"

namespace qdl {
namespace {

constexpr double kWidth = 0.001;
// The range of NB_mean searched for the one that gives a conditional mean:
// it rises from 1 (NB_mean near 0) to max_clones (NB_mean without end).
constexpr double kLogMeanLow = -27.6;  // about 1e-12
constexpr double kLogMeanHigh = 13.9;  // about 1e6
constexpr int kMeanSteps = 64;

// The NB_mean at which a negative binomial of dispersal k, cut at
// max_clones, has conditional mean `target`: bisection on ln NB_mean.
double mean_giving(double target, double k, int max_clones) {
  double low = kLogMeanLow;
  double high = kLogMeanHigh;
  for (int step = 0; step < kMeanSteps; ++step) {
    const double middle = 0.5 * (low + high);
    if (neg_binomial_conditional_mean(std::exp(middle), k, max_clones) < target) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return std::exp(0.5 * (low + high));
}

// The log-likelihood with the conditional mean held at `target`: NB_mean
// follows NB_disp.
class ConditionalMeanHeld : public LikelihoodObjective {
 public:
  ConditionalMeanHeld(LikelihoodObjective& inner, double target) : inner_(inner), target_(target) {}
  double evaluate(AnalysisState& state, OutputSink& out) override {
    // Most moves of a climb change a frequency alone: the NB_mean of the
    // last dispersal is kept rather than bisected for again.
    const double disp = state.tables.NB_disp;
    if (!(disp == last_disp_)) {
      last_disp_ = disp;
      last_mean_ = mean_giving(target_, disp, state.params.max_clones);
    }
    state.tables.NB_mean = last_mean_;
    return inner_.evaluate(state, out);
  }

 private:
  LikelihoodObjective& inner_;
  double target_;
  double last_disp_ = std::nan("");
  double last_mean_ = 0.0;
};

enum class LimitSide { lower, upper };

// Bisects on the conditional mean until the bracket is narrower than
// kWidth; returns the last trial value, or the bracket's far end when no
// trial fell outside the region.
double bisect(LikelihoodObjective& objective, AnalysisState& state, LimitSide side, double low,
              double high, OutputSink& out) {
  const double far_end = side == LimitSide::upper ? high : low;
  const double threshold = state.tables.best_LnL - CI_LnL_drop;
  bool reached = false;
  double trial = 0.0;
  do {
    trial = (low + high) * 0.5;
    ConditionalMeanHeld held(objective, trial);
    const bool outside =
        climb_to_maximum(held, state, Hold::NB_mean(), threshold, out) <= threshold;
    reached = reached || outside;
    if (outside == (side == LimitSide::upper)) {
      high = trial;
    } else {
      low = trial;
    }
  } while (!(high - low < kWidth));
  return reached ? trial : far_end;
}

void restore_the_estimate(ReplicateTables& t) {
  for (const Haplotype& h : kHaplotypes)
    t.freq[h.i][h.j][h.k] = t.haplotype_CI[h.i][h.j][h.k][kBest];
  t.NB_mean = t.NB_mean_CI[kBest];
  t.NB_disp = t.NB_disp_CI[kBest];
}

}  // namespace

void find_conditional_mean_limits(LikelihoodObjective& objective, AnalysisState& state,
                                  OutputSink& out) {
  ReplicateTables& t = state.tables;
  const double best = t.conditional_mean_CI[kBest];
  const double ceiling = state.params.max_clones;
  restore_the_estimate(t);
  t.conditional_mean_CI[kUpper] =
      best < ceiling ? bisect(objective, state, LimitSide::upper, best, ceiling, out) : best;
  restore_the_estimate(t);
  t.conditional_mean_CI[kLower] =
      best > 1.0 ? bisect(objective, state, LimitSide::lower, 1.0, best, out) : best;
}

}  // namespace qdl
