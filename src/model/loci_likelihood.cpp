// The likelihood core over L loci. Index a table by one base-3 digit a locus
// (0 wildtype, 2 mutant, 1 free or mixed). Putting p_h at its haplotype's
// entry and adding, locus by locus, x[..1..] = x[..0..] + x[..2..] leaves in
// every entry the total frequency S_T of its cylinder T. A host of n clones
// drawn from T has probability S_T^n, and a class's probability is the sum
// over its cylinders with signs (inclusion-exclusion over the mixed loci):
// locus by locus, x[..1..] -= x[..0..] + x[..2..]. A missing locus keeps
// digit 1 and is not subtracted: the sum over its three calls. The gradient
// runs the passes backwards.
#include "model/loci_likelihood.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "model/loci_possibility.h"

namespace qdl {

namespace {

// One step of the cylinder sums at every locus.
template <typename T>
void cylinder_sums(std::vector<T>& x, int loci) {
  const int size = static_cast<int>(x.size());
  for (int stride = 1, l = 0; l < loci; ++l, stride *= 3)
    for (int base = 0; base < size; base += 3 * stride)
      for (int j = base; j < base + stride; ++j) x[j + stride] = x[j] + x[j + 2 * stride];
}

// Inclusion-exclusion at every locus; with `add` the same pass with every
// sign +, the sum of the absolute values of the terms when x >= 0.
void inclusion_exclusion(std::vector<double>& x, int loci, bool add) {
  const int size = static_cast<int>(x.size());
  for (int stride = 1, l = 0; l < loci; ++l, stride *= 3)
    for (int base = 0; base < size; base += 3 * stride)
      for (int j = base; j < base + stride; ++j) {
        const double outer = x[j] + x[j + 2 * stride];
        x[j + stride] = add ? x[j + stride] + outer : x[j + stride] - outer;
      }
}

// The transpose of inclusion_exclusion: what each cylinder's value receives.
void inclusion_exclusion_adjoint(std::vector<double>& x, int loci) {
  const int size = static_cast<int>(x.size());
  for (int stride = 1, l = 0; l < loci; ++l, stride *= 3)
    for (int base = 0; base < size; base += 3 * stride)
      for (int j = base; j < base + stride; ++j) {
        x[j] -= x[j + stride];
        x[j + 2 * stride] -= x[j + stride];
      }
}

// The transpose of cylinder_sums.
void cylinder_sums_adjoint(std::vector<double>& x, int loci) {
  const int size = static_cast<int>(x.size());
  for (int stride = 1, l = 0; l < loci; ++l, stride *= 3)
    for (int base = 0; base < size; base += 3 * stride)
      for (int j = base; j < base + stride; ++j) {
        x[j] += x[j + stride];
        x[j + 2 * stride] += x[j + stride];
      }
}

// Calls visit(index, sign) for each of the 3^k cylinders of class c: at a
// mixed locus the free digit with sign +, then 0 and 2 with sign -.
template <typename Visit>
void for_each_cylinder(int loci, const LociClass& c, Visit visit) {
  int place[kMaxLoci];
  int k = 0;
  for (int l = 0, w = 1; l < loci; ++l, w *= 3)
    if (c.mixed_mask & (1u << l)) place[k++] = w;
  int choice[kMaxLoci] = {};
  int index = c.table_index;
  int sign = 1;
  for (;;) {
    visit(index, sign);
    int i = 0;
    for (; i < k; ++i) {
      // 1 -> 0 -> 2 -> back to 1.
      if (choice[i] == 0) {
        index -= place[i];
        sign = -sign;
        choice[i] = 1;
        break;
      }
      if (choice[i] == 1) {
        index += 2 * place[i];
        choice[i] = 2;
        break;
      }
      index -= place[i];
      sign = -sign;
      choice[i] = 0;
    }
    if (i == k) return;
  }
}

// G(s) = sum of q[n] s^n, by Horner's rule from q[max_clones] down.
template <typename T>
T generating(const std::vector<double>& q, int max_clones, T s) {
  T b = static_cast<T>(q[max_clones]);
  for (int n = max_clones - 1; n >= 1; --n) b = b * s + static_cast<T>(q[n]);
  return b * s;
}

template <typename T>
T power(T s, int n) {
  T r = s;
  for (int i = 1; i < n; ++i) r *= s;
  return r;
}

}  // namespace

LociLikelihood::LociLikelihood(int loci, int max_clones, MoiKnowledge moi,
                               std::vector<LociClass> classes)
    : loci_(loci), max_clones_(max_clones), moi_(moi), classes_(std::move(classes)) {
  assert(loci >= 1 && loci <= kMaxLoci && max_clones >= 1);
  std::map<int, Group> by_moi;
  for (int i = 0; i < static_cast<int>(classes_.size()); ++i) {
    const LociClass& c = classes_[i];
    const int slot = moi_ == MoiKnowledge::kUnknown ? 0 : c.moi;
    assert(moi_ != MoiKnowledge::kKnown || slot >= 1);
    assert(slot <= max_clones);
    Group& g = by_moi[slot];
    g.moi = slot;
    g.members.push_back(i);
    if (c.missing_mask == 0) g.any_complete = true;
  }
  for (auto& entry : by_moi) groups_.push_back(entry.second);
  const int size = loci_table_size(loci);
  haplotype_index_.resize(static_cast<std::size_t>(loci_haplotype_count(loci)));
  for (int h = 0; h < loci_haplotype_count(loci); ++h)
    haplotype_index_[h] = loci_table_index_of_haplotype(loci, h);
  for (auto* table : {&sums_, &powers_, &values_, &signed_, &magnitude_, &adjoint_, &sums_adjoint_,
                      &gathered_adjoint_, &gathered_sums_})
    table->assign(static_cast<std::size_t>(size), 0.0);
  gathered_.assign(static_cast<std::size_t>(size), 0);
  result_.class_probability.assign(classes_.size(), 0.0);
  result_.term_magnitude.assign(classes_.size(), 0.0);
}

const LociEvaluation& LociLikelihood::evaluate(const std::vector<double>& p,
                                               const std::vector<double>& q, bool gradient) {
  assert(static_cast<int>(p.size()) == loci_haplotype_count(loci_));
  assert(moi_ == MoiKnowledge::kKnown || static_cast<int>(q.size()) == max_clones_ + 1);
  LociEvaluation& r = result_;
  r.log_likelihood = 0.0;
  r.possible = true;
  r.guarded_classes = 0;
  r.d_frequency.clear();
  r.d_clone.clear();
  quad_sums_ready_ = false;

  std::fill(sums_.begin(), sums_.end(), 0.0);
  for (std::size_t h = 0; h < p.size(); ++h) sums_[haplotype_index_[h]] = p[h];
  cylinder_sums(sums_, loci_);
  std::fill(powers_.begin(), powers_.end(), 1.0);
  int power_of = 0;

  if (gradient) {
    std::fill(sums_adjoint_.begin(), sums_adjoint_.end(), 0.0);
    r.d_clone.assign(static_cast<std::size_t>(max_clones_) + 1, 0.0);
  }
  for (const Group& group : groups_) {
    if (group.moi > 0) {
      // Running powers: S^(n-1) for this slot, then g = S^n.
      for (; power_of < group.moi - 1; ++power_of)
        for (std::size_t t = 0; t < sums_.size(); ++t) powers_[t] *= sums_[t];
    }
    evaluate_group(group, p, q);
    if (gradient && r.possible) group_gradient(group, q);
  }
  if (!r.possible) {
    r.log_likelihood = -std::numeric_limits<double>::infinity();
    r.d_clone.clear();
    return r;
  }
  if (gradient) {
    cylinder_sums_adjoint(sums_adjoint_, loci_);
    r.d_frequency.resize(p.size());
    for (std::size_t h = 0; h < p.size(); ++h)
      r.d_frequency[h] = sums_adjoint_[haplotype_index_[h]];
  }
  return r;
}

void LociLikelihood::evaluate_group(const Group& group, const std::vector<double>& p,
                                    const std::vector<double>& q) {
  LociEvaluation& r = result_;
  const int n = group.moi;
  if (n == 0) {
    // Horner's rule for every entry at once, one coefficient at a time: the
    // same operations in the same order as entry by entry, but independent
    // across entries, so they pipeline and vectorise.
    const std::size_t size = sums_.size();
    std::fill(values_.begin(), values_.end(), q[max_clones_]);
    for (int m = max_clones_ - 1; m >= 1; --m) {
      const double coefficient = q[m];
      for (std::size_t t = 0; t < size; ++t) values_[t] = values_[t] * sums_[t] + coefficient;
    }
    for (std::size_t t = 0; t < size; ++t) values_[t] *= sums_[t];
  } else
    for (std::size_t t = 0; t < sums_.size(); ++t) values_[t] = powers_[t] * sums_[t];
  if (group.any_complete) {
    signed_ = values_;
    inclusion_exclusion(signed_, loci_, false);
    magnitude_ = values_;
    inclusion_exclusion(magnitude_, loci_, true);
  }
  for (int i : group.members) {
    const LociClass& c = classes_[i];
    double prob = 0.0;
    double magnitude = 0.0;
    if (c.missing_mask == 0) {
      prob = signed_[c.table_index];
      magnitude = magnitude_[c.table_index];
    } else {
      for_each_cylinder(loci_, c, [&](int t, int sign) {
        prob += sign * values_[t];
        magnitude += values_[t];
      });
    }
    if (!(prob > kCancellationGuard * magnitude)) {
      const bool possible = n == 0 ? class_possible_with_distribution(loci_, p, c, q)
                                   : class_possible_with_clones(loci_, p, c, n);
      if (!possible) {
        r.class_probability[i] = 0.0;
        r.term_magnitude[i] = magnitude;
        r.possible = false;
        continue;
      }
      prob = guarded_probability(c, n, p, q);
      ++r.guarded_classes;
    }
    r.class_probability[i] = prob;
    r.term_magnitude[i] = magnitude;
    r.log_likelihood += c.count * std::log(prob);
    if (n > 0 && moi_ == MoiKnowledge::kPartlyKnown) {
      if (!(q[n] > 0.0)) {
        r.possible = false;
        continue;
      }
      r.log_likelihood += c.count * std::log(q[n]);
    }
  }
}

void LociLikelihood::group_gradient(const Group& group, const std::vector<double>& q) {
  LociEvaluation& r = result_;
  std::fill(adjoint_.begin(), adjoint_.end(), 0.0);
  for (int i : group.members) {
    const LociClass& c = classes_[i];
    if (c.missing_mask == 0) adjoint_[c.table_index] += c.count / r.class_probability[i];
  }
  if (group.any_complete) inclusion_exclusion_adjoint(adjoint_, loci_);
  for (int i : group.members) {
    const LociClass& c = classes_[i];
    if (c.missing_mask == 0) continue;
    const double seed = c.count / r.class_probability[i];
    for_each_cylinder(loci_, c, [&](int t, int sign) { adjoint_[t] += sign * seed; });
  }
  const int n = group.moi;
  if (n == 0) {
    // Only the cylinders of observed classes receive an adjoint: gather
    // them, then one power of S at a time over the gathered entries, G'(S)
    // and S^m side by side element by element (which pipelines and
    // vectorises), and dLL/dq_m as the sum of adjoint x S^m in four running
    // sums.
    std::size_t size = 0;
    for (std::size_t t = 0; t < sums_.size(); ++t)
      if (adjoint_[t] != 0.0) {
        gathered_[size] = static_cast<int>(t);
        gathered_adjoint_[size] = adjoint_[t];
        gathered_sums_[size] = sums_[t];
        ++size;
      }
    std::vector<double>& s_power = values_;
    std::vector<double>& slope = signed_;
    std::fill(s_power.begin(), s_power.begin() + static_cast<std::ptrdiff_t>(size), 1.0);
    std::fill(slope.begin(), slope.begin() + static_cast<std::ptrdiff_t>(size), 0.0);
    for (int m = 1; m <= max_clones_; ++m) {
      const double mq = m * q[m];
      for (std::size_t i = 0; i < size; ++i) {
        slope[i] += mq * s_power[i];
        s_power[i] *= gathered_sums_[i];
      }
      double part[4] = {0.0, 0.0, 0.0, 0.0};
      std::size_t i = 0;
      for (; i + 4 <= size; i += 4)
        for (std::size_t k = 0; k < 4; ++k) part[k] += gathered_adjoint_[i + k] * s_power[i + k];
      for (; i < size; ++i) part[0] += gathered_adjoint_[i] * s_power[i];
      r.d_clone[m] += (part[0] + part[1]) + (part[2] + part[3]);
    }
    for (std::size_t i = 0; i < size; ++i)
      sums_adjoint_[gathered_[i]] += gathered_adjoint_[i] * slope[i];
    return;
  }
  for (std::size_t t = 0; t < sums_.size(); ++t) sums_adjoint_[t] += adjoint_[t] * n * powers_[t];
  if (moi_ == MoiKnowledge::kPartlyKnown) {
    int measured = 0;
    for (int i : group.members) measured += classes_[i].count;
    r.d_clone[n] += measured / q[n];
  }
}

// The class again with every cylinder sum, value and term in quadruple
// precision from p and q: the terms' rounding then stays near 1e-34 of their
// absolute sum.
double LociLikelihood::guarded_probability(const LociClass& c, int moi,
                                           const std::vector<double>& p,
                                           const std::vector<double>& q) {
  if (!quad_sums_ready_) {
    quad_sums_.assign(sums_.size(), QuadFloat(0));
    for (std::size_t h = 0; h < p.size(); ++h) quad_sums_[haplotype_index_[h]] = p[h];
    cylinder_sums(quad_sums_, loci_);
    quad_sums_ready_ = true;
  }
  QuadFloat total = 0;
  for_each_cylinder(loci_, c, [&](int t, int sign) {
    const QuadFloat s = quad_sums_[t];
    const QuadFloat value = moi == 0 ? generating<QuadFloat>(q, max_clones_, s) : power(s, moi);
    total += sign > 0 ? value : -value;
  });
  return static_cast<double>(total);
}

}  // namespace qdl
