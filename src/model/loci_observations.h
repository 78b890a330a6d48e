// The calls of samples over L biallelic loci, and the same data grouped into
// observation classes with counts, the form the likelihood core reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qdl {

// The most loci one analysis holds: the class table has 3^L entries.
inline constexpr int kMaxLoci = 8;

// A sample's call at one locus.
enum class LocusCall : std::uint8_t { kWildtype = 0, kBoth = 1, kMutant = 2, kMissing = 3 };

// One sample: a call per locus, in locus order, and the number of clones
// when it was measured.
struct LociSample {
  std::vector<LocusCall> calls;
  std::optional<int> moi;
};

// Every sample of one analysis over `loci` loci.
struct LociObservations {
  int loci = 0;
  std::vector<LociSample> samples;
};

// The samples sharing one pattern of calls and one MOI (0 when unknown).
// `table_index` is the pattern's entry in the 3^L table, one base-3 digit a
// locus, the first locus most significant: 0 wildtype, 2 mutant, 1 for a
// mixed and for a missing locus. The masks hold bit L-1-l for locus l, so
// they read in locus order like a haplotype's index.
struct LociClass {
  int table_index = 0;
  unsigned mixed_mask = 0;
  unsigned missing_mask = 0;
  unsigned mutant_mask = 0;  // the loci called mutant only
  int moi = 0;
  int count = 0;
};

// The observation classes of `data`, each pattern and MOI once, in order of
// (moi, table_index, missing_mask). Every sample must hold `loci` calls and
// an MOI of at least 1, as the readers ensure.
std::vector<LociClass> group_loci_classes(const LociObservations& data);

// 3^loci and 2^loci.
int loci_table_size(int loci);
int loci_haplotype_count(int loci);

// Where haplotype h (bit L-1-l set when locus l is mutant) sits in the 3^L
// table: digit 2 for a mutant locus, 0 for a wildtype one.
int loci_table_index_of_haplotype(int loci, int haplotype);

}  // namespace qdl
