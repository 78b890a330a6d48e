// How a lab writes the call at a codon, and how each way reads into the
// data file's genotype codes (0 wildtype, 1 mixed, 2 mutant, 99 missing).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qdl {

enum class CallCoding {
  automatic,  // found from the calls themselves
  both012,    // 0 wildtype, 1 mutant, 2 both forms
  mixed012,   // 0 wildtype, 1 mixed, 2 mutant: the data file's own
  half,       // 0 wildtype, 0.5 mixed, 1 mutant
  letters,    // W/M/B, wt/mut/mixed and the like
};

// The name a user gives on the command line ("auto", "012-both", ...).
const char* coding_name(CallCoding coding);
std::optional<CallCoding> coding_from_name(const std::string& name);
// Every name coding_from_name accepts, for the usage text.
std::vector<std::string> coding_names();

constexpr int kMissingCall = 99;

// A cell of a table read under a coding: a genotype code, 99 for missing,
// or no code with the reason it cannot be read.
struct CallReading {
  std::optional<int> code;
  std::string problem;
};

// Blank, NA, N, 99 and "-" (blanks around them ignored, letters in any
// case) mark a missing call or a missing MOI.
bool is_missing_text(const std::string& cell);

// Reads one call under a coding other than automatic; with
// `decimal_commas` a number such as "0,5" is read as 0.5. The problem
// quotes the cell as written.
CallReading read_call(const std::string& cell, CallCoding coding, bool decimal_commas = false);

// Evidence for telling the two 0/1/2 codings apart: a sample of one clone
// cannot hold both forms, so among samples with MOI 1 a call of 1 says
// 1 is not "mixed", and a call of 2 says 2 is not "both".
struct CodingEvidence {
  bool letters = false;          // some call is a word of the letters coding
  bool numbers = false;          // some call is 0, 0.5, 1 or 2
  bool half = false;             // some call is 0.5
  bool two = false;              // some call is 2
  bool one = false;              // some call is 1
  int one_in_single = 0;         // calls of 1 in samples with MOI 1
  int two_in_single = 0;         // calls of 2 in samples with MOI 1
  std::string first_half;        // where the first 0.5 is, for messages
  std::string first_letter;      // where the first word is
  std::string first_two;         // where the first 2 is
  int single_clone_samples = 0;  // rows with MOI 1
  std::vector<int> one_lines;    // lines of the rows with MOI 1 holding a call of 1
  std::vector<int> two_lines;    // lines of the rows with MOI 1 holding a call of 2
};

// The fewest rows of MOI 1, and the smallest share of all rows of MOI 1,
// that must show a coding of 0/1/2 before it is taken: one mistyped call
// would otherwise decide how every mixed and mutant call is read.
constexpr int kFewestDecidingRows = 5;
constexpr double kSmallestDecidingShare = 0.1;

// Counts a row (a sample) of the table; called once per row.
void add_sample(bool single_clone, CodingEvidence& evidence);

// Adds one call (a cell of a codon column) of the row on `line` to the
// evidence; `where` says where it stands ("line 4, column S108N") for
// messages.
void add_evidence(const std::string& cell, bool single_clone, int line, const std::string& where,
                  CodingEvidence& evidence);

// The coding the evidence shows, with the reason in a sentence, or no
// coding and the reason the calls leave it open.
struct CodingChoice {
  std::optional<CallCoding> coding;
  std::string reason;
};
CodingChoice detect_coding(const CodingEvidence& evidence);

}  // namespace qdl
