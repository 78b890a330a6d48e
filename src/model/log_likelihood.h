// The log-likelihood of the observation table under the current haplotype
// frequencies and, when the MOI is unknown, the current clone distribution.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// What calc_LnL returns when an observed genotype is impossible.
constexpr double kImpossibleLnL = -1e30;

// The log-likelihood of observed, including the log multinomial
// coefficient, or kImpossibleLnL when an observed genotype is impossible
// (its lines are written only for the first such evaluation of a search,
// see hillclimb). Counts the call in counters.LnL_evaluations. For unknown
// MOI it recomputes clone_freq. Throws RunInterrupted, before anything
// else, once a stop was asked for. Stops the run on any probability or
// total out of range and on a non-zero frequency of a haplotype outside
// the model.
double calc_LnL(AnalysisState& state, OutputSink& out);

// Where calc_LnL takes its class probabilities from: the pass that adds
// clones one at a time (what every analysis uses), or the enumeration of
// clone compositions, the reference it is checked against.
enum class ClassProbabilityMethod { kAddingClones, kEnumeration };

// calc_LnL with the class probabilities of `method`. The enumeration works
// out every number of clones up to max_clones and checks each, as the
// model defines; adding clones works out only those the log-likelihood uses.
double calc_LnL(AnalysisState& state, ClassProbabilityMethod method, OutputSink& out);

}  // namespace qdl
