// The track pass over L loci. After c clones the cells hold the probability
// of each combination of track positions, one a locus, summed over the
// ordered draws of c clones that lead there. A locus's track keeps its count
// m of mutant clones exactly while m <= low (positions 0..low) or while the
// count of wildtype clones w = c - m <= high (positions positions-1-w); any
// other count stands in the shared position low + 1. low and high are the
// most clones of one form the detection rule can miss at any number of
// clones reached, so a count in the shared position shows mixed from then
// on, and the pass loses nothing the rule can see. Every update adds
// products of non-negative numbers, so no class probability cancels.
#include "model/loci_tracks.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "model/codon_tracks.h"

namespace qdl {

LociTrackPass::LociTrackPass(int loci, int max_clones, DetectionRule rule)
    : loci_(loci), max_clones_(max_clones), rule_(rule) {
  const UnseenBands bands = unseen_bands(rule, max_clones);
  low_ = bands.low;
  high_ = bands.high;
  positions_ = low_ + high_ + 3;
  stride_.assign(static_cast<std::size_t>(loci), 1);
  cells_ = 1;
  for (int l = loci - 1; l >= 0; --l) {
    stride_[static_cast<std::size_t>(l)] = cells_;
    cells_ *= positions_;
  }
  table_.assign(
      static_cast<std::size_t>(max_clones + 1) * static_cast<std::size_t>(loci_table_size(loci)),
      0.0);
}

int LociTrackPass::locus_position(int mutants, int clones) const {
  if (mutants <= low_) return mutants;
  if (clones - mutants <= high_) return positions_ - 1 - (clones - mutants);
  return low_ + 1;
}

// The position at clones + 1 of a count at `position` after a clone of
// `form` (0 wildtype, 1 mutant) is added.
int LociTrackPass::locus_next(int position, int clones, int form) const {
  if (position == low_ + 1) return position;
  const int mutants = position <= low_ ? position : clones - (positions_ - 1 - position);
  return locus_position(mutants + form, clones + 1);
}

int LociTrackPass::locus_shown(int position, int clones) const {
  if (position == low_ + 1) return 1;
  const int mutants = position <= low_ ? position : clones - (positions_ - 1 - position);
  return codon_state(mutants, clones, rule_);
}

// Where a cell's counts go when one clone is added to `clones`: target[h]
// for each haplotype h.
void LociTrackPass::fill_targets(int cell, int clones, std::vector<int>& rise,
                                 std::vector<int>& target) const {
  int base = 0;
  for (int l = 0; l < loci_; ++l) {
    const std::size_t at = static_cast<std::size_t>(l);
    const int position = cell / stride_[at] % positions_;
    const int wild = stride_[at] * locus_next(position, clones, 0);
    base += wild;
    rise[at] = stride_[at] * locus_next(position, clones, 1) - wild;
  }
  // Each haplotype's target from the one with its lowest mutant bit
  // cleared; bit L-1-l marks locus l.
  target[0] = base;
  for (std::size_t h = 1; h < target.size(); ++h) {
    const std::size_t bit = h & (~h + 1);
    int l = loci_ - 1;
    for (std::size_t b = bit; b > 1; b >>= 1) --l;
    target[h] = target[h - bit] + rise[static_cast<std::size_t>(l)];
  }
}

int LociTrackPass::shown_pattern(int cell, int clones) const {
  int pattern = 0;
  for (int l = 0; l < loci_; ++l)
    pattern =
        3 * pattern + locus_shown(cell / stride_[static_cast<std::size_t>(l)] % positions_, clones);
  return pattern;
}

void LociTrackPass::run(const std::vector<double>& p) {
  const std::size_t haplotypes = static_cast<std::size_t>(loci_haplotype_count(loci_));
  const std::size_t patterns = static_cast<std::size_t>(loci_table_size(loci_));
  const std::size_t cells = static_cast<std::size_t>(cells_);
  assert(p.size() == haplotypes);
  p_ = p;
  std::fill(table_.begin(), table_.end(), 0.0);
  levels_.assign(static_cast<std::size_t>(max_clones_ + 1) * cells, 0.0);
  std::vector<int> rise(static_cast<std::size_t>(loci_));
  std::vector<int> target(haplotypes);
  levels_[0] = 1.0;
  for (int c = 0; c < max_clones_; ++c) {
    const double* from = &levels_[static_cast<std::size_t>(c) * cells];
    double* to = &levels_[static_cast<std::size_t>(c + 1) * cells];
    for (int cell = 0; cell < cells_; ++cell) {
      const double value = from[cell];
      if (value == 0.0) continue;
      fill_targets(cell, c, rise, target);
      for (std::size_t h = 0; h < haplotypes; ++h)
        if (p[h] != 0.0) to[target[h]] += value * p[h];
    }
    const int n = c + 1;
    double* row = &table_[static_cast<std::size_t>(n) * patterns];
    for (int cell = 0; cell < cells_; ++cell)
      if (to[cell] != 0.0) row[shown_pattern(cell, n)] += to[cell];
  }
}

std::vector<double> LociTrackPass::frequency_gradient(
    const std::vector<double>& pattern_adjoint) const {
  const std::size_t haplotypes = static_cast<std::size_t>(loci_haplotype_count(loci_));
  const std::size_t patterns = static_cast<std::size_t>(loci_table_size(loci_));
  const std::size_t cells = static_cast<std::size_t>(cells_);
  assert(pattern_adjoint.size() == static_cast<std::size_t>(max_clones_ + 1) * patterns);
  std::vector<double> gradient(haplotypes, 0.0);
  std::vector<int> rise(static_cast<std::size_t>(loci_));
  std::vector<int> target(haplotypes);
  // adjoint holds, for the cells after c + 1 clones, the derivative with
  // respect to each cell's value; it starts at the last level and steps
  // back one clone at a time.
  std::vector<double> adjoint(cells, 0.0);
  std::vector<double> before(cells, 0.0);
  for (int n = max_clones_; n >= 1; --n) {
    const double* row = &pattern_adjoint[static_cast<std::size_t>(n) * patterns];
    const double* level = &levels_[static_cast<std::size_t>(n) * cells];
    for (int cell = 0; cell < cells_; ++cell)
      if (level[cell] != 0.0)
        adjoint[static_cast<std::size_t>(cell)] += row[shown_pattern(cell, n)];
    const int c = n - 1;
    const double* from = &levels_[static_cast<std::size_t>(c) * cells];
    std::fill(before.begin(), before.end(), 0.0);
    for (int cell = 0; cell < cells_; ++cell) {
      const double value = from[cell];
      if (value == 0.0) continue;
      fill_targets(cell, c, rise, target);
      double sum = 0.0;
      for (std::size_t h = 0; h < haplotypes; ++h) {
        const double a = adjoint[static_cast<std::size_t>(target[h])];
        gradient[h] += value * a;
        sum += p_[h] * a;
      }
      before[static_cast<std::size_t>(cell)] = sum;
    }
    adjoint.swap(before);
  }
  return gradient;
}

double LociTrackPass::pattern_probability(int n, int pattern) const {
  assert(n >= 1 && n <= max_clones_);
  return table_[static_cast<std::size_t>(n) * static_cast<std::size_t>(loci_table_size(loci_)) +
                static_cast<std::size_t>(pattern)];
}

// The patterns a class covers: its own digits, every missing locus in each
// of its three states.
std::vector<int> LociTrackPass::class_patterns(const LociClass& c) const {
  std::vector<int> missing_weight;
  int base = 0;
  int weight = 1;
  for (int l = loci_ - 1; l >= 0; --l) {
    const unsigned bit = 1u << (loci_ - 1 - l);
    if (c.missing_mask & bit)
      missing_weight.push_back(weight);
    else
      base += c.table_index / weight % 3 * weight;
    weight *= 3;
  }
  std::vector<int> covered{base};
  for (int w : missing_weight) {
    const std::size_t so_far = covered.size();
    for (int state = 1; state <= 2; ++state)
      for (std::size_t k = 0; k < so_far; ++k) covered.push_back(covered[k] + state * w);
  }
  return covered;
}

double LociTrackPass::class_probability(const LociClass& c, int n) const {
  double sum = 0.0;
  for (int pattern : class_patterns(c)) sum += pattern_probability(n, pattern);
  return sum;
}

void LociTrackPass::add_class_adjoint(const LociClass& c, int n, double weight,
                                      std::vector<double>& pattern_adjoint) const {
  const std::size_t row =
      static_cast<std::size_t>(n) * static_cast<std::size_t>(loci_table_size(loci_));
  for (int pattern : class_patterns(c))
    pattern_adjoint[row + static_cast<std::size_t>(pattern)] += weight;
}

namespace {

// Whether the class's likelihood is conditional on its measured MOI.
bool track_class_measured(MoiKnowledge moi, const LociClass& c) {
  return moi == MoiKnowledge::kKnown || (moi == MoiKnowledge::kPartlyKnown && c.moi > 0);
}

}  // namespace

std::vector<double> lost_clone_class_probabilities(const LociTrackPass& pass,
                                                   const std::vector<LociClass>& classes,
                                                   const std::vector<double>& q, MoiKnowledge moi) {
  std::vector<double> result;
  result.reserve(classes.size());
  for (const LociClass& c : classes) {
    if (track_class_measured(moi, c)) {
      result.push_back(pass.class_probability(c, c.moi));
      continue;
    }
    // Summed from the largest number of clones down, where the terms are
    // usually smallest.
    double sum = 0.0;
    for (int n = static_cast<int>(q.size()) - 1; n >= 1; --n)
      sum += q[static_cast<std::size_t>(n)] * pass.class_probability(c, n);
    result.push_back(sum);
  }
  return result;
}

LociEvaluation lost_clone_evaluation(const LociTrackPass& pass,
                                     const std::vector<LociClass>& classes,
                                     const std::vector<double>& q, MoiKnowledge moi,
                                     bool gradient) {
  LociEvaluation e;
  e.class_probability = lost_clone_class_probabilities(pass, classes, q, moi);
  e.term_magnitude = e.class_probability;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const LociClass& c = classes[k];
    double log_p = std::log(e.class_probability[k]);
    if (moi == MoiKnowledge::kPartlyKnown && c.moi > 0)
      log_p += std::log(q[static_cast<std::size_t>(c.moi)]);
    if (!(e.class_probability[k] > 0.0)) e.possible = false;
    e.log_likelihood += c.count * log_p;
  }
  if (!e.possible) e.log_likelihood = -std::numeric_limits<double>::infinity();
  if (!gradient || !e.possible) return e;
  const int max_clones = static_cast<int>(q.size()) - 1;
  std::vector<double> pattern_adjoint(static_cast<std::size_t>(max_clones + 1) *
                                          static_cast<std::size_t>(loci_table_size(pass.loci())),
                                      0.0);
  e.d_clone.assign(q.size(), 0.0);
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const LociClass& c = classes[k];
    const double per_probability = c.count / e.class_probability[k];
    if (track_class_measured(moi, c)) {
      pass.add_class_adjoint(c, c.moi, per_probability, pattern_adjoint);
      if (moi == MoiKnowledge::kPartlyKnown)
        e.d_clone[static_cast<std::size_t>(c.moi)] += c.count / q[static_cast<std::size_t>(c.moi)];
      continue;
    }
    for (int n = 1; n <= max_clones; ++n) {
      pass.add_class_adjoint(c, n, per_probability * q[static_cast<std::size_t>(n)],
                             pattern_adjoint);
      e.d_clone[static_cast<std::size_t>(n)] += per_probability * pass.class_probability(c, n);
    }
  }
  e.d_frequency = pass.frequency_gradient(pattern_adjoint);
  return e;
}

}  // namespace qdl
