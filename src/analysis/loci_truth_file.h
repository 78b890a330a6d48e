// QDLtruth.tsv: what an accuracy check over L loci simulates from, when the
// folder holds one. Plain text, UTF-8 with or without a byte-order mark,
// CRLF accepted; blank lines and lines starting with # are skipped. Each
// other line holds two fields separated by tabs or blanks:
//
//   # haplotypes over dhfr:S108N, dhps:A437G, dhps:K540E
//   mean       2.5
//   dispersal  1
//   111        0.6
//   100        0.3
//   000        0.1
//
// - a haplotype, one digit a locus in the order of QDLloci.tsv's columns (1
//   the mutant, 0 the wildtype), and its frequency; haplotypes not listed
//   have frequency 0, and the frequencies sum to 1 within 1e-9;
// - `mean`: the clone distribution's mean (required);
// - `dispersal`: its dispersal; with it the clones per host follow a
//   negative binomial, without it a Poisson.
// The clone distribution is truncated at max_clones as the analysis's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/output_sink.h"
#include "model/loci_clone_distribution.h"

namespace qdl {

constexpr const char* kLociTruthFile = "QDLtruth.tsv";

// How far the truth's frequencies may sum from 1.
constexpr double kTruthSumTolerance = 1e-9;

struct LociTruth {
  std::vector<double> frequencies;  // 2^L, by haplotype index (first locus most significant)
  CloneDistributionKind kind = CloneDistributionKind::kPoisson;
  CloneParameters clones;
};

// The truth of a folder over `loci` loci: none when the folder holds no
// QDLtruth.tsv. A faulty file stops the run (FatalStop) after a message
// naming the line and the fault.
std::optional<LociTruth> read_loci_truth_file(const std::string& directory, int loci,
                                              OutputSink& out);

// The same from the file's text.
LociTruth parse_loci_truth(const std::string& text, int loci, OutputSink& out);

}  // namespace qdl
