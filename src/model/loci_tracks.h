// Class probabilities over L loci when minority clones can be lost, by
// adding clones one at a time and keeping every locus's count of mutant
// clones on a track.
#pragma once

#include <vector>

#include "core/detection_rule.h"
#include "model/loci_likelihood.h"
#include "model/loci_observations.h"

namespace qdl {

// The probability of every pattern of shown states (the 3^L table, one
// base-3 digit a locus, the first locus most significant: 0 wildtype,
// 1 mixed, 2 mutant) at every number of clones 1..max_clones, for haplotype
// frequencies p (2^L entries, bit L-1-l set when locus l is mutant). Each
// state is the detection rule's at the locus's count of mutant clones.
// The pass takes about track_cell_updates(...) cell updates; the caller
// keeps it within the guard.
class LociTrackPass {
 public:
  LociTrackPass(int loci, int max_clones, DetectionRule rule);

  int loci() const { return loci_; }

  // Runs the pass for frequencies p.
  void run(const std::vector<double>& p);

  // P(pattern | n) after run, n = 1..max_clones.
  double pattern_probability(int n, int pattern) const;

  // P(class | n) after run: the class's pattern, every missing locus summed
  // over its three states.
  double class_probability(const LociClass& c, int n) const;

  // The reverse pass after run: given the derivative of some quantity with
  // respect to every P(pattern | n) (entry n x 3^L + pattern, row 0
  // unused), its derivative with respect to each p_h, the frequencies taken
  // as free (unnormalised) variables.
  std::vector<double> frequency_gradient(const std::vector<double>& pattern_adjoint) const;

  // Adds `weight` to the adjoint of every pattern the class covers at n.
  void add_class_adjoint(const LociClass& c, int n, double weight,
                         std::vector<double>& pattern_adjoint) const;

 private:
  int locus_position(int mutants, int clones) const;
  int locus_next(int position, int clones, int form) const;
  int locus_shown(int position, int clones) const;
  void fill_targets(int cell, int clones, std::vector<int>& rise, std::vector<int>& target) const;
  int shown_pattern(int cell, int clones) const;
  std::vector<int> class_patterns(const LociClass& c) const;

  const int loci_;
  const int max_clones_;
  const DetectionRule rule_;
  int low_ = 0;
  int high_ = 0;
  int positions_ = 0;
  int cells_ = 0;
  std::vector<int> stride_;    // per locus, in cells
  std::vector<double> table_;  // (max_clones + 1) x 3^L
  std::vector<double> p_;
  std::vector<double> levels_;  // the cells after c clones, c = 0..max_clones
};

// The log-likelihood of `classes` with lost clones followed by `pass` (run
// at the frequencies wanted), as LociLikelihood::evaluate defines it for the
// same MOI mode and clone distribution q; with the gradient when asked.
// term_magnitude holds each class probability (no term cancels).
LociEvaluation lost_clone_evaluation(const LociTrackPass& pass,
                                     const std::vector<LociClass>& classes,
                                     const std::vector<double>& q, MoiKnowledge moi, bool gradient);

// The probability of each class in `classes`, as LociLikelihood gives it
// in its class_probability: for a class drawn from the clone distribution
// the sum over n of q[n] P(class | n), for a measured MOI (kKnown, or
// kPartlyKnown with an MOI) P(class | MOI).
std::vector<double> lost_clone_class_probabilities(const LociTrackPass& pass,
                                                   const std::vector<LociClass>& classes,
                                                   const std::vector<double>& q, MoiKnowledge moi);

}  // namespace qdl
