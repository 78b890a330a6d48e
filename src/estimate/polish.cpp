// polish: BOBYQA from the climb's point, in log-ratio coordinates, keeping
// whichever point lies higher.
#include "estimate/polish.h"

#include <nlopt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "estimate/hillclimb.h"
#include "estimate/max_clones_warning_search.h"

namespace qdl {
namespace {

// e^-27 (2e-12) of the largest frequency leaves a haplotype as good as
// absent: its share of any log-likelihood is far below the digits reported.
// Much less would be lost to rounding when the climb rescales the others
// (a sum one rounding above 1, less the frequency, would still exceed 1).
constexpr double kLogRatioFloor = -27.0;
constexpr double kLogRatioCeiling = 27.0;
constexpr double kMeanLow = 1e-6;
constexpr double kMeanHigh = 1e4;
constexpr double kDispLow = 1e-6;
constexpr double kInitialStep = 0.1;
constexpr double kStepTolerance = 1e-10;
// A profile point only has to be told inside or outside the region, and a
// step of 1e-7 in these coordinates moves a log-likelihood by far less
// than 1e-6 near its top.
constexpr double kProfileStepTolerance = 1e-7;
constexpr double kValueTolerance = 1e-14;
constexpr int kEvaluationLimit = 4000;
// BOBYQA is restarted from its result while a round still gains this much.
constexpr double kRestartGain = 1e-9;
constexpr int kRounds = 3;
constexpr int kMaxCoordinates = 9;
// The free frequencies share a hair less than what the held one leaves:
// rounded to exactly their share, some subsets of them could sum above 1,
// which the climb's rescaling refuses.
constexpr double kShareBelowOne = 1.0 - 1e-14;

using Vector = std::array<double, kMaxCoordinates>;

// Which parameters the polish moves and how it reads its coordinates.
struct Layout {
  std::array<Haplotype, 8> free{};  // the free haplotypes, the largest first
  int n_free = 0;
  bool held_haplotype = false;
  Haplotype held{};
  bool mean = false;
  bool disp = false;
  int size() const { return std::max(n_free - 1, 0) + (mean ? 1 : 0) + (disp ? 1 : 0); }
};

Layout layout_of(const AnalysisState& state, Hold hold) {
  const ReplicateTables& t = state.tables;
  const AnalysisParameters& p = state.params;
  Layout layout;
  for (const Haplotype& h : kHaplotypes) {
    if (hold.holds(h)) {
      layout.held_haplotype = true;
      layout.held = h;
    } else if (t.haplotype_allowed[h.i][h.j][h.k] == 'y') {
      layout.free[static_cast<std::size_t>(layout.n_free++)] = h;
    }
  }
  const auto by_frequency = [&t](const Haplotype& a, const Haplotype& b) {
    return t.freq[a.i][a.j][a.k] > t.freq[b.i][b.j][b.k];
  };
  std::stable_sort(layout.free.begin(), layout.free.begin() + layout.n_free, by_frequency);
  if (clone_distribution_fitted(p)) {
    layout.mean = hold.kind != Hold::Kind::NB_mean;
    layout.disp =
        hold.kind != Hold::Kind::NB_disp && p.distribution_type != 1 && p.distribution_type != 2;
  }
  return layout;
}

class Polisher {
 public:
  Polisher(LikelihoodObjective& objective, AnalysisState& state, const Layout& layout,
           double threshold, double step_tolerance, OutputSink& out)
      : objective_(objective),
        state_(state),
        layout_(layout),
        threshold_(threshold),
        step_tolerance_(step_tolerance),
        out_(out) {}

  // The coordinates of the current point, inside the bounds.
  Vector coordinates() const;
  void bounds(Vector& low, Vector& high) const;
  // Sets freq, NB_mean and NB_disp from coordinates.
  void apply(const double* x);
  // One BOBYQA run from x; the best point seen is kept in best_x().
  void run(const Vector& x);

  double best() const { return best_; }
  const Vector& best_x() const { return best_x_; }

 private:
  static double callback(unsigned n, const double* x, double* gradient, void* data);

  LikelihoodObjective& objective_;
  AnalysisState& state_;
  const Layout& layout_;
  const double threshold_;
  const double step_tolerance_;
  OutputSink& out_;
  nlopt_opt opt_ = nullptr;
  double best_ = -HUGE_VAL;
  Vector best_x_{};
  std::exception_ptr failure_;
};

Vector Polisher::coordinates() const {
  const ReplicateTables& t = state_.tables;
  Vector x{};
  int m = 0;
  if (layout_.n_free > 1) {
    const Haplotype& r = layout_.free[0];
    const double reference = t.freq[r.i][r.j][r.k];
    for (int f = 1; f < layout_.n_free; ++f) {
      const Haplotype& h = layout_.free[static_cast<std::size_t>(f)];
      const double ratio = t.freq[h.i][h.j][h.k] / reference;
      x[static_cast<std::size_t>(m++)] =
          ratio > 0.0 ? std::clamp(std::log(ratio), kLogRatioFloor, kLogRatioCeiling)
                      : kLogRatioFloor;
    }
  }
  if (layout_.mean)
    x[static_cast<std::size_t>(m++)] = std::log(std::clamp(t.NB_mean, kMeanLow, kMeanHigh));
  if (layout_.disp)
    x[static_cast<std::size_t>(m++)] = std::log(std::clamp(t.NB_disp, kDispLow, kNBDispCap));
  return x;
}

void Polisher::bounds(Vector& low, Vector& high) const {
  int m = 0;
  for (int f = 1; f < layout_.n_free; ++f, ++m) {
    low[static_cast<std::size_t>(m)] = kLogRatioFloor;
    high[static_cast<std::size_t>(m)] = kLogRatioCeiling;
  }
  if (layout_.mean) {
    low[static_cast<std::size_t>(m)] = std::log(kMeanLow);
    high[static_cast<std::size_t>(m++)] = std::log(kMeanHigh);
  }
  if (layout_.disp) {
    low[static_cast<std::size_t>(m)] = std::log(kDispLow);
    high[static_cast<std::size_t>(m++)] = std::log(kNBDispCap);
  }
}

void Polisher::apply(const double* x) {
  ReplicateTables& t = state_.tables;
  int m = 0;
  if (layout_.n_free > 0) {
    const double held =
        layout_.held_haplotype ? t.freq[layout_.held.i][layout_.held.j][layout_.held.k] : 0.0;
    std::array<double, 8> weight{};
    weight[0] = 1.0;
    double total = 1.0;
    for (int f = 1; f < layout_.n_free; ++f) {
      weight[static_cast<std::size_t>(f)] = std::exp(x[m++]);
      total += weight[static_cast<std::size_t>(f)];
    }
    for (int f = 0; f < layout_.n_free; ++f) {
      const Haplotype& h = layout_.free[static_cast<std::size_t>(f)];
      t.freq[h.i][h.j][h.k] =
          (1.0 - held) * kShareBelowOne * weight[static_cast<std::size_t>(f)] / total;
    }
  }
  if (layout_.mean) t.NB_mean = std::exp(x[m++]);
  if (layout_.disp) t.NB_disp = std::min(std::exp(x[m++]), kNBDispCap);
}

double Polisher::callback(unsigned n, const double* x, double* /*gradient*/, void* data) {
  auto& self = *static_cast<Polisher*>(data);
  double LL = -HUGE_VAL;
  try {
    self.apply(x);
    LL = self.objective_.evaluate(self.state_, self.out_);
  } catch (...) {
    // A stop of the run, raised inside the optimiser: carried out of it.
    self.failure_ = std::current_exception();
    nlopt_force_stop(self.opt_);
    return -HUGE_VAL;
  }
  if (!std::isfinite(LL)) return -HUGE_VAL;
  if (LL > self.best_) {
    self.best_ = LL;
    std::copy(x, x + n, self.best_x_.begin());
  }
  if (LL > self.threshold_) nlopt_force_stop(self.opt_);
  return LL;
}

void Polisher::run(const Vector& start) {
  const auto n = static_cast<unsigned>(layout_.size());
  // BOBYQA needs two coordinates at least; one is left to Sbplx.
  opt_ = nlopt_create(n >= 2 ? NLOPT_LN_BOBYQA : NLOPT_LN_SBPLX, n);
  Vector low{};
  Vector high{};
  bounds(low, high);
  nlopt_set_lower_bounds(opt_, low.data());
  nlopt_set_upper_bounds(opt_, high.data());
  nlopt_set_max_objective(opt_, &Polisher::callback, this);
  nlopt_set_xtol_abs1(opt_, step_tolerance_);
  nlopt_set_ftol_abs(opt_, kValueTolerance);
  nlopt_set_maxeval(opt_, kEvaluationLimit);
  nlopt_set_initial_step1(opt_, kInitialStep);
  Vector x = start;
  double value = 0.0;
  nlopt_optimize(opt_, x.data(), &value);
  nlopt_destroy(opt_);
  opt_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace

double polish(LikelihoodObjective& objective, AnalysisState& state, Hold hold, double reached,
              double threshold, OutputSink& out) {
  // A climb that evaluated nothing has no point to refine.
  if (reached <= kNothingEvaluated) return reached;
  const Layout layout = layout_of(state, hold);
  if (layout.size() == 0) return reached;
  ReplicateTables& t = state.tables;
  const HaplotypeTable freq = t.freq;
  const double NB_mean = t.NB_mean;
  const double NB_disp = t.NB_disp;

  Polisher polisher(objective, state, layout, threshold,
                    hold.kind == Hold::Kind::nothing ? kStepTolerance : kProfileStepTolerance, out);
  double round_start = reached;
  Vector x = polisher.coordinates();
  for (int round = 0; round < kRounds; ++round) {
    polisher.run(x);
    if (polisher.best() > threshold) break;
    if (!(polisher.best() > round_start + kRestartGain)) break;
    round_start = polisher.best();
    x = polisher.best_x();
  }
  if (polisher.best() > reached) {
    polisher.apply(polisher.best_x().data());
    return polisher.best();
  }
  t.freq = freq;
  t.NB_mean = NB_mean;
  t.NB_disp = NB_disp;
  return reached;
}

double climb_to_maximum(LikelihoodObjective& objective, AnalysisState& state, Hold hold,
                        double threshold, OutputSink& out) {
  const MaxClonesWarningSearch search(state.counters);
  const double climbed = hillclimb(objective, state, hold, threshold, out);
  const double reached =
      climbed > threshold ? climbed : polish(objective, state, hold, climbed, threshold, out);
  search.write_count(out);
  return reached;
}

}  // namespace qdl
