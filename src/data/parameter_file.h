// QDLparameters.txt: reading the thirteen run parameters and validating them.
#pragma once

#include <string>

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// What line 1 of QDLparameters.txt holds: the data_type of the three-codon
// analysis, or the word that marks a folder of loci (data_type left 0).
enum class ParameterLine1 { data_type, loci_word };

// Reads QDLparameters.txt in `directory`, echoing each value to the report,
// and returns the parameters as read. A missing line is reported and leaves
// its field zero. Stops the run when the file cannot be opened.
AnalysisParameters read_parameter_file(const std::string& directory, OutputSink& out,
                                       ParameterLine1 line_1 = ParameterLine1::data_type);

// `directory` holds nothing named QDLparameters.txt (not even a broken link):
// there is nothing to analyse there.
bool parameter_file_missing(const std::string& directory);

// Stops the run on contradictory settings and on values the analysis cannot
// work with (tables it would overrun, divisions by zero, searches without
// end). Returns the parameters in force: those `read`, with required_reps 1
// when no check mode is chosen.
[[nodiscard]] AnalysisParameters validate_parameters(const AnalysisParameters& read,
                                                     OutputSink& out);

// The value a parameter line gives, as the reading of the file takes it:
// the text up to the first tab, blank or comma, without the line end.
std::string parameter_token(const std::string& line);

// The lenient conversions of a parameter token: leading white space, an
// optional sign and digits, stopping at the first other character; no digits
// gives 0. Integers beyond the range of int are clamped to it.
int lenient_int(const char* token);
double lenient_double(const char* token);

}  // namespace qdl
