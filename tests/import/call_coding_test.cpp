// Each coding read into genotype codes, and the coding found from the calls
// of a table, or refused with a reason when the calls leave it open.
#include "import/call_coding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qdl {
namespace {

// One cell read under one coding; an empty code means the coding has no such call, and read_call
// must then give a problem instead of a code.
struct CallCase {
  const char* cell;
  CallCoding coding;
  std::optional<int> code;  // none: refused
};

// The same cell can mean opposite forms: under 012-both a 1 is the mutant code 2 and a 2 the mixed
// code 1, while 012-mixed reads the digits as they stand.
TEST(CallCoding, EachCodingReadsItsCallsIntoTheDataFileCodes) {
  // The data file's codes: 0 wildtype, 1 mixed, 2 mutant, 99 missing.
  const std::vector<CallCase> cases{
      {"0", CallCoding::both012, 0},
      {"1", CallCoding::both012, 2},
      {"2", CallCoding::both012, 1},
      {"0", CallCoding::mixed012, 0},
      {"1", CallCoding::mixed012, 1},
      {"2", CallCoding::mixed012, 2},
      {"0", CallCoding::half, 0},
      {"0.5", CallCoding::half, 1},
      {".5", CallCoding::half, 1},
      {"1", CallCoding::half, 2},
      {"1.0", CallCoding::half, 2},
      {" 0 ", CallCoding::half, 0},
      {"W", CallCoding::letters, 0},
      {"wt", CallCoding::letters, 0},
      {"Wildtype", CallCoding::letters, 0},
      {"M", CallCoding::letters, 2},
      {"mut", CallCoding::letters, 2},
      {"B", CallCoding::letters, 1},
      {"mixed", CallCoding::letters, 1},
      {"wt/mut", CallCoding::letters, 1},
      // Missing in every coding.
      {"", CallCoding::both012, 99},
      {"NA", CallCoding::mixed012, 99},
      {"na", CallCoding::half, 99},
      {"N", CallCoding::letters, 99},
      {"99", CallCoding::both012, 99},
      {"-", CallCoding::half, 99},
      // Calls a coding does not have.
      {"0.5", CallCoding::both012, std::nullopt},
      {"2", CallCoding::half, std::nullopt},
      {"3", CallCoding::mixed012, std::nullopt},
      {"W", CallCoding::mixed012, std::nullopt},
      {"1", CallCoding::letters, std::nullopt},
      {"X", CallCoding::letters, std::nullopt},
      {"1.5", CallCoding::half, std::nullopt},
      {"0 1", CallCoding::mixed012, std::nullopt},
  };
  for (const CallCase& c : cases) {
    // Each cell is read alone through read_call, so no case depends on the order of the others.
    const CallReading reading = read_call(c.cell, c.coding);
    EXPECT_EQ(reading.code, c.code) << "'" << c.cell << "' as " << coding_name(c.coding);
    // A refused call's problem must name the coding it was read under, so '0.5' under 012-both
    // names 012-both.
    if (!c.code) {
      EXPECT_NE(reading.problem.find(coding_name(c.coding)), std::string::npos) << reading.problem;
    }
  }
}

TEST(CallCoding, NamesGoBothWays) {
  // Every name that coding_names lists must lead back to itself through coding_from_name, so the
  // two lists stay in step.
  for (const std::string& name : coding_names()) {
    const auto coding = coding_from_name(name);
    ASSERT_TRUE(coding.has_value()) << name;
    EXPECT_EQ(coding_name(*coding), name);
  }
  // A name outside the list, even one that reads like a coding, finds no coding rather than a near
  // one.
  EXPECT_FALSE(coding_from_name("0-1-2").has_value());
}

// Whether the call's sample holds a single clone matters, since one clone cannot carry a mixed
// call, so a 1 or 2 seen there cannot be the mixed code.
struct Call {
  const char* cell;
  bool single_clone;  // in a sample of MOI 1
};

struct DetectionCase {
  const char* what;
  std::vector<Call> calls;
  std::optional<CallCoding> coding;  // none: ambiguous
  // A piece that the choice's reason must contain, checked with find, not the whole reason.
  const char* reason_holds;
};

// `calls` with `count` rows of `cell` in samples of MOI 1 added.
std::vector<Call> with_single(std::vector<Call> calls, const char* cell, int count) {
  // The added rows come after the given ones, so detect gives them the next line numbers.
  for (int n = 0; n < count; ++n) calls.push_back(Call{cell, true});
  return calls;
}

// The evidence of one call per row, the rows on lines 2, 3, ...
CodingChoice detect(const std::vector<Call>& calls) {
  // All calls go into one evidence before a single detect_coding; add_sample counts each sample,
  // single clone or not, so the shares of MOI 1 samples the reasons quote are over every row.
  CodingEvidence evidence;
  int line = 2;
  for (const Call& call : calls) {
    add_sample(call.single_clone, evidence);
    add_evidence(call.cell, call.single_clone, line, "line " + std::to_string(line), evidence);
    ++line;
  }
  return detect_coding(evidence);
}

// A 0.5 alone fixes 0-0.5-1, a 1 or 2 in single clones marks the other digit as the mixed one,
// words fix letters, and only 0 or missing calls fit every 012 coding alike, where 012-mixed is
// taken; the last case shows that X and a 7 are ignored rather than refused.
TEST(CallCoding, AutomaticDetectionTakesOnlyWhatTheCallsShow) {
  const std::vector<DetectionCase> cases{
      {"0.5 is only in 0-0.5-1",
       {{"0", false}, {"0.5", false}, {"1", true}},
       CallCoding::half,
       "0.5"},
      {"1 in one clone cannot be mixed", with_single({{"0", false}, {"2", false}}, "1", 5),
       CallCoding::both012, "5 call(s) of 1"},
      {"2 in one clone cannot be both", with_single({{"0", false}, {"1", false}}, "2", 5),
       CallCoding::mixed012, "5 call(s) of 2"},
      {"0, 1 and 2 without single clones",
       {{"0", false}, {"1", false}, {"2", false}},
       std::nullopt,
       "0, 1 and 2"},
      {"single clones point both ways",
       {{"1", true}, {"2", true}, {"0", false}},
       std::nullopt,
       "different codings"},
      {"0 and 1 only", {{"0", false}, {"1", false}}, std::nullopt, "0 and 1 only"},
      {"0 and 1 with 1 in one clone", with_single({{"0", false}}, "1", 5), CallCoding::both012,
       "1 is the mutant"},
      {"words", {{"W", false}, {"m", false}, {"Both", false}}, CallCoding::letters, "words"},
      {"words and numbers", {{"W", false}, {"1", false}}, std::nullopt, "both words"},
      {"0.5 and 2", {{"0.5", false}, {"2", false}}, std::nullopt, "no coding"},
      {"only wildtype and missing", {{"0", false}, {"NA", false}}, CallCoding::mixed012, "alike"},
      {"nothing called", {{"", false}, {"-", false}}, CallCoding::mixed012, "alike"},
      {"unreadable calls are no evidence",
       {{"X", false}, {"0.5", false}, {"7", true}},
       CallCoding::half,
       "0.5"},
  };
  for (const DetectionCase& c : cases) {
    const CodingChoice choice = detect(c.calls);
    EXPECT_EQ(choice.coding, c.coding) << c.what << ": " << choice.reason;
    // The reason is matched as a substring, so its wording may grow without breaking these cases.
    EXPECT_NE(choice.reason.find(c.reason_holds), std::string::npos)
        << c.what << ": " << choice.reason;
  }
}

TEST(CallCoding, A012CodingIsTakenOnlyOnEnoughRowsOfOneClone) {
  // 012-mixed calls in 100 samples of MOI 1, all wildtype, and mixed and
  // mutant calls in samples of several clones.
  std::vector<Call> table(100, Call{"0", true});
  for (int n = 0; n < 20; ++n) {
    table.push_back(Call{"1", false});
    table.push_back(Call{"2", false});
  }
  struct Case {
    const char* what;
    std::vector<Call> calls;
    std::optional<CallCoding> coding;
    const char* reason_holds;
  };
  // Both the count and the share count: 5 single-clone calls of 1 among 105 (about 4.8%) are not
  // taken, 12 calls of 2 among 112 (about 10.7%) are, and 5 of 5 are; a single contrary call of 2
  // beside twenty of 1 leaves the coding open.
  const std::vector<Case> cases{
      // One mistyped call among the 100 single clones (line 142).
      {"one call of 1 in one clone", with_single(table, "1", 1), std::nullopt,
       "only 1 of the 101 samples of MOI 1 (line 142) hold a call of 1"},
      {"four calls of 1", with_single(table, "1", 4), std::nullopt,
       "only 4 of the 104 samples of MOI 1 (lines 142, 143, 144 and 145)"},
      // Five rows, but under 10% of the single clones.
      {"five calls of 1 among 105 single clones", with_single(table, "1", 5), std::nullopt,
       "only 5 of the 105 samples"},
      {"twelve calls of 2 among 112 single clones", with_single(table, "2", 12),
       CallCoding::mixed012, "12 call(s) of 2"},
      {"five calls of 1 among 5 single clones", with_single({{"2", false}}, "1", 5),
       CallCoding::both012, "5 call(s) of 1"},
      {"one call of 2 contradicts twenty of 1",
       with_single(with_single({{"0", false}}, "1", 20), "2", 1), std::nullopt,
       "point to different codings"},
  };
  for (const Case& c : cases) {
    // Each case builds its own evidence through detect, so no count carries over between cases.
    const CodingChoice choice = detect(c.calls);
    EXPECT_EQ(choice.coding, c.coding) << c.what << ": " << choice.reason;
    EXPECT_NE(choice.reason.find(c.reason_holds), std::string::npos)
        << c.what << ": " << choice.reason;
  }
}

}  // namespace
}  // namespace qdl
