// Class probabilities by adding clones one at a time and keeping the joint
// distribution of the numbers of mutant clones at the three codons.
//
// After c clones the cells hold the multinomial probabilities of the
// compositions of c clones, summed by the counts of mutant clones they give.
// Adding a clone of haplotype h raises each codon's count by h's form there,
// with weight freq[h]. Every number of clones up to the largest wanted
// shares the one pass. Each codon's count is kept on a track
// (codon_tracks.h) that merges counts only where the detection rule cannot
// tell them apart, so the pass only ever adds products of non-negative
// numbers.
//
// The codons lie along three axes, outer, middle and inner, the inner one
// with the most positions. A step from c to c + 1 clones works out each new
// plane from the planes its counts come from; within a plane it moves every
// count as if the middle and inner tracks kept counts exactly (up one slot
// under the mutant form), which is one loop over adjacent cells, and then
// rebases those two axes onto their tracks.
#include "model/class_probabilities_dp.h"

#include <algorithm>
#include <cassert>

#include "model/codon_tracks.h"
#include "model/frequency_table.h"

namespace qdl {
namespace {

constexpr int kAxes = 3;
constexpr int kOuter = 0;
constexpr int kMiddle = 1;
constexpr int kInner = 2;
// The middle and inner axes have one slot past the positions of their
// tracks, so that raising a count at the last position stays on the axis.
constexpr int kAxisSlots = kTrackPositions + 1;
constexpr int kPlaneCells = kAxisSlots * kAxisSlots;
// Cells of zeros before the planes: what a move within a plane reads below
// the first.
constexpr int kMargin = kAxisSlots + 1;
constexpr int kCells = kMargin + kTrackPositions * kPlaneCells;

// A composition of n >= 2 clones of more than one haplotype has probability
// at most total^n / 2 (of all such multinomial terms the largest is 1/2, two
// clones at even odds), which stays below 1 for n <= 20 while the total is
// at most 1.03 (1.03^20 / 2 = 0.90); one of a single haplotype has f^n <= 1.
// Below this total and with every frequency in [0, 1] the enumeration never
// meets a composition out of range, so the two methods stop alike.
constexpr double kLargestTotalAddedExactly = 1.03;

[[nodiscard]] bool fit_for_adding_clones(const HaplotypeTable& freq) {
  for (const auto& plane : freq)
    for (const auto& row : plane)
      for (double f : row)
        if (!(f >= 0.0 && f <= 1.0)) return false;
  return freq_total(freq) <= kLargestTotalAddedExactly;
}

bool varies(const CodonTrack& track) {
  return track.fixed_form < 0;
}

// The codons along the axes and the shape of a plane.
struct Layout {
  UnseenBands bands;
  std::array<CodonTrack, kAxes> track;
  std::array<int, kAxes> codon;  // the codon (0, 1, 2) of each axis
  int row;                       // inner slots: cells from one row to the next
  int plane;                     // middle slots * row: cells of a plane
  // The class [s1][s2][s3] shown by the states so, sm, si of the axes, as
  // its index among the 27 classes in table order.
  std::array<std::array<std::array<int, kGenotypeCodes>, kGenotypeCodes>, kGenotypeCodes> klass;
};

int slots_of(const CodonTrack& track) {
  return varies(track) ? track.positions + 1 : 1;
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
  layout.bands = unseen_bands(detection_rule(p), top);
  std::array<CodonTrack, kAxes> by_codon{};
  for (int codon = 0; codon < kAxes; ++codon) {
    if (form_seen[codon][0] && form_seen[codon][1]) {
      by_codon[codon] = varying_track(layout.bands, top);
    } else {
      by_codon[codon] = fixed_track(form_seen[codon][1] ? 1 : 0);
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
  for (int axis = 0; axis < kAxes; ++axis) layout.track[axis] = by_codon[layout.codon[axis]];
  layout.row = slots_of(layout.track[kInner]);
  layout.plane = slots_of(layout.track[kMiddle]) * layout.row;
  assert(kMargin + layout.track[kOuter].positions * layout.plane <= kCells);

  for (int so = 0; so < kGenotypeCodes; ++so)
    for (int sm = 0; sm < kGenotypeCodes; ++sm)
      for (int si = 0; si < kGenotypeCodes; ++si) {
        std::array<int, kAxes> shown{};
        shown[layout.codon[kOuter]] = so;
        shown[layout.codon[kMiddle]] = sm;
        shown[layout.codon[kInner]] = si;
        layout.klass[so][sm][si] =
            (shown[0] * kGenotypeCodes + shown[1]) * kGenotypeCodes + shown[2];
      }
  return true;
}

// The haplotypes of one added clone as terms within a plane, by their form
// on the outer axis: the frequency of each, and how far it moves a cell
// within the plane (one slot along the middle and inner axes, where they
// vary, on which it carries the mutant form). Haplotypes that move cells
// alike (they differ only on fixed axes, where all but one have frequency
// 0) share a term; a term of frequency 0 adds exactly 0 and is left out.
struct CloneWeights {
  std::array<int, 2> terms;  // 0 to 4 for each outer form
  std::array<std::array<double, 4>, 2> weight;
  std::array<std::array<int, 4>, 2> shift;
};

CloneWeights clone_weights(const HaplotypeTable& freq, const Layout& layout) {
  const bool middle = varies(layout.track[kMiddle]), inner = varies(layout.track[kInner]);
  std::array<std::array<double, 4>, 2> weight{};
  std::array<int, 4> shift{};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const std::array<int, kAxes> form_of_codon = {i, j, k};
        const int fo = form_of_codon[layout.codon[kOuter]];
        const int fm = middle ? form_of_codon[layout.codon[kMiddle]] : 0;
        const int fi = inner ? form_of_codon[layout.codon[kInner]] : 0;
        weight[fo][fm * 2 + fi] += freq[i][j][k];
        shift[fm * 2 + fi] = fm * layout.row + fi;
      }
  CloneWeights w{};
  for (int fo = 0; fo < 2; ++fo)
    for (int t = 0; t < 4; ++t)
      if (weight[fo][t] != 0.0) {
        w.weight[fo][w.terms[fo]] = weight[fo][t];
        w.shift[fo][w.terms[fo]] = shift[t];
        ++w.terms[fo];
      }
  return w;
}

// to[j] (= or +=) the sum over the terms of weight[t] * from[j + offset[t]]
// for j = 0..length-1; with kSum, also sums[j] += from[j]. The arrays do
// not overlap (`__restrict__`), which lets the loop run on several cells at
// once.
template <int kTerms, bool kSum>
void add_terms(const double* __restrict__ from, double* __restrict__ to, double* __restrict__ sums,
               const double* weights, const int* offsets, int length, bool accumulate) {
  double weight[kTerms];
  int offset[kTerms];
  for (int t = 0; t < kTerms; ++t) {
    weight[t] = weights[t];
    offset[t] = offsets[t];
  }
  if (accumulate) {
    for (int j = 0; j < length; ++j) {
      double sum = to[j];
      for (int t = 0; t < kTerms; ++t) sum += weight[t] * from[j + offset[t]];
      to[j] = sum;
    }
  } else {
    for (int j = 0; j < length; ++j) {
      double sum = weight[0] * from[j + offset[0]];
      for (int t = 1; t < kTerms; ++t) sum += weight[t] * from[j + offset[t]];
      to[j] = sum;
      if constexpr (kSum) sums[j] += from[j];
    }
  }
}

// The terms of one new plane: up to four source planes by four in-plane
// terms.
struct Terms {
  int count = 0;
  std::array<double, 16> weight;
  std::array<int, 16> offset;
};

template <bool kSum>
void add_term_group(const double* from, double* to, double* sums, const double* w, const int* o,
                    int terms, int length, bool accumulate) {
  switch (terms) {
    case 1:
      return add_terms<1, kSum>(from, to, sums, w, o, length, accumulate);
    case 2:
      return add_terms<2, kSum>(from, to, sums, w, o, length, accumulate);
    case 3:
      return add_terms<3, kSum>(from, to, sums, w, o, length, accumulate);
    case 4:
      return add_terms<4, kSum>(from, to, sums, w, o, length, accumulate);
    case 5:
      return add_terms<5, kSum>(from, to, sums, w, o, length, accumulate);
    case 6:
      return add_terms<6, kSum>(from, to, sums, w, o, length, accumulate);
    case 7:
      return add_terms<7, kSum>(from, to, sums, w, o, length, accumulate);
    default:
      return add_terms<8, kSum>(from, to, sums, w, o, length, accumulate);
  }
}

// Writes to[0..length) from the terms, eight at a time (no term writes 0);
// with `sums`, also adds from[0..length) into it.
void write_terms(const double* from, double* to, const Terms& terms, int length, double* sums) {
  if (terms.count == 0) {
    std::fill(to, to + length, 0.0);
    if (sums != nullptr)
      for (int j = 0; j < length; ++j) sums[j] += from[j];
    return;
  }
  for (int first = 0; first < terms.count; first += 8) {
    const int group = std::min(8, terms.count - first);
    const double* w = terms.weight.data() + first;
    const int* o = terms.offset.data() + first;
    if (first == 0 && sums != nullptr) {
      add_term_group<true>(from, to, sums, w, o, group, length, false);
    } else {
      add_term_group<false>(from, to, nullptr, w, o, group, length, first > 0);
    }
  }
}

// The tracks at one number of clones; codons with the same track (all
// varying codons, and fixed ones of one form) share one description.
struct LayoutStep {
  std::array<TrackStep, kAxes> described;
  std::array<int, kAxes> of_axis;
  const TrackStep& operator[](int axis) const { return described[of_axis[axis]]; }
};

bool same_track(const CodonTrack& a, const CodonTrack& b) {
  return a.positions == b.positions && a.low == b.low && a.high == b.high && a.shared == b.shared &&
         a.fixed_form == b.fixed_form;
}

void describe_layout_step(const Layout& layout, int c, LayoutStep& step) {
  for (int axis = 0; axis < kAxes; ++axis) {
    if (axis > 0 && same_track(layout.track[axis], layout.track[axis - 1])) {
      step.of_axis[axis] = step.of_axis[axis - 1];
    } else {
      describe_track_step(layout.track[axis], layout.bands, c, step.described[axis]);
      step.of_axis[axis] = axis;
    }
  }
}

// Rebasing. After the move every count has gone up one slot under the
// mutant form and stayed under the wildtype form: right for the counts
// next to none, one slot too far up for the shared position and the counts
// kept by their wildtype clones. Rebasing an axis adds slot low + 2 into the
// shared position low + 1 and moves slots low + 3 .. last (the extra slot)
// down by one; the count low + 1, found in slot low + 1, where it is kept
// among the counts next to all, is first added to the slot that moves
// there.

// The inner axis of `rows` rows, `row` cells apart: slot by slot across all
// rows, since each row holds only a few cells to move.
void rebase_inner(const CodonTrack& track, int c, int rows, int row, double* cells) {
  const int low = track.low, last = track.positions;
  const int end = rows * row;
  const int to = low_overflow_position(track, c + 1);
  if (to != low + 1)
    for (int r = 0; r < end; r += row) {
      cells[r + to + 1] += cells[r + low + 1];
      cells[r + low + 1] = 0.0;
    }
  for (int r = 0; r < end; r += row) cells[r + low + 1] += cells[r + low + 2];
  for (int k = low + 3; k <= last; ++k)
    for (int r = 0; r < end; r += row) cells[r + k - 1] = cells[r + k];
  for (int r = 0; r < end; r += row) cells[r + last] = 0.0;
}

// The middle axis of one plane, whose slots are rows of `row` cells.
void rebase_middle(const CodonTrack& track, int c, int row, double* plane) {
  const int low = track.low, last = track.positions;
  double* overflow = plane + (low + 1) * row;
  const int to = low_overflow_position(track, c + 1);
  if (to != low + 1) {
    double* into = plane + (to + 1) * row;
    for (int e = 0; e < row; ++e) into[e] += overflow[e];
    std::fill(overflow, overflow + row, 0.0);
  }
  for (int e = 0; e < row; ++e) overflow[e] += overflow[row + e];
  std::copy(plane + (low + 3) * row, plane + (last + 1) * row, plane + (low + 2) * row);
  std::fill(plane + last * row, plane + (last + 1) * row, 0.0);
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

// The cells summed plane by plane by the state of the outer position.
struct ClassSums {
  std::array<std::array<double, kPlaneCells>, kGenotypeCodes> planes;
};

// The class probabilities at n clones from sums.planes, the cells summed
// plane by plane by outer state: their rows by middle state and the cells
// of each row by inner state; `step` describes n.
void finish_classes(const Layout& layout, const LayoutStep& step, int n, ClassSums& sums,
                    ClassProbabilities& prob) {
  const TrackStep& middle = step[kMiddle];
  const PositionsByState inner = group_by_state(step[kInner]);
  std::array<double, 27> by_class{};
  for (int so = 0; so < kGenotypeCodes; ++so)
    for (int h = 0; h < middle.held_count; ++h) {
      const int m = middle.held[h];
      const double* row = sums.planes[so].data() + m * layout.row;
      for (int si = 0; si < kGenotypeCodes; ++si) {
        double sum = 0.0;
        for (int k = 0; k < inner.count[si]; ++k) sum += row[inner.position[si][k]];
        by_class[layout.klass[so][middle.shown[m]][si]] += sum;
      }
    }
  for (int s1 = 0; s1 < kGenotypeCodes; ++s1)
    for (int s2 = 0; s2 < kGenotypeCodes; ++s2)
      for (int s3 = 0; s3 < kGenotypeCodes; ++s3)
        prob[s1][s2][s3][n] = by_class[(s1 * kGenotypeCodes + s2) * kGenotypeCodes + s3];
}

// The class probabilities at n clones from the cells, `step` describing n.
void record_classes(const Layout& layout, const LayoutStep& step, const double* cells, int n,
                    ClassSums& sums, ClassProbabilities& prob) {
  const PositionsByState outer = group_by_state(step[kOuter]);
  const int plane_length = (step[kMiddle].last + 1) * layout.row;
  for (int so = 0; so < kGenotypeCodes; ++so)
    sum_lines(cells, layout.plane, outer.position[so], outer.count[so], plane_length,
              sums.planes[so].data());
  finish_classes(layout, step, n, sums, prob);
}

// Everything the pass keeps: the cells at two numbers of clones, each after
// a margin of zeros, the tracks at both, and scratch.
struct PassWorkspace {
  std::array<std::array<double, kCells>, 2> cells;
  std::array<LayoutStep, 2> steps;
  ClassSums sums;
};

// The terms of new plane qo at c + 1 clones: the in-plane terms of each
// plane its counts come from, with that plane's offset; `overflow_to` is
// where the outer count low + 1 stands at c + 1.
Terms plane_terms(const Layout& layout, const CloneWeights& w, int overflow_to, int qo) {
  const CodonTrack& outer = layout.track[kOuter];
  const PositionSources sources = sources_of(outer, overflow_to, qo);
  Terms terms;
  for (int a = 0; a < sources.count; ++a) {
    const int po = qo + sources.offset[a];
    if (po < 0 || po >= outer.positions) continue;  // nothing stands there
    const int form = sources.form[a];
    for (int t = 0; t < w.terms[form]; ++t) {
      terms.weight[terms.count] = w.weight[form][t];
      terms.offset[terms.count] = (po - qo) * layout.plane - w.shift[form][t];
      ++terms.count;
    }
  }
  return terms;
}

// One step from c to c + 1 clones, `step` and `next` describing them: each
// new plane from the planes its counts come from, then the middle and inner
// axes rebased. With `record`, the cells at c are summed plane by plane by
// outer state into sums.planes on the way.
void add_clone(const Layout& layout, const CloneWeights& w, const LayoutStep& step,
               const LayoutStep& next, int c, bool record, const double* from, double* to,
               ClassSums& sums) {
  const CodonTrack& middle = layout.track[kMiddle];
  const CodonTrack& inner = layout.track[kInner];
  const int planes = next[kOuter].last + 1;
  const int slots = slots_of(middle);
  // The rows that can hold counts after the move: up to one past the last
  // held at c + 1, where a count leaving the band next to none is put
  // before rebasing takes it down.
  const int rows = std::min(next[kMiddle].last + (varies(middle) ? 2 : 1), slots);
  const int length = rows * layout.row;
  if (record)
    for (auto& plane : sums.planes) std::fill(plane.begin(), plane.begin() + length, 0.0);
  const int overflow_to = low_overflow_position(layout.track[kOuter], c + 1);
  for (int qo = 0; qo < planes; ++qo) {
    const Terms terms = plane_terms(layout, w, overflow_to, qo);
    // The cells of plane qo at c (all 0 where no count stands) go to the
    // sums of the state its outer position shows at c.
    double* plane_sums = record ? sums.planes[step[kOuter].shown[qo]].data() : nullptr;
    double* plane = to + qo * layout.plane;
    write_terms(from + qo * layout.plane, plane, terms, length, plane_sums);
    if (varies(middle)) rebase_middle(middle, c, layout.row, plane);
  }
  // Every row of every plane, rows past `rows` being 0.
  if (varies(inner)) rebase_inner(inner, c, planes * slots, layout.row, to);
}

// The pass: from no clones to `top` clones, recording the classes at every
// wanted number of clones on the way.
void add_clones(const AnalysisState& state, const Layout& layout, const CloneNumberSet& wanted,
                int top, ClassProbabilities& prob, PassWorkspace& work) {
  const CloneWeights weights = clone_weights(state.tables.freq, layout);
  // Cells never reached stay 0: the margins, the extra slots after each
  // rebase, and the positions no count reaches yet.
  const int used = kMargin + layout.track[kOuter].positions * layout.plane;
  for (auto& cells : work.cells) std::fill(cells.begin(), cells.begin() + used, 0.0);
  double* now = work.cells[0].data() + kMargin;
  double* next = work.cells[1].data() + kMargin;
  now[0] = 1.0;  // no clones yet: every count 0, at position 0 of each track

  LayoutStep* step = &work.steps[0];
  LayoutStep* next_step = &work.steps[1];
  describe_layout_step(layout, 0, *step);
  // The classes at c are summed while the step to c + 1 reads the cells.
  for (int c = 0; c < top; ++c) {
    describe_layout_step(layout, c + 1, *next_step);
    const bool record = c >= 1 && wanted[c];
    add_clone(layout, weights, *step, *next_step, c, record, now, next, work.sums);
    if (record) finish_classes(layout, *step, c, work.sums, prob);
    std::swap(now, next);
    std::swap(step, next_step);
  }
  record_classes(layout, *step, now, top, work.sums, prob);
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

  // Every slot not recorded below is 0.
  int top = 0;
  for (int n = 1; n <= max_clones; ++n)
    if (wanted[n]) top = n;
  Layout layout{};
  const bool any = top > 0 && lay_out(state, top, layout);
  for (int n = 0; n < kMoiSlots; ++n)
    if (!any || n == 0 || n > top || !wanted[n])
      for (auto& plane : prob)
        for (auto& row : plane)
          for (auto& slots : row) slots[n] = 0.0;
  if (!any) return;
  PassWorkspace work;  // only the parts each step sets are read
  add_clones(state, layout, wanted, top, prob, work);
}

}  // namespace qdl
