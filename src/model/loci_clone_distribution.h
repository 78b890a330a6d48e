// The clone distribution of the L-locus analysis: Poisson or negative
// binomial numbers of clones per infected host, conditioned on at least one
// clone and truncated at max_clones with the tail on the last class,
// computed exactly with its derivatives; and its M-step.
#pragma once

#include <vector>

namespace qdl {

enum class CloneDistributionKind { kPoisson, kNegativeBinomial };

// The untruncated distribution's mean and, for the negative binomial, its
// dispersal (the larger, the closer to Poisson).
struct CloneParameters {
  double mean = 1.0;
  double dispersal = 1.0;
  bool operator==(const CloneParameters& o) const {
    return mean == o.mean && dispersal == o.dispersal;
  }
};

// Bounds of the parameters in a fit: the dispersal's cap is where the
// negative binomial is taken as Poisson-like enough.
inline constexpr double kCloneMeanLow = 1e-6;
inline constexpr double kCloneMeanHigh = 1e4;
inline constexpr double kDispersalLow = 1e-6;
inline constexpr double kDispersalCap = 20.0;

// q[n] for n = 1..max_clones (q[0] = 0) and the derivative of each q[n]
// with respect to the mean and to the dispersal (0 for the Poisson).
struct CloneDistributionValues {
  std::vector<double> q;
  std::vector<double> d_mean;
  std::vector<double> d_dispersal;
};

// The truncated distribution at `theta`. Probabilities of n clones come from
// the rising product f_n = f_(n-1) (r + n - 1) / n x mean / (r + mean),
// exact to a few roundings a step; the last class takes the mass of every
// n >= max_clones, as 1 minus the rest while the rest is at most a half and
// summed term by term beyond (where 1 minus the rest would cancel).
CloneDistributionValues truncated_clone_distribution(CloneDistributionKind kind,
                                                     const CloneParameters& theta, int max_clones);

// q alone, equal to truncated_clone_distribution's q bit for bit, without
// the work of the derivatives.
std::vector<double> truncated_clone_probabilities(CloneDistributionKind kind,
                                                  const CloneParameters& theta, int max_clones);

// A clone distribution as the likelihood reads it: either fitted, from a
// kind and parameters, and worked out again only when the parameters change;
// or handed in whole, fixed.
class LociCloneDistribution {
 public:
  LociCloneDistribution(CloneDistributionKind kind, int max_clones);
  // A fixed q (q[0] unused, q[1..max_clones] summing to 1), no derivatives.
  explicit LociCloneDistribution(std::vector<double> fixed_q);

  bool fixed() const { return fixed_; }
  CloneDistributionKind kind() const { return kind_; }
  int max_clones() const { return max_clones_; }
  // The values at `theta` (ignored when fixed). Works them out only when
  // `theta` differs from the last call's.
  const CloneDistributionValues& at(const CloneParameters& theta);
  // How many times the values were worked out.
  int computations() const { return computations_; }

 private:
  const CloneDistributionKind kind_;
  const int max_clones_;
  const bool fixed_;
  bool ready_ = false;
  CloneParameters last_{};
  CloneDistributionValues values_;
  int computations_ = 0;
};

// The sum over n of weight[n] log q[n](theta), and its gradient.
double clone_objective(CloneDistributionKind kind, const CloneParameters& theta, int max_clones,
                       const std::vector<double>& weight);

// A parameter of the clone distribution kept at its start in the M-step (a
// profile over it).
enum class CloneHold { kNone, kMean, kDispersal };

// The M-step for the clone distribution: the parameters maximising the sum
// over n of weight[n] log q[n] (weight[n], n = 1..max_clones, the expected
// number of hosts with n clones), from `start`, inside the bounds above, by
// Newton steps in the logarithms of the parameters on the exact gradient;
// the parameter `hold` names stays at its start.
CloneParameters clone_distribution_m_step(CloneDistributionKind kind,
                                          const std::vector<double>& weight, int max_clones,
                                          const CloneParameters& start,
                                          CloneHold hold = CloneHold::kNone);

}  // namespace qdl
