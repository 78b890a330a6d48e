// Whether a kept record is a genotype that some sample can show at all,
// under the data_type in force, the detection rule and the record's MOI.
#pragma once

#include "core/analysis_state.h"
#include "data/data_record.h"

namespace qdl {

// True when some set of clones of the haplotypes in the model shows the
// genotype (i1, i2, i3), codes 0 to 2, after the detection rule: with a
// known MOI (clonality_known 'y') among samples of i4 clones, otherwise
// among samples of 1 to max_clones clones. A genotype no set of clones
// shows has probability 0 under every frequency table, so a record of it
// would make every log-likelihood impossible.
[[nodiscard]] bool genotype_possible(const AnalysisParameters& params, const RecordFields& fields);

}  // namespace qdl
