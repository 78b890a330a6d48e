// The two self-checks of the analysis of loci: the convergence check (the
// maximum searched again and again from random starts on the folder's
// data) and the accuracy check (data sets simulated from a known truth,
// each analysed as a field run, and how often the limits hold the truth).
#pragma once

#include <string>

#include "analysis/loci_analysis.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "results/loci_run_results.h"

namespace qdl {

// required_reps maxima of the data of `field`, each from a random start
// over the supported haplotypes drawn from `random`, without limits; each
// is recorded as a replicate, and the spread of the maxima and of every
// estimate is reported at the end and kept in results.convergence.
void run_loci_convergence_check(const LociReplicateRequest& field, RandomSource& random,
                                LociRunResults& results, OutputSink& out);

// required_reps data sets of required_dataset_size samples, simulated from
// `directory`'s QDLtruth.tsv when it holds one and otherwise from the
// maximum on the data of `field`, each analysed with its limits; the MOI
// of a simulated sample is measured as clonality_known says. Each data set
// is recorded as a simulated replicate with its truth, and the coverage,
// per haplotype and pooled, is reported at the end and kept in
// results.accuracy.
void run_loci_accuracy_check(const LociReplicateRequest& field, const std::string& directory,
                             RandomSource& random, LociRunResults& results, OutputSink& out);

}  // namespace qdl
