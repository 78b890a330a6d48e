// The detection rule: which state a codon shows when some of a sample's
// clones carry the mutant form. The likelihood, the simulation and the check
// of each record all read it here, so they cannot disagree.
#pragma once

#include <cassert>

#include "core/analysis_state.h"

namespace qdl {

struct DetectionRule {
  bool lose_minority_clones;  // a form carried by too few clones is not seen
  double limit;               // the share below which it is lost
};

constexpr DetectionRule detection_rule(const AnalysisParameters& p) {
  return {p.lose_minority_clones == 'y', p.detection_limit};
}

// The state a codon shows when `mutants` of its `clones` clones carry the
// mutant form: 0 wildtype, 1 mixed, 2 mutant. With lost minority clones a
// share of mutant clones strictly below the limit is not seen, nor is a
// share of wildtype clones strictly below it; a share exactly on either
// bound is still seen. Validation keeps the limit at or below one half,
// where the two tests cannot both hold.
inline int codon_state(int mutants, int clones, DetectionRule rule) {
  assert(clones >= 1 && mutants >= 0 && mutants <= clones);
  if (mutants == 0) return 0;
  if (mutants == clones) return 2;
  if (rule.lose_minority_clones) {
    const double share = static_cast<double>(mutants) / static_cast<double>(clones);
    if (share < rule.limit) return 0;
    if (share > 1.0 - rule.limit) return 2;
  }
  return 1;
}

}  // namespace qdl
