// Class probabilities by adding clones one at a time and keeping the joint
// distribution of the numbers of mutant clones at the three codons.
//
// After n clones the cells hold the multinomial probabilities of the
// compositions of n clones, summed by the counts of mutant clones they give.
// Adding a clone of haplotype h raises each codon's count by h's form there,
// with weight freq[h]. Every n up to the largest wanted shares the one pass.
// Each codon's count is kept on a track (codon_tracks.h) that merges counts
// only where the detection rule cannot tell them apart, so the pass only
// ever adds products of non-negative numbers.
#include "model/class_probabilities_dp.h"

#include <algorithm>
#include <cassert>

#include "model/codon_tracks.h"

namespace qdl {
namespace {

constexpr int kAxes = 3;
constexpr int kHaplotypes = 8;
// Each axis has one slot past the positions of its track, so that raising a
// count at the last position stays on the axis.
constexpr int kAxisSlots = kTrackPositions + 1;
constexpr int kLargestMove = kAxisSlots * kAxisSlots + kAxisSlots + 1;
constexpr int kCubeCells = kAxisSlots * kAxisSlots * kAxisSlots;

// A composition of n >= 2 clones of more than one haplotype has probability
// at most total^n / 2 (of all such multinomial terms the largest is 1/2, two
// clones at even odds), which stays below 1 for n <= 20 while the total is
// at most 1.03 (1.03^20 / 2 = 0.90); one of a single haplotype has f^n <= 1.
// Below this total and with every frequency in [0, 1] the enumeration never
// meets a composition out of range, so the two methods stop alike.
constexpr double kLargestTotalAddedExactly = 1.03;

[[nodiscard]] bool fit_for_adding_clones(const HaplotypeTable& freq) {
  double total = 0.0;
  for (const auto& plane : freq)
    for (const auto& row : plane)
      for (double f : row) {
        if (!(f >= 0.0 && f <= 1.0)) return false;
        total += f;
      }
  return total <= kLargestTotalAddedExactly;
}

// The cells hold the codons along three axes, outer to inner (the codon with
// the most positions innermost), as a cube with `slots` cells per axis.
struct Layout {
  UnseenBands bands;
  std::array<CodonTrack, kAxes> track;
  std::array<int, kAxes> codon;   // the codon (0, 1, 2) of each axis
  std::array<int, kAxes> slots;   // positions + 1, or 1 for a fixed track
  std::array<int, kAxes> stride;  // cells between neighbours along each axis
  int cells;                      // of the cube
  int largest_move;               // stride sum of the varying axes
  // The class [s1][s2][s3] shown by the states so, sm, si of the axes, as
  // its index among the 27 classes in table order.
  std::array<std::array<std::array<int, kGenotypeCodes>, kGenotypeCodes>, kGenotypeCodes> klass;
};

bool varies(const CodonTrack& track) {
  return track.fixed_form < 0;
}

// The tracks of the codons for the haplotypes of non-zero frequency; false
// when there is none.
[[nodiscard]] bool lay_out(const AnalysisState& state, int top, Layout& layout) {
  const HaplotypeTable& freq = state.tables.freq;
  std::array<std::array<bool, 2>, kAxes> form_seen{};
  bool any = false;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        if (freq[i][j][k] > 0.0) {
          form_seen[0][i] = form_seen[1][j] = form_seen[2][k] = true;
          any = true;
        }
  if (!any) return false;

  const AnalysisParameters& p = state.params;
  layout.bands = unseen_bands(p.lose_minority_clones, p.detection_limit, top);
  const UnseenBands& bands = layout.bands;
  std::array<CodonTrack, kAxes> by_codon{};
  for (int codon = 0; codon < kAxes; ++codon) {
    if (form_seen[codon][0] && form_seen[codon][1]) {
      by_codon[codon] = varying_track(bands, top);
    } else {
      by_codon[codon] = fixed_track(form_seen[codon][1] ? 1 : 0, top);
    }
  }
  // By positions, ties in codon order; sorted by hand, since the library's
  // stable sort may take a buffer from the heap.
  layout.codon = {0, 1, 2};
  for (int i = 1; i < kAxes; ++i)
    for (int j = i;
         j > 0 && by_codon[layout.codon[j]].positions < by_codon[layout.codon[j - 1]].positions;
         --j)
      std::swap(layout.codon[j], layout.codon[j - 1]);
  int stride = 1;
  layout.largest_move = 0;
  for (int axis = kAxes - 1; axis >= 0; --axis) {
    const CodonTrack& track = by_codon[layout.codon[axis]];
    layout.track[axis] = track;
    layout.slots[axis] = varies(track) ? track.positions + 1 : 1;
    layout.stride[axis] = stride;
    if (varies(track)) layout.largest_move += stride;
    stride *= layout.slots[axis];
  }
  layout.cells = stride;
  assert(layout.cells <= kCubeCells && layout.largest_move <= kLargestMove);
  for (int so = 0; so < kGenotypeCodes; ++so)
    for (int sm = 0; sm < kGenotypeCodes; ++sm)
      for (int si = 0; si < kGenotypeCodes; ++si) {
        std::array<int, kAxes> shown{};
        shown[layout.codon[0]] = so;
        shown[layout.codon[1]] = sm;
        shown[layout.codon[2]] = si;
        layout.klass[so][sm][si] =
            (shown[0] * kGenotypeCodes + shown[1]) * kGenotypeCodes + shown[2];
      }
  return true;
}

// The haplotypes of one added clone as terms: the frequency of each, and
// how far it moves a cell (one slot along every varying axis on which it
// carries the mutant form). Haplotypes that move cells alike (they differ
// only on fixed axes, where all but one have frequency 0) share a term.
struct CloneWeights {
  int terms;  // 1, 2, 4 or 8
  std::array<double, kHaplotypes> weight;
  std::array<int, kHaplotypes> shift;
};

CloneWeights clone_weights(const HaplotypeTable& freq, const Layout& layout) {
  CloneWeights w{};
  std::array<int, kAxes> varying_rank{};
  int varying = 0;
  for (int axis = kAxes - 1; axis >= 0; --axis)
    varying_rank[axis] = varies(layout.track[axis]) ? varying++ : -1;
  w.terms = 1 << varying;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const std::array<int, kAxes> form_of_codon = {i, j, k};
        int term = 0, shift = 0;
        for (int axis = 0; axis < kAxes; ++axis) {
          const int form = form_of_codon[layout.codon[axis]];
          if (varying_rank[axis] < 0) continue;
          term += form << varying_rank[axis];
          shift += form * layout.stride[axis];
        }
        w.weight[term] += freq[i][j][k];
        w.shift[term] = shift;
      }
  return w;
}

// to[j] = sum over the terms of weight[t] * from[j - shift[t]] for
// j = 0..end-1: every cell after one more clone, as if every axis kept its
// counts exactly (each count rises one slot along an axis under the mutant
// form and stays under the wildtype form). Cells of `from` below 0, down to
// the largest move, read 0. The arrays do not overlap (`__restrict__`),
// which lets the loop run on several cells at once.
template <int kTerms>
void add_clone_cells(const double* __restrict__ from, double* __restrict__ to,
                     const CloneWeights& w, int end) {
  double weight[kTerms];
  int shift[kTerms];
  for (int t = 0; t < kTerms; ++t) {
    weight[t] = w.weight[t];
    shift[t] = w.shift[t];
  }
  for (int j = 0; j < end; ++j) {
    double sum = weight[0] * from[j - shift[0]];
    for (int t = 1; t < kTerms; ++t) sum += weight[t] * from[j - shift[t]];
    to[j] = sum;
  }
}

void add_clone(const double* from, double* to, const CloneWeights& w, int end) {
  switch (w.terms) {
    case 1:
      return add_clone_cells<1>(from, to, w, end);
    case 2:
      return add_clone_cells<2>(from, to, w, end);
    case 4:
      return add_clone_cells<4>(from, to, w, end);
    default:
      return add_clone_cells<8>(from, to, w, end);
  }
}

// After add_clone every count has moved one slot up under the mutant form
// and stayed under the wildtype form: right for the counts next to none,
// one slot too far up for the shared position and the counts kept by their
// wildtype clones. Rebasing an axis takes the count low + 1 (found in slot
// low + 1) to where the track keeps it, adds slot low + 2 into the shared
// position low + 1 and moves slots low + 3 .. last (the extra slot) down
// by one. Where the count low + 1 is kept elsewhere it is first added to
// the slot that moves there, so that the rest is the same at every step.

// One axis whose slots are blocks of `width` adjacent cells starting at x.
void rebase_blocks(double* x, int width, const CodonTrack& track, int overflow_to) {
  const int low = track.low, last = track.positions;
  double* overflow = x + (low + 1) * width;
  if (overflow_to != low + 1) {
    double* to = x + (overflow_to + 1) * width;
    for (int e = 0; e < width; ++e) to[e] += overflow[e];
    std::fill(overflow, overflow + width, 0.0);
  }
  for (int e = 0; e < width; ++e) overflow[e] += overflow[width + e];
  std::copy(x + (low + 3) * width, x + (last + 1) * width, x + (low + 2) * width);
  std::fill(x + last * width, x + (last + 1) * width, 0.0);
}

// Which cell of a row keeps (keep) and which takes its upper neighbour
// (take) when the inner axis is rebased, as 1 or 0, for the rows of a
// whole plane one after another: then a plane is rebased by one loop over
// its cells, cell = keep * cell + take * next cell, which adds and moves
// exactly.
struct InnerRebase {
  std::array<double, kAxisSlots * kAxisSlots> keep;
  std::array<double, kAxisSlots * kAxisSlots> take;
};

void prepare_inner_rebase(const Layout& layout, InnerRebase& inner) {
  const CodonTrack& track = layout.track[2];
  const int row = layout.stride[1], plane = layout.stride[0];
  for (int j = 0; j < plane; ++j) {
    const int q = j % row;
    inner.keep[j] = q <= track.low + 1 ? 1.0 : 0.0;
    inner.take[j] = q >= track.low + 1 && q < track.positions ? 1.0 : 0.0;
  }
}

void rebase_inner(double* plane_cells, int rows, int row_stride, const CodonTrack& track,
                  int overflow_to, const InnerRebase& pattern) {
  const int end = rows * row_stride;
  if (overflow_to != track.low + 1) {
    for (int r = 0; r < end; r += row_stride) {
      plane_cells[r + overflow_to + 1] += plane_cells[r + track.low + 1];
      plane_cells[r + track.low + 1] = 0.0;
    }
  }
  // Each cell reads its upper neighbour before that is rewritten.
  for (int j = 0; j < end; ++j)
    plane_cells[j] = pattern.keep[j] * plane_cells[j] + pattern.take[j] * plane_cells[j + 1];
}

// The three tracks at one number of clones.
using LayoutStep = std::array<TrackStep, kAxes>;

bool same_track(const CodonTrack& a, const CodonTrack& b) {
  return a.positions == b.positions && a.low == b.low && a.high == b.high && a.shared == b.shared &&
         a.fixed_form == b.fixed_form;
}

// Codons with the same track (all varying codons, and fixed ones of one
// form) are described once.
void describe_layout_step(const Layout& layout, int c, LayoutStep& step) {
  for (int axis = 0; axis < kAxes; ++axis) {
    if (axis > 0 && same_track(layout.track[axis], layout.track[axis - 1])) {
      step[axis] = step[axis - 1];
    } else {
      describe_track_step(layout.track[axis], layout.bands, c, step[axis]);
    }
  }
}

// Rebases every varying axis of the cells after a clone was added to c
// clones; the cells reached lie up to one slot past the last held position
// along each varying axis.
void rebase(const Layout& layout, const LayoutStep& step, int c, const InnerRebase& pattern,
            double* cells) {
  std::array<int, kAxes> reach{};
  for (int axis = 0; axis < kAxes; ++axis)
    reach[axis] = step[axis].last + (varies(layout.track[axis]) ? 1 : 0);
  const auto& t = layout.track;
  const auto& stride = layout.stride;
  if (varies(t[2])) {
    const int to = low_overflow_position(t[2], c + 1);
    for (int o = 0; o <= reach[0]; ++o)
      rebase_inner(cells + o * stride[0], reach[1] + 1, stride[1], t[2], to, pattern);
  }
  if (varies(t[1])) {
    const int to = low_overflow_position(t[1], c + 1);
    for (int o = 0; o <= reach[0]; ++o) rebase_blocks(cells + o * stride[0], stride[1], t[1], to);
  }
  if (varies(t[0])) rebase_blocks(cells, stride[0], t[0], low_overflow_position(t[0], c + 1));
}

// The held positions of one track grouped by the state they show.
struct PositionsByState {
  std::array<std::array<int, kTrackPositions>, kGenotypeCodes> position;
  std::array<int, kGenotypeCodes> count;
};

PositionsByState group_by_state(const TrackStep& step) {
  PositionsByState groups;  // only the listed positions are read
  groups.count = {0, 0, 0};
  for (int h = 0; h < step.held_count; ++h) {
    const int p = step.held[h], s = step.shown[p];
    groups.position[s][groups.count[s]++] = p;
  }
  return groups;
}

// out[j] = the sum over the listed lines of x[line * stride + j], for
// j = 0..length-1 (0 for no line). Two cells at a time, each summed in a
// register, so that every cell is read once and every sum written once.
void sum_lines(const double* x, int stride, const std::array<int, kTrackPositions>& lines,
               int count, int length, double* out) {
  int j = 0;
  for (; j + 1 < length; j += 2) {
    double first = 0.0, second = 0.0;
    for (int k = 0; k < count; ++k) {
      const double* cell = x + lines[k] * stride + j;
      first += cell[0];
      second += cell[1];
    }
    out[j] = first;
    out[j + 1] = second;
  }
  if (j < length) {
    double last = 0.0;
    for (int k = 0; k < count; ++k) last += x[lines[k] * stride + j];
    out[j] = last;
  }
}

// Sums of the cells by the state shown on each axis, taken one axis at a
// time: the planes by outer state, their rows by middle state, then the
// cells of those rows by inner state.
struct ClassSums {
  std::array<std::array<double, kAxisSlots * kAxisSlots>, kGenotypeCodes> planes;
  std::array<std::array<std::array<double, kAxisSlots>, kGenotypeCodes>, kGenotypeCodes> rows;
};

void record_classes(const Layout& layout, const LayoutStep& step, const double* cells, int n,
                    ClassSums& sums, ClassProbabilities& prob) {
  const PositionsByState outer = group_by_state(step[0]);
  const PositionsByState middle = group_by_state(step[1]);
  const PositionsByState inner = group_by_state(step[2]);
  const int plane_length = (step[1].last + 1) * layout.stride[1];
  const int row_length = step[2].last + 1;
  for (int so = 0; so < kGenotypeCodes; ++so) {
    sum_lines(cells, layout.stride[0], outer.position[so], outer.count[so], plane_length,
              sums.planes[so].data());
    for (int sm = 0; sm < kGenotypeCodes; ++sm)
      sum_lines(sums.planes[so].data(), layout.stride[1], middle.position[sm], middle.count[sm],
                row_length, sums.rows[so][sm].data());
  }
  for (int so = 0; so < kGenotypeCodes; ++so)
    for (int sm = 0; sm < kGenotypeCodes; ++sm) {
      const double* row = sums.rows[so][sm].data();
      for (int si = 0; si < kGenotypeCodes; ++si) {
        double sum = 0.0;
        for (int k = 0; k < inner.count[si]; ++k) sum += row[inner.position[si][k]];
        const int c = layout.klass[so][sm][si];
        prob[c / 9][(c / 3) % 3][c % 3][n] = sum;
      }
    }
}

// Everything the pass keeps: two cubes of cells, each after a margin that
// stays 0 (what a move reads from below) and before one cell that stays 0
// (what rebasing the last row reads above), the tracks at the current
// number of clones, and scratch.
struct PassWorkspace {
  std::array<std::array<double, kLargestMove + kCubeCells + 1>, 2> cubes;
  LayoutStep step;
  InnerRebase inner_rebase;
  ClassSums sums;
};

// The pass: from no clones to `top` clones, recording the classes at every
// wanted number of clones on the way.
void add_clones(const AnalysisState& state, const Layout& layout, const CloneNumberSet& wanted,
                int top, ClassProbabilities& prob, PassWorkspace& work) {
  const CloneWeights weights = clone_weights(state.tables.freq, layout);
  if (varies(layout.track[2])) prepare_inner_rebase(layout, work.inner_rebase);
  // Only the margins and the cubes are used; every cell not held stays 0.
  const int margin = layout.largest_move, used = margin + layout.cells + 1;
  for (auto& cube : work.cubes) std::fill(cube.begin(), cube.begin() + used, 0.0);
  double* now = work.cubes[0].data() + margin;
  double* next = work.cubes[1].data() + margin;
  now[0] = 1.0;  // no clones yet: every count 0, at position 0 of each track

  for (int c = 0; c <= top; ++c) {
    describe_layout_step(layout, c, work.step);
    if (c >= 1 && wanted[c]) record_classes(layout, work.step, now, c, work.sums, prob);
    if (c == top) break;
    int last_held = 0;
    for (int axis = 0; axis < kAxes; ++axis)
      last_held += work.step[axis].last * layout.stride[axis];
    add_clone(now, next, weights, last_held + margin + 1);
    rebase(layout, work.step, c, work.inner_rebase, next);
    std::swap(now, next);
  }
}

}  // namespace

void class_probabilities_by_adding_clones(const AnalysisState& state, const CloneNumberSet& wanted,
                                          ClassProbabilities& prob, OutputSink& out) {
  const int max_clones = state.params.max_clones;
  assert(max_clones >= 0 && max_clones <= kMaxClonesLimit);
  if (!fit_for_adding_clones(state.tables.freq)) {
    enumerate_class_probabilities(state, prob, out);
    for (int n = 1; n <= max_clones; ++n)
      if (!wanted[n])
        for (auto& plane : prob)
          for (auto& row : plane)
            for (auto& slots : row) slots[n] = 0.0;
    return;
  }

  prob = ClassProbabilities{};
  int top = 0;
  for (int n = 1; n <= max_clones; ++n)
    if (wanted[n]) top = n;
  Layout layout{};
  if (top == 0 || !lay_out(state, top, layout)) return;
  PassWorkspace work;  // only the parts each step sets are read
  add_clones(state, layout, wanted, top, prob, work);
}

}  // namespace qdl
