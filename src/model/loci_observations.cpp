// Grouping samples over L loci into observation classes with counts.
#include "model/loci_observations.h"

#include <algorithm>
#include <cassert>
#include <tuple>

namespace qdl {

int loci_table_size(int loci) {
  int size = 1;
  for (int l = 0; l < loci; ++l) size *= 3;
  return size;
}

int loci_haplotype_count(int loci) {
  return 1 << loci;
}

// Digits are built most significant first, wildtype 0 and mutant 2; for example, loci 2 and
// haplotype 0b10 give 2 after locus 0, then 3*2+0 = 6.
int loci_table_index_of_haplotype(int loci, int haplotype) {
  int index = 0;
  for (int l = 0; l < loci; ++l) index = 3 * index + 2 * ((haplotype >> (loci - 1 - l)) & 1);
  return index;
}

namespace {

LociClass class_of(const LociSample& sample, int loci) {
  assert(static_cast<int>(sample.calls.size()) == loci);
  assert(!sample.moi || *sample.moi >= 1);
  LociClass c;
  // Kept calls and missing loci both take digit 1. Only the masks tell them apart.
  for (int l = 0; l < loci; ++l) {
    const unsigned bit = 1u << (loci - 1 - l);
    int digit = 1;
    switch (sample.calls[l]) {
      case LocusCall::kWildtype:
        digit = 0;
        break;
      case LocusCall::kMutant:
        digit = 2;
        c.mutant_mask |= bit;
        break;
      case LocusCall::kBoth:
        c.mixed_mask |= bit;
        break;
      case LocusCall::kMissing:
        c.missing_mask |= bit;
        break;
    }
    c.table_index = 3 * c.table_index + digit;
  }
  // An unknown MOI becomes 0, so those classes sort ahead of every measured MOI.
  c.moi = sample.moi.value_or(0);
  c.count = 1;
  return c;
}

auto class_key(const LociClass& c) {
  // missing_mask is in the key because table_index alone gives a mixed and a missing locus the
  // same digit.
  return std::make_tuple(c.moi, c.table_index, c.missing_mask);
}

}  // namespace

std::vector<LociClass> group_loci_classes(const LociObservations& data) {
  assert(data.loci >= 1 && data.loci <= kMaxLoci);
  std::vector<LociClass> all;
  all.reserve(data.samples.size());
  for (const LociSample& s : data.samples) all.push_back(class_of(s, data.loci));
  // Sorting makes equal keys adjacent, so one pass merges each run into a single class and sums
  // its count.
  std::sort(all.begin(), all.end(),
            [](const LociClass& a, const LociClass& b) { return class_key(a) < class_key(b); });
  std::vector<LociClass> grouped;
  for (const LociClass& c : all) {
    if (!grouped.empty() && class_key(grouped.back()) == class_key(c))
      ++grouped.back().count;
    else
      grouped.push_back(c);
  }
  return grouped;
}

}  // namespace qdl
