// The possibility test of an observation class: a search over sets of
// consistent haplotypes, by the forms they show at the mixed loci.
#include "model/loci_possibility.h"

#include <cassert>

namespace qdl {

int fewest_haplotypes_for_class(int loci, const std::vector<double>& p, const LociClass& c) {
  const unsigned all = (1u << loci) - 1u;
  const unsigned pure = all & ~(c.mixed_mask | c.missing_mask);
  // What a haplotype shows at the mixed loci, as a mask of 2L bits: bit b for
  // the mutant form at the locus of bit b, bit b + L for the wildtype form.
  const unsigned full = c.mixed_mask | (c.mixed_mask << loci);
  std::vector<unsigned> shows;
  std::vector<char> seen(std::size_t{1} << (2 * loci), 0);
  for (int h = 0; h <= static_cast<int>(all); ++h) {
    if (!(p[h] > 0.0)) continue;
    const unsigned hu = static_cast<unsigned>(h);
    if ((hu & pure) != c.mutant_mask) continue;
    const unsigned mask = (hu & c.mixed_mask) | ((~hu & c.mixed_mask) << loci);
    if (!seen[mask]) {
      seen[mask] = 1;
      shows.push_back(mask);
    }
  }
  if (shows.empty()) return 0;
  if (c.mixed_mask == 0) return 1;
  unsigned together = 0;
  for (unsigned m : shows) together |= m;
  if (together != full) return 0;

  // Breadth-first over the union masks that `size` haplotypes reach; one
  // haplotype for the first form and one per mixed locus always suffice.
  std::vector<unsigned> level = shows;
  for (int size = 2;; ++size) {
    std::vector<unsigned> next;
    for (unsigned a : level)
      for (unsigned b : shows) {
        const unsigned u = a | b;
        if (u == full) return size;
        if (!seen[u]) {
          seen[u] = 1;
          next.push_back(u);
        }
      }
    assert(!next.empty());
    level.swap(next);
  }
}

bool class_possible_with_clones(int loci, const std::vector<double>& p, const LociClass& c,
                                int clones) {
  const int fewest = fewest_haplotypes_for_class(loci, p, c);
  return fewest > 0 && fewest <= clones;
}

bool class_possible_with_distribution(int loci, const std::vector<double>& p, const LociClass& c,
                                      const std::vector<double>& q) {
  const int fewest = fewest_haplotypes_for_class(loci, p, c);
  if (fewest == 0) return false;
  for (std::size_t n = static_cast<std::size_t>(fewest); n < q.size(); ++n)
    if (q[n] > 0.0) return true;
  return false;
}

}  // namespace qdl
