// A marker named gene:XnnY, such as dhfr:S108N: wildtype amino acid X at
// codon nn of the gene, mutant amino acid Y.
#pragma once

#include <optional>
#include <string>

namespace qdl {

struct MarkerName {
  std::string gene;
  char wildtype;
  int position;
  char mutant;
};

// A codon's position: a whole number of 1 or more, in decimal digits alone;
// no value for anything else.
std::optional<int> codon_position(const std::string& text);

// The one-letter code of an amino acid (or '*' for a stop), in upper case;
// no value for anything else.
std::optional<char> amino_acid_letter(const std::string& text);

// The marker `name` gives: a gene before the colon, then the wildtype, a
// position of 1 or more in decimal digits, and a mutant that differs from
// the wildtype. No value for any other name.
std::optional<MarkerName> marker_name(const std::string& name);

}  // namespace qdl
