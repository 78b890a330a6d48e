// Profile limits over L loci by EM with the value held.
#include "estimate/loci_limits.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "estimate/clone_distribution_limits.h"

namespace qdl {

namespace {

// The share of a warm start spread over the supported haplotypes.
constexpr double kSupportShare = 1e-3;
// Regula falsi stops on a trial whose profile is this close to the threshold.
constexpr double kThresholdClose = 1e-10;

// The profile as the search sees it: the log-likelihood at a held value,
// minus the threshold; each call one profile point. `budget_spent` turns
// true once a call would pass the limit's work bound or a point's EM did
// not converge, and the search then stops.
struct Profile {
  std::function<LociFit(double, const LociPoint&)> fit_at;
  LociPoint warm;
  double threshold = 0.0;
  int points = 0;
  long e_steps = 0;
  bool budget_spent = false;
  const LociLimitOptions* options = nullptr;

  double operator()(double value) {
    if (points >= options->max_points || e_steps >= options->max_e_steps) {
      budget_spent = true;
      return 0.0;
    }
    const LociFit fit = fit_at(value, warm);
    ++points;
    e_steps += fit.e_steps;
    if (!fit.converged && std::isfinite(fit.log_likelihood)) budget_spent = true;
    if (std::isfinite(fit.log_likelihood)) warm = fit.point;
    return fit.log_likelihood - threshold;
  }
};

// A stretch of the held value with the profile above the threshold at
// `inside` and below it at `outside`, and the profile minus the threshold
// at each.
struct Bracket {
  double inside;
  double inside_g;
  double outside;
  double outside_g;
};

// Steps out from the estimate towards `end` by max(0.01, |estimate| / 4),
// doubling, until the profile falls below the threshold. Returns false
// with `limit` set when the search ends without a bracket: the end reached
// inside the region (a limit there), or the work bound spent (none).
bool step_out(Profile& profile, double estimate, double end, const LociLimitOptions& options,
              Bracket& bracket, LociLimit& limit) {
  const double direction = end > estimate ? 1.0 : -1.0;
  bracket = {estimate, options.drop, end, -std::numeric_limits<double>::infinity()};
  double step = std::max(0.01, std::fabs(estimate) / 4);
  for (;;) {
    double x = estimate + direction * step;
    if ((x - end) * direction >= 0.0) x = end;
    const double g = profile(x);
    if (profile.budget_spent) {
      limit = {};
      return false;
    }
    if (g < 0.0) {
      bracket.outside = x;
      bracket.outside_g = g;
      return true;
    }
    bracket.inside = x;
    bracket.inside_g = g;
    if (x == end) {
      limit = {end, true};
      return false;
    }
    step *= 2;
  }
}

// Illinois regula falsi inside the bracket, to `tolerance` in the held
// value: the end that stays twice running has its value halved. A profile
// of minus infinity (a sample needs what is held at 0) gives a bisection
// step instead.
LociLimit close_in(Profile& profile, Bracket b, const LociLimitOptions& options) {
  int moved_last = 0;  // +1 the inside end, -1 the outside end
  while (std::fabs(b.outside - b.inside) > options.tolerance) {
    double x = 0.5 * (b.inside + b.outside);
    if (std::isfinite(b.outside_g)) {
      const double secant =
          b.inside - b.inside_g * (b.outside - b.inside) / (b.outside_g - b.inside_g);
      if ((secant - b.inside) * (b.outside - secant) > 0.0) x = secant;
    }
    const double g = profile(x);
    if (profile.budget_spent) return {};
    if (std::fabs(g) < kThresholdClose) return {x, true};
    if (g >= 0.0) {
      b.inside = x;
      b.inside_g = g;
      if (moved_last == 1) b.outside_g /= 2;
      moved_last = 1;
    } else {
      b.outside = x;
      b.outside_g = g;
      if (moved_last == -1) b.inside_g /= 2;
      moved_last = -1;
    }
  }
  return {std::fabs(b.inside_g) <= std::fabs(b.outside_g) ? b.inside : b.outside, true};
}

// One side's limit, from the estimate towards `end`. With `try_end_first`
// one profile point at the end settles a limit there when the profile
// there lies inside the region.
LociLimit side_limit(Profile& profile, double estimate, double end, bool try_end_first,
                     const LociLimitOptions& options) {
  if (estimate == end) return {end, true};
  if (try_end_first) {
    const LociPoint start = profile.warm;
    const double g = profile(end);
    if (profile.budget_spent) return {};
    if (g >= 0.0) return {end, true};
    profile.warm = start;
  }
  Bracket bracket{};
  LociLimit limit;
  if (!step_out(profile, estimate, end, options, bracket, limit)) return limit;
  return close_in(profile, bracket, options);
}

LociInterval two_sided(Profile& profile, const LociPoint& start, double estimate, double low,
                       double high, bool try_low_first, const LociLimitOptions& options) {
  LociInterval interval;
  interval.searched = true;
  interval.estimate = estimate;
  profile.warm = start;
  interval.lower = side_limit(profile, estimate, low, try_low_first, options);
  interval.points = profile.points;
  interval.e_steps = profile.e_steps;
  profile.warm = start;
  profile.points = 0;
  profile.e_steps = 0;
  profile.budget_spent = false;
  interval.upper = side_limit(profile, estimate, high, false, options);
  interval.points += profile.points;
  interval.e_steps += profile.e_steps;
  return interval;
}

// Runs every task, on `threads` threads: the calling one with `core` and
// `clones`, each other with its own copies of them (their tables are
// worked on in place).
void run_tasks(
    const std::vector<std::function<void(LociLikelihood&, LociCloneDistribution&)>>& tasks,
    LociLikelihood& core, LociCloneDistribution& clones, int threads) {
  std::atomic<std::size_t> next{0};
  auto work = [&](LociLikelihood& c, LociCloneDistribution& q) {
    for (std::size_t i = next++; i < tasks.size(); i = next++) tasks[i](c, q);
  };
  std::vector<std::thread> workers;
  const int extra = std::max(0, std::min(threads, static_cast<int>(tasks.size())) - 1);
  for (int t = 0; t < extra; ++t)
    workers.emplace_back([&work, core_copy = core, clones_copy = clones]() mutable {
      work(core_copy, clones_copy);
    });
  work(core, clones);
  for (std::thread& worker : workers) worker.join();
}

double limit_threshold(const LociFit& maximum, const LociLimitOptions& options) {
  return maximum.log_likelihood - options.drop;
}

}  // namespace

std::vector<char> pattern_members(int loci, const std::string& pattern) {
  if (static_cast<int>(pattern.size()) != loci) return {};
  for (char c : pattern)
    if (c != '0' && c != '1' && c != '*') return {};
  std::vector<char> members(std::size_t{1} << loci, 0);
  for (std::size_t h = 0; h < members.size(); ++h) {
    bool in = true;
    for (int l = 0; l < loci && in; ++l) {
      const bool mutant = (h >> (loci - 1 - l)) & 1u;
      const char c = pattern[static_cast<std::size_t>(l)];
      in = c == '*' || (c == '1') == mutant;
    }
    members[h] = in ? 1 : 0;
  }
  return members;
}

std::vector<char> mutation_members(int loci, int locus) {
  std::string pattern(static_cast<std::size_t>(loci), '*');
  pattern[static_cast<std::size_t>(locus)] = '1';
  return pattern_members(loci, pattern);
}

LociPoint profile_start(const LociLikelihood& core, const LociPoint& maximum) {
  LociPoint start = maximum;
  const std::vector<double> support = support_start(core.loci(), core.classes());
  for (std::size_t h = 0; h < start.p.size(); ++h)
    start.p[h] = (1 - kSupportShare) * start.p[h] + kSupportShare * support[h];
  return start;
}

LociFit loci_profile_fit(LociLikelihood& core, LociCloneDistribution& clones, const LociPoint& warm,
                         const LociHold& hold, const LociEmOptions& options) {
  LociPoint start = warm;
  if (!hold.inside.empty()) meet_hold(start.p, hold);
  return loci_em(core, clones, start, hold, options);
}

SetKind set_kind(const std::vector<char>& inside, const std::vector<char>& supported) {
  bool any_inside = false;
  bool any_outside = false;
  for (std::size_t h = 0; h < inside.size() && h < supported.size(); ++h) {
    any_inside = any_inside || (inside[h] && supported[h]);
    any_outside = any_outside || !inside[h];
  }
  if (!any_inside || inside.size() != supported.size()) return SetKind::unsupported;
  return any_outside ? SetKind::part : SetKind::whole;
}

LociInterval whole_set_interval() {
  LociInterval interval;
  interval.searched = true;
  interval.estimate = 1.0;
  interval.lower = interval.upper = {1.0, true};
  return interval;
}

LociInterval set_limits(LociLikelihood& core, LociCloneDistribution& clones, const LociFit& maximum,
                        const std::vector<char>& inside, const LociLimitOptions& options) {
  const std::vector<char> supported = supported_haplotypes(core.loci(), core.classes());
  const SetKind kind = set_kind(inside, supported);
  if (kind == SetKind::unsupported) return {};
  if (kind == SetKind::whole) return whole_set_interval();
  double estimate = 0.0;
  for (std::size_t h = 0; h < inside.size(); ++h)
    if (inside[h]) estimate += maximum.point.p[h];
  Profile profile;
  profile.fit_at = [&](double value, const LociPoint& warm) {
    return loci_profile_fit(core, clones, warm, LociHold{inside, value, CloneHold::kNone},
                            options.em);
  };
  profile.threshold = limit_threshold(maximum, options);
  profile.options = &options;
  return two_sided(profile, profile_start(core, maximum.point), estimate, 0.0, 1.0, true, options);
}

LociInterval clone_parameter_limits(LociLikelihood& core, LociCloneDistribution& clones,
                                    const LociFit& maximum, CloneHold parameter,
                                    const LociLimitOptions& options) {
  const bool mean = parameter == CloneHold::kMean;
  Profile profile;
  profile.fit_at = [&](double value, const LociPoint& warm) {
    LociPoint start = warm;
    (mean ? start.theta.mean : start.theta.dispersal) = value;
    return loci_profile_fit(core, clones, start, LociHold{{}, 0.0, parameter}, options.em);
  };
  profile.threshold = limit_threshold(maximum, options);
  profile.options = &options;
  const double estimate = mean ? maximum.point.theta.mean : maximum.point.theta.dispersal;
  const double low = mean ? kCloneMeanLow : kDispFloor;
  const double high = mean ? kMeanCeilingLimit : kDispersalCap;
  LociInterval interval = two_sided(profile, profile_start(core, maximum.point),
                                    std::clamp(estimate, low, high), low, high, false, options);
  // The mean's profile still inside the region at the top of its bracket:
  // the upper limit lies beyond the search.
  if (mean && interval.upper.found && interval.upper.value == high) interval.upper.found = false;
  return interval;
}

LociInterval profile_limits(LociLikelihood& core, const LociFit& maximum,
                            const LociProfileFit& fit_at, double estimate, double low, double high,
                            bool try_low_first, const LociLimitOptions& options) {
  Profile profile;
  profile.fit_at = fit_at;
  profile.threshold = limit_threshold(maximum, options);
  profile.options = &options;
  return two_sided(profile, profile_start(core, maximum.point), std::clamp(estimate, low, high),
                   low, high, try_low_first, options);
}

LociLimits loci_limits(LociLikelihood& core, LociCloneDistribution& clones, const LociFit& maximum,
                       const std::vector<std::string>& combinations,
                       const LociLimitOptions& options) {
  const int loci = core.loci();
  const std::size_t haplotypes = std::size_t{1} << loci;
  LociLimits limits;
  limits.haplotypes.resize(haplotypes);
  limits.mutations.resize(static_cast<std::size_t>(loci));
  limits.combinations.resize(combinations.size());
  // Each interval is one task that writes only its own entry, from the
  // maximum alone: the results do not depend on the order the tasks run in
  // nor on the thread that runs them.
  using Task = std::function<void(LociLikelihood&, LociCloneDistribution&)>;
  std::vector<Task> tasks;
  for (std::size_t h = 0; h < haplotypes; ++h)
    tasks.push_back([&, h](LociLikelihood& c, LociCloneDistribution& q) {
      std::vector<char> one(haplotypes, 0);
      one[h] = 1;
      limits.haplotypes[h] = set_limits(c, q, maximum, one, options);
    });
  for (int l = 0; l < loci; ++l)
    tasks.push_back([&, l](LociLikelihood& c, LociCloneDistribution& q) {
      limits.mutations[static_cast<std::size_t>(l)] =
          set_limits(c, q, maximum, mutation_members(loci, l), options);
    });
  for (std::size_t i = 0; i < combinations.size(); ++i)
    tasks.push_back([&, i](LociLikelihood& c, LociCloneDistribution& q) {
      limits.combinations[i] =
          set_limits(c, q, maximum, pattern_members(loci, combinations[i]), options);
    });
  if (fits_clone_distribution(core, clones)) {
    tasks.push_back([&](LociLikelihood& c, LociCloneDistribution& q) {
      limits.clone_mean = clone_parameter_limits(c, q, maximum, CloneHold::kMean, options);
    });
    if (clones.kind() == CloneDistributionKind::kNegativeBinomial)
      tasks.push_back([&](LociLikelihood& c, LociCloneDistribution& q) {
        limits.clone_dispersal =
            clone_parameter_limits(c, q, maximum, CloneHold::kDispersal, options);
      });
  }
  run_tasks(tasks, core, clones, options.threads);
  return limits;
}

}  // namespace qdl
