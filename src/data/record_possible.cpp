// Possible genotypes: for each number of clones, which counts of mutant
// clones each codon can hold, and whether the codons agree.
#include "data/record_possible.h"

#include <cassert>

#include "core/detection_rule.h"

namespace qdl {
namespace {

// The fewest and the most mutant clones, of n, that show `code` at a codon;
// fewest > most when none does.
struct MutantCounts {
  int fewest;
  int most;
};

MutantCounts counts_showing(const AnalysisParameters& p, int code, int n) {
  MutantCounts counts{n + 1, -1};
  for (int m = 0; m <= n; ++m) {
    if (codon_state(m, n, detection_rule(p)) != code) continue;
    if (counts.fewest > n) counts.fewest = m;
    counts.most = m;
  }
  return counts;
}

bool shown_by(const AnalysisParameters& p, const RecordFields& f, int n) {
  const MutantCounts c1 = counts_showing(p, f.i1, n);
  const MutantCounts c2 = counts_showing(p, f.i2, n);
  const MutantCounts c3 = counts_showing(p, f.i3, n);
  if (c1.fewest > c1.most || c2.fewest > c2.most || c3.fewest > c3.most) return false;
  // With the eight haplotypes (or those of fewer codons, the others held at
  // wildtype, which any n shows as 0) the counts at the codons are free of
  // each other. Under the dhfr rule every clone mutant at codon 1 or 2 is
  // mutant at codon 3, while those two sets may be any part of it: codon 3
  // needs at least as many mutant clones as codon 1 and as codon 2.
  if (p.data_type != 4) return true;
  return c3.most >= c1.fewest && c3.most >= c2.fewest;
}

}  // namespace

bool genotype_possible(const AnalysisParameters& params, const RecordFields& fields) {
  assert(fields.i1 >= 0 && fields.i1 <= 2 && fields.i2 >= 0 && fields.i2 <= 2 && fields.i3 >= 0 &&
         fields.i3 <= 2);
  if (params.clonality_known == 'y') {
    return fields.i4 >= 1 && fields.i4 <= params.max_clones && shown_by(params, fields, fields.i4);
  }
  for (int n = 1; n <= params.max_clones; ++n)
    if (shown_by(params, fields, n)) return true;
  return false;
}

}  // namespace qdl
