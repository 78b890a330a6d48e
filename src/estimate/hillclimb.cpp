// The coordinate hill-climb: each free parameter in turn is moved one step
// down or up, a move stands when the log-likelihood does not fall, and the
// step shrinks tenfold from one precision level to the next.
#include "estimate/hillclimb.h"

#include <algorithm>
#include <cmath>

#include "core/fatal_stop.h"
#include "estimate/polish.h"
#include "model/frequency_table.h"

namespace qdl {
namespace {

constexpr int kPassLimit = 5000;     // a level ends after pass 5001
constexpr double kUnitShift = 1e-6;  // taken from a frequency of exactly 1 on entry
// A downward move of NB_mean or NB_disp that would leave less than this
// share of its step is halved instead, like one that would leave nothing:
// what it leaves is the rounding of a value that only looked one step above
// 0 (0.1000000000000000833 less 0.1 leaves 8.3e-17), not a parameter value.
constexpr double kLeastRemainder = 1e-9;
// A ridge move doubles its step at most this often after one pass.
constexpr int kRidgeDoublings = 40;
// A ridge move takes a frequency, NB_mean or NB_disp down to no less than
// half its value (a frequency reaching 0 while the table sums one rounding
// above 1 would make the next upward move's rescaling fail).
constexpr double kRidgeShrinkLimit = 0.5;
// A frequency this small is not taken lower by a ridge move.
constexpr double kRidgeFrequencyFloor = 1e-12;
// Passes after which a level that still gains is taken to creep.
constexpr int kCreepingPasses = 10;

// The haplotype that receives the 1e-6 taken from haplotype h at 1.0:
// [1][0][0] for [0][0][0], [0][0][0] for the others, or, when that one is
// outside the model, the first haplotype of the model other than h (a
// frequency outside the model must stay exactly 0).
Haplotype adjustment_target(const ReplicateTables& t, Haplotype h) {
  const Haplotype usual =
      (h.i == 0 && h.j == 0 && h.k == 0) ? Haplotype{1, 0, 0} : Haplotype{0, 0, 0};
  if (t.haplotype_allowed[usual.i][usual.j][usual.k] == 'y') return usual;
  for (const Haplotype& other : kHaplotypes)
    if (t.haplotype_allowed[other.i][other.j][other.k] == 'y' && !(other == h)) return other;
  return usual;
}

// A frequency of exactly 1 leaves nothing for the others to share, so the
// climb starts from 1 - 1e-6 instead.
void adjust_frequencies_at_one(ReplicateTables& t, OutputSink& out) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        if (t.freq[i][j][k] != 1.0) continue;
        {
          WarningLines warning(out, WarningKind::search);
          out.write("Hillclimb having to ajdust frequencies because one has a value of %f\n",
                    t.freq[i][j][k]);
        }
        const Haplotype target = adjustment_target(t, {i, j, k});
        t.freq[i][j][k] -= kUnitShift;
        t.freq[target.i][target.j][target.k] += kUnitShift;
      }
}

// The parameters a climb moves.
struct ClimbPoint {
  HaplotypeTable freq;
  double NB_mean;
  double NB_disp;
};

// One climb: what it holds, its threshold and the best value accepted so far.
class Climb {
 public:
  Climb(LikelihoodObjective& objective, AnalysisState& state, Hold hold, double threshold,
        OutputSink& out)
      : objective_(objective),
        state_(state),
        t_(state.tables),
        hold_(hold),
        threshold_(threshold),
        out_(out) {}

  // Runs every precision level; returns the climb's result.
  double run();

 private:
  // Evaluates the current parameters. Returns true when the log-likelihood
  // lies above the threshold (the climb ends at once); otherwise sets
  // `accepted` when it is not below best.
  bool evaluate(bool& accepted);
  // Moves frequency h down, then (unless that stood) up. Returns true on an
  // early stop.
  bool move_frequency(Haplotype h, double step, bool& improved);
  // One trial of frequency h by `delta`; `accepted` tells whether it stood.
  bool try_frequency(Haplotype h, double delta, bool& accepted);
  // Moves NB_mean (is_mean) or NB_disp down, then (unless that stood) up.
  bool move_distribution(bool is_mean, double step, bool& improved);
  bool try_distribution(double& parameter, double value, double old, bool& accepted);
  ClimbPoint point() const { return {t_.freq, t_.NB_mean, t_.NB_disp}; }
  void move_to(const ClimbPoint& p);
  // After a pass that moved the parameters from `start`: moves on along the
  // pass's net change, doubling the step while the log-likelihood rises.
  // Returns true on an early stop.
  bool follow_ridge(const ClimbPoint& start);
  // A level still gaining after kCreepingPasses passes is creeping along a
  // ridge that curves away from every straight move: the point goes to the
  // polish, which follows any ridge, and stands when it does not fall.
  // Returns true on an early stop.
  bool follow_curved_ridge();
  // The largest multiple (at most `factor`) of `change` that keeps every
  // frequency, NB_mean and NB_disp at or above half their values
  // and NB_disp at or below its cap.
  double ridge_room(const ClimbPoint& from, const ClimbPoint& change, double factor) const;
  // Rescales the frequencies other than the held one to sum to 1 with it;
  // false when the table cannot be brought there.
  bool rescale_to_one(HaplotypeTable& freq) const;

  LikelihoodObjective& objective_;
  AnalysisState& state_;
  ReplicateTables& t_;
  const Hold hold_;
  const double threshold_;
  OutputSink& out_;
  double best_ = kNothingEvaluated;
  double early_result_ = 0.0;
};

bool Climb::evaluate(bool& accepted) {
  const double LL = objective_.evaluate(state_, out_);
  if (LL > threshold_) {
    early_result_ = LL;
    return true;
  }
  accepted = LL >= best_;
  if (accepted) best_ = LL;
  return false;
}

bool Climb::try_frequency(Haplotype h, double delta, bool& accepted) {
  double& f = t_.freq[h.i][h.j][h.k];
  accepted = false;
  backup_freqs(state_, 0, out_);
  f += delta;
  if (!normalise_freqs(state_, hold_, h, out_)) {
    // Nothing left to rescale: the move cannot keep the table summing to 1.
    backup_freqs(state_, 1, out_);
    return false;
  }
  if (check_freq(state_, out_) == 0) {
    if (delta < 0.0) {
      out_.write("error in hillclimb while incrementing value of freq[%d][%d][%d]=%f\n", h.i, h.j,
                 h.k, f);
    } else {
      out_.write("something gone badly wrong in hillclimb\n");
      out_.write("while incrementing value of freq[%d][%d][%d]=%f\n", h.i, h.j, h.k, f);
    }
    fatal_stop(out_);
  }
  if (evaluate(accepted)) return true;
  if (!accepted) backup_freqs(state_, 1, out_);
  return false;
}

bool Climb::move_frequency(Haplotype h, double step, bool& improved) {
  bool accepted = false;
  if (t_.freq[h.i][h.j][h.k] - step >= 0.0) {
    if (try_frequency(h, -step, accepted)) return true;
  }
  if (!accepted) {
    double room = t_.freq[h.i][h.j][h.k] + step;
    // The held frequency keeps its value, so it must still fit beside the move.
    for (const Haplotype& held : kHaplotypes)
      if (hold_.holds(held)) room += entry(t_.freq, held);
    if (t_.freq[h.i][h.j][h.k] + step <= 1.0 && room <= 1.0) {
      if (try_frequency(h, step, accepted)) return true;
    }
  }
  improved = improved || accepted;
  return false;
}

bool Climb::try_distribution(double& parameter, double value, double old, bool& accepted) {
  // A move that leaves the parameter where it stands (NB_disp at its cap)
  // would only tie with best and keep the level running to its pass limit;
  // a value halved to nothing (below the least double) is no mean or
  // dispersal at all.
  accepted = false;
  if (value == old || value == 0.0) return false;
  parameter = value;
  if (evaluate(accepted)) return true;
  if (!accepted) parameter = old;
  return false;
}

bool Climb::move_distribution(bool is_mean, double step, bool& improved) {
  double& parameter = is_mean ? t_.NB_mean : t_.NB_disp;
  const double old = parameter;
  bool accepted = false;
  const double down = old - step >= kLeastRemainder * step ? old - step : old * 0.5;
  if (try_distribution(parameter, down, old, accepted)) return true;
  if (!accepted) {
    const double up = is_mean ? old + step : std::min(old + step, kNBDispCap);
    if (try_distribution(parameter, up, old, accepted)) return true;
  }
  improved = improved || accepted;
  return false;
}

void Climb::move_to(const ClimbPoint& p) {
  t_.freq = p.freq;
  t_.NB_mean = p.NB_mean;
  t_.NB_disp = p.NB_disp;
}

bool Climb::rescale_to_one(HaplotypeTable& freq) const {
  double held = 0.0;
  double others = 0.0;
  for (const Haplotype& h : kHaplotypes) {
    const double f = freq[h.i][h.j][h.k];
    if (!(f >= 0.0 && f <= 1.0)) return false;
    (hold_.holds(h) ? held : others) += f;
  }
  if (!(others > 0.0)) return false;
  // A hair below the exact share, so that no subset sums above 1.
  const double factor = (1.0 - held) * (1.0 - 1e-14) / others;
  for (const Haplotype& h : kHaplotypes)
    if (!hold_.holds(h)) freq[h.i][h.j][h.k] = std::min(freq[h.i][h.j][h.k] * factor, 1.0);
  return true;
}

double Climb::ridge_room(const ClimbPoint& from, const ClimbPoint& change, double factor) const {
  double room = factor;
  for (const Haplotype& h : kHaplotypes) {
    const double d = change.freq[h.i][h.j][h.k];
    const double f = from.freq[h.i][h.j][h.k];
    if (d < 0.0) room = f < kRidgeFrequencyFloor ? 0.0 : std::min(room, kRidgeShrinkLimit * f / -d);
  }
  if (change.NB_mean < 0.0)
    room = std::min(room, kRidgeShrinkLimit * from.NB_mean / -change.NB_mean);
  if (change.NB_disp < 0.0)
    room = std::min(room, kRidgeShrinkLimit * from.NB_disp / -change.NB_disp);
  if (change.NB_disp > 0.0) room = std::min(room, (kNBDispCap - from.NB_disp) / change.NB_disp);
  return room;
}

// The coordinate moves of a pass creep along a curved ridge in tiny steps;
// a move along their net change covers in a few evaluations what would take
// thousands of passes. A move stands, as every move of the climb, only when
// the log-likelihood does not fall; the step doubles only while it rises.
bool Climb::follow_ridge(const ClimbPoint& start) {
  ClimbPoint from = point();
  ClimbPoint change{};
  bool moved = false;
  for (const Haplotype& h : kHaplotypes) {
    change.freq[h.i][h.j][h.k] = from.freq[h.i][h.j][h.k] - start.freq[h.i][h.j][h.k];
    moved = moved || change.freq[h.i][h.j][h.k] != 0.0;
  }
  change.NB_mean = from.NB_mean - start.NB_mean;
  change.NB_disp = from.NB_disp - start.NB_disp;
  if (!moved && change.NB_mean == 0.0 && change.NB_disp == 0.0) return false;

  double factor = 1.0;
  for (int doubling = 0; doubling <= kRidgeDoublings; ++doubling, factor *= 2.0) {
    const double room = ridge_room(from, change, factor);
    if (!(room > 0.0)) break;
    ClimbPoint trial = from;
    for (const Haplotype& h : kHaplotypes) {
      double& f = trial.freq[h.i][h.j][h.k];
      f += room * change.freq[h.i][h.j][h.k];
    }
    if (!rescale_to_one(trial.freq)) break;
    trial.NB_mean += room * change.NB_mean;
    trial.NB_disp = std::min(trial.NB_disp + room * change.NB_disp, kNBDispCap);
    move_to(trial);
    const double before = best_;
    bool accepted = false;
    if (evaluate(accepted)) return true;
    if (!accepted) {
      move_to(from);
      break;
    }
    from = trial;
    if (!(best_ > before) || room < factor) break;
  }
  return false;
}

bool Climb::follow_curved_ridge() {
  const double LL = polish(objective_, state_, hold_, best_, threshold_, out_);
  if (LL > threshold_) {
    early_result_ = LL;
    return true;
  }
  best_ = LL;
  return false;
}

double Climb::run() {
  const AnalysisParameters& p = state_.params;
  for (int level = 1; level <= t_.precision_levels; ++level) {
    const double step = std::pow(10.0, -level);
    const double disp_step = std::pow(10.0, 1 - level);
    if (hold_.kind == Hold::Kind::nothing && level > 1) {
      out_.write("starting precision level %d, current best estimate of max LL is %f\n", level,
                 best_);
    }
    for (int pass = 1;; ++pass) {
      const ClimbPoint start = point();
      bool improved = false;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
          for (int k = 0; k < 2; ++k) {
            if (check_freq(state_, out_) == 0) {
              out_.write("error starting hillclimb for allele[%d][%d][%d]\n", i, j, k);
              fatal_stop(out_);
            }
            if (t_.haplotype_allowed[i][j][k] == 'n' || hold_.holds({i, j, k})) continue;
            if (move_frequency({i, j, k}, step, improved)) return early_result_;
          }
      if (clone_distribution_fitted(p)) {
        if (hold_.kind != Hold::Kind::NB_mean && move_distribution(true, step, improved))
          return early_result_;
        if (hold_.kind != Hold::Kind::NB_disp && p.distribution_type != 1 &&
            p.distribution_type != 2 && move_distribution(false, disp_step, improved))
          return early_result_;
      }
      if (improved && follow_ridge(start)) return early_result_;
      if (improved && pass == kCreepingPasses && follow_curved_ridge()) return early_result_;
      if (pass > kPassLimit) {
        WarningLines warning(out_, WarningKind::search);
        out_.write("Hillclimb is breaking out of precision cycle no %d after %d iterations\n",
                   level, kPassLimit + 1);
        break;
      }
      if (!improved) break;
    }
  }
  return best_;
}

// Marks a climb as one search for the lines of impossible blood genotypes:
// only its first evaluation that meets one writes them, and the climb ends
// with one line counting the others, so that a climb through thousands of
// impossible evaluations adds a few lines to the report, not gigabytes.
class ImpossibleGenotypeSearch {
 public:
  explicit ImpossibleGenotypeSearch(RunCounters& counters) : counters_(counters) {
    counters_.search_under_way = true;
    counters_.impossible_in_search = 0;
  }
  ~ImpossibleGenotypeSearch() {
    counters_.search_under_way = false;
    counters_.impossible_in_search = 0;
  }
  ImpossibleGenotypeSearch(const ImpossibleGenotypeSearch&) = delete;
  ImpossibleGenotypeSearch& operator=(const ImpossibleGenotypeSearch&) = delete;

  void write_count(OutputSink& out) const {
    if (counters_.impossible_in_search > 1) {
      out.write(
          "Calc_LnL met an impossible blood genotype in %lld more evaluations of this search\n",
          counters_.impossible_in_search - 1);
    }
  }

 private:
  RunCounters& counters_;
};

// One of the four kinds a hold is made as; anything else was forged.
bool valid_hold_kind(Hold::Kind kind) {
  switch (kind) {
    case Hold::Kind::nothing:
    case Hold::Kind::haplotype:
    case Hold::Kind::NB_mean:
    case Hold::Kind::NB_disp:
      return true;
  }
  return false;
}

}  // namespace

double hillclimb(AnalysisState& state, Hold hold, double threshold, OutputSink& out) {
  CalcLnLObjective objective;
  return hillclimb(objective, state, hold, threshold, out);
}

double hillclimb(LikelihoodObjective& objective, AnalysisState& state, Hold hold, double threshold,
                 OutputSink& out) {
  // A held frequency names its haplotype by three indices, each 0 or 1; the
  // climb reads nothing through a hold that names none of the eight.
  if (hold.kind == Hold::Kind::haplotype) {
    const Haplotype& h = hold.haplotype;
    const auto index_fault = [](int index) { return index != 0 && index != 1; };
    if (index_fault(h.i)) {
      out.write("error in parameters passed to hillclimb int1=%d\n", h.i);
      fatal_stop(out);
    }
    if (index_fault(h.j)) {
      out.write("error in parameters passed to hillclimb int2=%d\n", h.j);
      fatal_stop(out);
    }
    if (index_fault(h.k)) {
      out.write("error in parameters passed to hillclimb int3=%d\n", h.k);
      fatal_stop(out);
    }
  }
  adjust_frequencies_at_one(state.tables, out);
  if (!valid_hold_kind(hold.kind)) {
    out.write("error message from hillclimb...haplotype value of %d is invalid\n",
              static_cast<int>(hold.kind));
    fatal_stop(out);
  }
  if (check_freq(state, out) == 0) {
    out.write("hillclimb being invoked with invalid frequencies\n");
    fatal_stop(out);
  }
  const ImpossibleGenotypeSearch search(state.counters);
  const double result = Climb(objective, state, hold, threshold, out).run();
  search.write_count(out);
  return result;
}

}  // namespace qdl
