// The likelihood core over L biallelic loci: every class probability from
// two passes over a 3^L table (sums over cylinders of haplotypes, then
// inclusion-exclusion over the mixed loci), the clone distribution summed by
// Horner's rule, and the same passes in reverse for the gradient, whose
// products with the frequencies are the E-step.
#pragma once

#include <vector>

#include "model/loci_observations.h"

namespace qdl {

// Quadruple precision (software, GCC), for the classes whose terms cancel.
__extension__ typedef __float128 QuadFloat;

// What the measured MOIs contribute. kUnknown: every sample is a draw of
// the clone distribution, any measured MOI ignored. kKnown: every sample has
// its MOI and the likelihood is conditional on it, the clone distribution
// unused. kPartlyKnown: samples without an MOI are draws of the clone
// distribution; a sample with MOI n adds the log of q[n] P(class | n).
enum class MoiKnowledge { kUnknown, kKnown, kPartlyKnown };

// Below this ratio of a class probability to the sum of the absolute values
// of its inclusion-exclusion terms, the rounding of the terms (about 1e-16 of
// that sum each) may leave fewer than 7 good digits, so the class is
// evaluated again in quadruple precision.
inline constexpr double kCancellationGuard = 1e-9;

// The outcome of one evaluation.
struct LociEvaluation {
  // Sum over classes of count x log P, without the multinomial coefficient;
  // minus infinity when an observed class is impossible.
  double log_likelihood = 0.0;
  bool possible = true;
  // Per class, in the order the classes were handed in: P(class), or
  // P(class | moi) for a measured MOI, and the sum of the absolute values of
  // its inclusion-exclusion terms.
  std::vector<double> class_probability;
  std::vector<double> term_magnitude;
  // The classes evaluated again in quadruple precision.
  int guarded_classes = 0;
  // Filled when the gradient is asked for and every class is possible: the
  // derivative of the log-likelihood with respect to each p_h, taken as a
  // polynomial in unnormalised frequencies (2^L entries), and with respect
  // to each q[n] (entry 0 unused).
  std::vector<double> d_frequency;
  std::vector<double> d_clone;
};

// The core for one set of observation classes. It holds the classes and the
// tables it reuses between evaluations; it keeps no state from one
// evaluation to the next that changes a result.
class LociLikelihood {
 public:
  // `classes` as group_loci_classes makes them, each MOI (when `moi` is not
  // kUnknown) between 1 and max_clones; in kKnown mode every class has one.
  LociLikelihood(int loci, int max_clones, MoiKnowledge moi, std::vector<LociClass> classes);

  int loci() const { return loci_; }
  int max_clones() const { return max_clones_; }
  MoiKnowledge moi() const { return moi_; }
  const std::vector<LociClass>& classes() const { return classes_; }

  // The log-likelihood at haplotype frequencies `p` (2^L entries, each >= 0,
  // summing to 1) and clone distribution `q` (q[n] for n = 1..max_clones,
  // q[0] unused; ignored in kKnown mode), with the gradient when asked.
  const LociEvaluation& evaluate(const std::vector<double>& p, const std::vector<double>& q,
                                 bool gradient);

 private:
  struct Group {
    int moi = 0;  // 0: drawn from the clone distribution
    std::vector<int> members;
    bool any_complete = false;  // some member has no missing locus
  };
  void evaluate_group(const Group& group, const std::vector<double>& p,
                      const std::vector<double>& q);
  void group_gradient(const Group& group, const std::vector<double>& q);
  double guarded_probability(const LociClass& c, int moi, const std::vector<double>& p,
                             const std::vector<double>& q);

  const int loci_;
  const int max_clones_;
  const MoiKnowledge moi_;
  const std::vector<LociClass> classes_;
  std::vector<Group> groups_;
  std::vector<int> haplotype_index_;
  std::vector<double> sums_;       // S_T for every cylinder T
  std::vector<double> powers_;     // S_T^(n-1) for the current known-MOI slot
  std::vector<double> values_;     // g(S_T)
  std::vector<double> signed_;     // the inclusion-exclusion pass
  std::vector<double> magnitude_;  // the same pass with every sign +
  std::vector<double> adjoint_;
  std::vector<double> sums_adjoint_;
  std::vector<int> gathered_;  // the cylinders with an adjoint, and theirs
  std::vector<double> gathered_adjoint_;
  std::vector<double> gathered_sums_;
  std::vector<QuadFloat> quad_sums_;  // S_T again, built when a class needs them
  bool quad_sums_ready_ = false;
  LociEvaluation result_;
};

}  // namespace qdl
