// The estimate is the maximum: on seeded data sets of unknown MOI with a
// negative binomial (and a Poisson and a known-MOI set), the whole analysis
// is compared with an independent maximiser written here (BOBYQA over
// softmax coordinates from 20 random starts), every limit with the
// independent profile on both sides of its final bracket, and the
// convergence check, now starting NB_mean and NB_disp at random too, with
// itself. The limits of the mean number of clones per infected host are
// checked the same way, that mean held by solving for NB_mean at each
// dispersal with the library's log gamma.
#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "analysis/initialise.h"
#include "analysis/run_driver.h"
#include "core/random_source.h"
#include "model/log_likelihood.h"
#include "results/run_results.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::ParameterLines;
using test::TempDir;

constexpr double kTrueFreq[8] = {0.30, 0.04, 0.10, 0.06, 0.20, 0.02, 0.08, 0.20};
constexpr int kSamples = 500;
constexpr int kMaxClones = 20;

// One data set: the number of clones of each sample drawn from the
// truncated distribution conditioned on infection, then each clone's
// haplotype; a sample shows each codon as wildtype, mixed or mutant.
struct SetSpec {
  const char* name;
  unsigned seed;
  int distribution_type;  // 0 negative binomial, 2 Poisson
  double mean, disp;
  char clonality_known;
};

std::string draw_data_file(const SetSpec& s) {
  std::mt19937 rng(s.seed);
  std::vector<double> weight(kMaxClones + 1, 0.0);
  for (int n = 1; n <= kMaxClones; ++n) {
    const double k = s.disp, m = s.mean;
    weight[static_cast<std::size_t>(n)] =
        s.distribution_type == 2
            ? std::exp(n * std::log(m) - std::lgamma(n + 1.0) - m)
            : std::exp(std::lgamma(n + k) - std::lgamma(n + 1.0) - std::lgamma(k) +
                       k * std::log(k / (m + k)) + n * std::log(m / (m + k)));
  }
  std::discrete_distribution<int> clones(weight.begin(), weight.end());
  std::discrete_distribution<int> haplotype(std::begin(kTrueFreq), std::end(kTrueFreq));
  std::string text;
  for (int sample = 0; sample < kSamples; ++sample) {
    const int n = clones(rng);
    int seen[3] = {0, 0, 0};  // bit 0 wildtype seen, bit 1 mutant seen
    for (int c = 0; c < n; ++c) {
      const int h = haplotype(rng);
      for (int codon = 0; codon < 3; ++codon) seen[codon] |= 1 << ((h >> (2 - codon)) & 1);
    }
    for (int codon = 0; codon < 3; ++codon)
      text += std::to_string(seen[codon] == 1 ? 0 : seen[codon] == 2 ? 2 : 1) + " ";
    text += (s.clonality_known == 'y' ? std::to_string(n) : "99") + "\n";
  }
  return text;
}

// What is held in a profile, and where.
struct Held {
  enum Kind { nothing, haplotype, mean, disp, conditional_mean } kind = nothing;
  Haplotype h{};
  double value = 0.0;
};

// The mean number of clones per infected host of a negative binomial cut at
// kMaxClones (the mass beyond it in the last class), from std::lgamma.
double conditional_mean_by_lgamma(double m, double k) {
  double p0 = std::exp(k * std::log(k / (m + k)));
  double total = p0, weighted = 0.0;
  for (int n = 1; n <= kMaxClones; ++n) {
    const double p = std::exp(std::lgamma(n + k) - std::lgamma(n + 1.0) - std::lgamma(k) +
                              k * std::log(k / (m + k)) + n * std::log(m / (m + k)));
    total += p;
    weighted += n * p;
  }
  weighted += kMaxClones * (1.0 - total);
  return weighted / (1.0 - p0);
}

// The NB_mean giving conditional mean `c` at dispersal k: bisection on
// log NB_mean over [1e-9, 1e5], the conditional mean rising with NB_mean.
double mean_for_conditional_mean(double c, double k) {
  double low = std::log(1e-9), high = std::log(1e5);
  for (int step = 0; step < 80; ++step) {
    const double middle = 0.5 * (low + high);
    (conditional_mean_by_lgamma(std::exp(middle), k) < c ? low : high) = middle;
  }
  return std::exp(0.5 * (low + high));
}

// The independent maximiser: BOBYQA over a softmax of every haplotype of
// the model (sharing what a held haplotype leaves), log NB_mean on
// [1e-6, 1e4] and log NB_disp on [1e-6, 20], from `starts` random starts
// and from `from`; returns the highest log-likelihood found.
class IndependentMaximum {
 public:
  IndependentMaximum(const AnalysisState& analysed, Held held) : held_(held) {
    state_ = std::make_unique<AnalysisState>(analysed);
    const ReplicateTables& t = state_->tables;
    for (const Haplotype& h : kHaplotypes)
      if (t.haplotype_allowed[h.i][h.j][h.k] == 'y' &&
          !(held.kind == Held::haplotype && h == held.h))
        free_.push_back(h);
    const AnalysisParameters& p = state_->params;
    mean_ =
        p.clonality_known == 'n' && held.kind != Held::mean && held.kind != Held::conditional_mean;
    disp_ = p.clonality_known == 'n' && held.kind != Held::disp && p.distribution_type == 0;
    if (held.kind == Held::mean) state_->tables.NB_mean = held.value;
    if (held.kind == Held::disp) state_->tables.NB_disp = held.value;
  }

  double from(const ReplicateTables& point, int starts, unsigned seed) {
    std::vector<double> x;
    for (const Haplotype& h : free_)
      x.push_back(std::log(std::max(point.freq[h.i][h.j][h.k], 1e-12)));
    if (mean_) x.push_back(std::log(std::clamp(point.NB_mean, 1e-6, 1e4)));
    if (disp_) x.push_back(std::log(std::clamp(point.NB_disp, 1e-6, 20.0)));
    double best = run(x);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> logit(-2.0, 2.0);
    std::uniform_real_distribution<double> log_mean(std::log(0.3), std::log(8.0));
    std::uniform_real_distribution<double> log_disp(std::log(0.1), std::log(20.0));
    for (int start = 0; start < starts; ++start) {
      std::vector<double> y;
      for (std::size_t f = 0; f < free_.size(); ++f) y.push_back(logit(rng));
      if (mean_) y.push_back(log_mean(rng));
      if (disp_) y.push_back(log_disp(rng));
      best = std::max(best, run(y));
    }
    // Once more from the best point found.
    return std::max(best, run(best_x_));
  }

 private:
  void apply(const double* x) {
    ReplicateTables& t = state_->tables;
    const double share = held_.kind == Held::haplotype ? 1.0 - held_.value : 1.0;
    if (held_.kind == Held::haplotype) t.freq[held_.h.i][held_.h.j][held_.h.k] = held_.value;
    double top = -HUGE_VAL;
    for (std::size_t f = 0; f < free_.size(); ++f) top = std::max(top, x[f]);
    double total = 0.0;
    for (std::size_t f = 0; f < free_.size(); ++f) total += std::exp(x[f] - top);
    for (std::size_t f = 0; f < free_.size(); ++f)
      t.freq[free_[f].i][free_[f].j][free_[f].k] = share * std::exp(x[f] - top) / total;
    std::size_t m = free_.size();
    if (mean_) t.NB_mean = std::exp(x[m++]);
    if (disp_) t.NB_disp = std::min(std::exp(x[m]), 20.0);
    if (held_.kind == Held::conditional_mean)
      t.NB_mean = mean_for_conditional_mean(held_.value, t.NB_disp);
  }

  static double objective(unsigned, const double* x, double*, void* data) {
    auto& self = *static_cast<IndependentMaximum*>(data);
    self.apply(x);
    const double LL = calc_LnL(*self.state_, self.quiet_.sink());
    return std::isfinite(LL) ? LL : -1e300;
  }

  double run(std::vector<double> x) {
    const auto n = static_cast<unsigned>(x.size());
    nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, n);
    std::vector<double> low(n), high(n);
    for (std::size_t f = 0; f < free_.size(); ++f) {
      low[f] = -30.0;
      high[f] = 30.0;
    }
    std::size_t m = free_.size();
    if (mean_) {
      low[m] = std::log(1e-6);
      high[m++] = std::log(1e4);
    }
    if (disp_) {
      low[m] = std::log(1e-6);
      high[m] = std::log(20.0);
    }
    for (unsigned i = 0; i < n; ++i) x[i] = std::clamp(x[i], low[i], high[i]);
    nlopt_set_lower_bounds(opt, low.data());
    nlopt_set_upper_bounds(opt, high.data());
    nlopt_set_max_objective(opt, &IndependentMaximum::objective, this);
    nlopt_set_xtol_abs1(opt, 1e-10);
    nlopt_set_ftol_abs(opt, 1e-13);
    nlopt_set_maxeval(opt, 20000);
    double value = -HUGE_VAL;
    nlopt_optimize(opt, x.data(), &value);
    nlopt_destroy(opt);
    if (value > best_) {
      best_ = value;
      best_x_ = x;
    }
    return value;
  }

  Held held_;
  test::CapturedOutput quiet_;  // the likelihood's warnings, unread
  std::unique_ptr<AnalysisState> state_;
  std::vector<Haplotype> free_;
  bool mean_ = false, disp_ = false;
  double best_ = -HUGE_VAL;
  std::vector<double> best_x_;
};

// A whole analysis of the set through the run driver, with a fixed seed.
struct Analysed {
  std::unique_ptr<AnalysisState> state = std::make_unique<AnalysisState>();
  std::string report;
};

Analysed analyse(const SetSpec& s, char check_hillclimb, int reps) {
  TempDir dir;
  ParameterLines lines;
  lines.ML_precision = "6";
  lines.CI_precision = "4";
  lines.max_clones = std::to_string(kMaxClones);
  lines.clonality_known = std::string(1, s.clonality_known);
  lines.distribution_type = std::to_string(s.distribution_type);
  lines.check_hillclimb = std::string(1, check_hillclimb);
  lines.required_reps = std::to_string(reps);
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), draw_data_file(s));
  Analysed a;
  SeededRandom random(s.seed);
  RunResults results(s.seed, "test");
  test::CapturedOutput out;
  FieldDataSummary field_data{};
  run_analysis(*a.state, field_data, dir.path(), random, results, out.sink());
  a.report = out.text();
  return a;
}

const SetSpec kSets[] = {
    {"NB_mean_3_disp_1.5", 1, 0, 3.0, 1.5, 'n'}, {"NB_mean_5_disp_10", 2, 0, 5.0, 10.0, 'n'},
    {"NB_mean_3_disp_3", 5, 0, 3.0, 3.0, 'n'},   {"Poisson_mean_2", 7, 2, 2.0, 0.0, 'n'},
    {"known_MOI", 9, 0, 2.0, 2.0, 'y'},
};

class MaximumOfSet : public ::testing::TestWithParam<SetSpec> {};

TEST_P(MaximumOfSet, EstimateAndLimitsAreMeasuredFromTheTrueMaximum) {
  const SetSpec& s = GetParam();
  const Analysed a = analyse(s, 'n', 1);
  const ReplicateTables& t = a.state->tables;
  ASSERT_NE(a.report.find("Best estimates with 95 percent CI"), std::string::npos) << a.report;

  // The reported maximum is the maximum an independent search finds.
  IndependentMaximum independent(*a.state, Held{});
  ReplicateTables estimate = t;
  for (const Haplotype& h : kHaplotypes)
    estimate.freq[h.i][h.j][h.k] = t.haplotype_CI[h.i][h.j][h.k][kBest];
  estimate.NB_mean = t.NB_mean_CI[kBest];
  estimate.NB_disp = t.NB_disp_CI[kBest];
  const double top = independent.from(estimate, 20, s.seed + 100);
  EXPECT_TRUE(test::near(top, t.best_LnL, 0.0, 1e-6));

  // No log-likelihood line of the limit searches lies above it.
  const std::regex line("LL for NB_mean [0-9.]+ is (-?[0-9.]+)");
  for (auto it = std::sregex_iterator(a.report.begin(), a.report.end(), line);
       it != std::sregex_iterator(); ++it)
    EXPECT_LE(std::stod((*it)[1].str()), t.best_LnL + 1e-6) << (*it)[0].str();

  // Each limit found by bisection has the threshold between the
  // independent profiles at the two ends of its final bracket: the side
  // the limit reports lies outside the region (or on it, for the last trial
  // values of NB_mean and NB_disp), the other side inside.
  const double T = t.best_LnL - 2.0;
  const auto profile = [&](Held held) {
    IndependentMaximum m(*a.state, held);
    return m.from(estimate, 2, s.seed + 200);
  };
  for (const Haplotype& h : kHaplotypes) {
    if (t.haplotype_allowed[h.i][h.j][h.k] != 'y') continue;
    const LimitTriple& ci = t.haplotype_CI[h.i][h.j][h.k];
    SCOPED_TRACE(testing::Message() << h.i << h.j << h.k);
    EXPECT_LE(ci[kLower], ci[kBest]);
    EXPECT_GE(ci[kUpper], ci[kBest]);
    if (ci[kLower] > 0.0) {
      EXPECT_LE(profile({Held::haplotype, h, ci[kLower]}), T + 1e-6);
      EXPECT_GT(profile({Held::haplotype, h, ci[kLower] + 0.001}), T - 1e-6);
    }
    if (ci[kUpper] < 1.0) {
      EXPECT_LE(profile({Held::haplotype, h, ci[kUpper]}), T + 1e-6);
      EXPECT_GT(profile({Held::haplotype, h, ci[kUpper] - 0.001}), T - 1e-6);
    }
  }
  if (s.clonality_known == 'y') return;
  struct Limit {
    Held::Kind kind;
    double value, width;
    bool searched;
  };
  const bool nb = s.distribution_type == 0;
  const Limit limits[] = {
      {Held::mean, t.NB_mean_CI[kLower], 1e-5, true},
      {Held::mean, t.NB_mean_CI[kUpper], 0.001, !t.NB_mean_upper_beyond_search},
      {Held::disp, t.NB_disp_CI[kLower], 0.01, nb},
      {Held::disp, t.NB_disp_CI[kUpper], 0.01, nb && t.NB_disp_CI[kUpper] < 20.0},
      // The mean number of clones per infected host, held with the
      // frequencies and the dispersal free.
      {Held::conditional_mean, t.conditional_mean_CI[kLower], 0.001,
       nb && t.conditional_mean_CI[kLower] > 1.0},
      {Held::conditional_mean, t.conditional_mean_CI[kUpper], 0.001,
       nb && t.conditional_mean_CI[kUpper] < kMaxClones}};
  for (const Limit& l : limits) {
    if (!l.searched) continue;
    SCOPED_TRACE(l.value);
    const double below = profile({l.kind, {}, l.value - l.width});
    const double above = profile({l.kind, {}, l.value + l.width});
    EXPECT_TRUE((below <= T + 1e-6) != (above <= T + 1e-6)) << below << " " << above;
  }
  EXPECT_LE(t.NB_mean_CI[kLower], t.NB_mean_CI[kBest]);
  EXPECT_GE(t.NB_mean_CI[kUpper], t.NB_mean_CI[kBest]);
  if (nb) {
    EXPECT_LE(t.NB_disp_CI[kLower], t.NB_disp_CI[kBest]);
    EXPECT_GE(t.NB_disp_CI[kUpper], t.NB_disp_CI[kBest]);
    EXPECT_LE(t.conditional_mean_CI[kLower], t.conditional_mean_CI[kBest]);
    EXPECT_GE(t.conditional_mean_CI[kUpper], t.conditional_mean_CI[kBest]);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, MaximumOfSet, ::testing::ValuesIn(kSets), [](const auto& set) {
  std::string name = set.param.name;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

TEST(ConvergenceCheck, TenRandomStartsReachTheSameMaximum) {
  // The convergence check starts frequencies, NB_mean and NB_disp at random.
  const Analysed a = analyse(kSets[2], 'y', 10);
  ASSERT_NE(a.report.find("largest ML was"), std::string::npos) << a.report;
  const auto& range = a.state->checks.LnL_range;
  EXPECT_LE(range[0] - range[1], 1e-6) << range[0] << " " << range[1];
}

TEST(ConvergenceCheck, CloneDistributionStartsAtRandomOnlyInThatMode) {
  // NB_mean log-uniform on [0.1, 10), NB_disp on [0.1, 20), drawn after the
  // frequencies; otherwise the fixed 0.3 and 3.2.
  for (char mode : {'y', 'n'}) {
    auto state = test::make_state(3, 20, 'n');
    state->params.check_hillclimb = mode;
    SeededRandom random(4);
    test::CapturedOutput out;
    std::vector<double> means, disps;
    for (int rep = 0; rep < 20; ++rep) {
      Initialise(test::settings_of(*state), state->tables, random, out.sink());
      means.push_back(state->tables.NB_mean);
      disps.push_back(state->tables.NB_disp);
    }
    const auto [mean_low, mean_high] = std::minmax_element(means.begin(), means.end());
    const auto [disp_low, disp_high] = std::minmax_element(disps.begin(), disps.end());
    if (mode == 'n') {
      EXPECT_EQ(*mean_low, 0.3);
      EXPECT_EQ(*mean_high, 0.3);
      EXPECT_EQ(*disp_low, 3.2);
      EXPECT_EQ(*disp_high, 3.2);
    } else {
      EXPECT_GE(*mean_low, 0.1);
      EXPECT_LT(*mean_high, 10.0);
      EXPECT_GE(*disp_low, 0.1);
      EXPECT_LT(*disp_high, 20.0);
      // Twenty draws spread over most of each range.
      EXPECT_LT(*mean_low, 0.5);
      EXPECT_GT(*mean_high, 2.0);
      EXPECT_LT(*disp_low, 0.5);
      EXPECT_GT(*disp_high, 4.0);
    }
  }
}

}  // namespace
}  // namespace qdl
