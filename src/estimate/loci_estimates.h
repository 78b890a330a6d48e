// The values the searches over L loci return: the point they move, the
// maximum with its certificate, and the profile limits. Plain values, read
// by the report and the results files as well as by the searches.
#pragma once

#include <vector>

#include "model/loci_clone_distribution.h"

namespace qdl {

// Haplotype frequencies (2^L) and the clone distribution's parameters.
struct LociPoint {
  std::vector<double> p;
  CloneParameters theta;
};

struct LociFit {
  LociPoint point;
  double log_likelihood = 0.0;
  int e_steps = 0;
  bool converged = false;
};

// The first-order conditions of a maximum on the simplex. With
// N = sum of p_h dLL/dp_h (the expected number of clones in all hosts) and
// delta_h = (dLL/dp_h - N) / N, `gap` is the largest delta_h: at a maximum
// every present haplotype has delta_h = 0 and every absent one delta_h <= 0.
struct LociCertificate {
  double gap = 0.0;
  double em_log_likelihood = 0.0;
  // Haplotypes that EM left at a tiny value with delta_h < -1e-6: they are
  // set to 0 exactly, since at the maximum they are 0 (none is, when that
  // would lower the log-likelihood by more than 1e-9).
  std::vector<int> zeroed;
  // The largest |dLL/d log parameter| of the clone distribution over the
  // parameters fitted and inside their bounds, divided by N.
  double clone_slope = 0.0;
};

struct LociEstimate {
  LociFit fit;
  LociCertificate certificate;
  // The maximum reached from each start: the data's support first, then
  // the random starts.
  std::vector<double> start_log_likelihoods;
  bool starts_agree = true;
};

struct LociLimit {
  double value = 0.0;
  bool found = false;
};

struct LociInterval {
  // False for a set of haplotypes that no sample supports: it is 0
  // exactly and has no limits.
  bool searched = false;
  double estimate = 0.0;
  LociLimit lower;
  LociLimit upper;
  int points = 0;
  long e_steps = 0;
};

struct LociLimits {
  std::vector<LociInterval> haplotypes;    // 2^L, by haplotype index
  std::vector<LociInterval> mutations;     // by locus, in locus order
  std::vector<LociInterval> combinations;  // in the order handed in
  // Searched when the clone distribution is fitted; the dispersal for a
  // negative binomial only.
  LociInterval clone_mean;
  LociInterval clone_dispersal;
};

}  // namespace qdl
