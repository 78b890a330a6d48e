// QDLlabels.json: the names a lab gave its markers and samples, written
// beside the data file by the import and read back by a run to label its
// results files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/output_sink.h"

namespace qdl {

struct RecordLabels {
  std::string table;                 // the table the data file came from
  std::string coding;                // how its calls were read
  std::vector<std::string> markers;  // names of codons 1, 2, 3 (as many as analysed)
  std::vector<std::string> samples;  // sample ID of data-file record n at n - 1
  std::vector<int> lines;            // its line in the table
  // SHA-256 of the data file labelled, in hexadecimal; "" in side files
  // written before the digest was kept, which are read unchecked.
  std::string datafile_sha256;
};

// The digest kept in the side file: SHA-256 of `text`, 64 hexadecimal
// digits.
std::string datafile_digest(const std::string& text);

// The side file's name.
constexpr const char* kLabelsFile = "QDLlabels.json";

// The JSON text of the side file, ending with a line end.
std::string record_labels_json(const RecordLabels& labels);

// The side file of `directory`: none when it is absent. A side file that
// cannot be read, is not a regular file, does not hold the labels, nests
// deeper than JSON's bound or labels another data file than the
// QDLdatafile.txt of `directory` (its digest differs) is said on `errors`
// and treated as absent, so the results are written unlabelled.
std::optional<RecordLabels> read_record_labels(const std::string& directory, OutputSink& errors);

// A haplotype named by its mutations: the names of the markers at which it
// carries the mutant, e.g. "C59R S108N", or "wildtype" when it carries
// none. `codons` is the number of codons analysed (1 to 3).
std::string marker_label(const RecordLabels& labels, int codons, int i, int j, int k);

// The sample ID of record `record` (from 1), or "" when the side file
// names none.
std::string sample_of(const RecordLabels& labels, int record);

}  // namespace qdl
