// Slices of a run and `quorandelith merge`, through the built program: the
// slices of an accuracy or convergence check join into exactly the whole
// run with the same seed, and parts that do not belong together are refused
// with a message that says why, before anything is written.
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

// Eight records used by every slice unless a case passes other data.
const char* kFieldData = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n0 2 0 3\n2 2 0 1\n";

// required_reps comes from the argument, so one design can be run whole or cut into slices with
// --replicates.
ParameterLines accuracy_check(int replicates) {
  ParameterLines p;
  p.data_type = "2";
  p.max_clones = "6";
  p.clonality_known = "n";  // the clone distribution is fitted and recorded too
  p.distribution_type = "0";
  p.check_programme_accuracy = "y";
  p.simulation_transmission_intensity = "L";
  p.required_dataset_size = "40";
  p.required_reps = std::to_string(replicates);
  return p;
}

// A design whose every replicate completes, whatever the seed.
ParameterLines accuracy_check_moi_known(int replicates) {
  // Only max_clones and clonality_known change, so everything else matches accuracy_check.
  ParameterLines p = accuracy_check(replicates);
  p.max_clones = "3";
  p.clonality_known = "y";
  return p;
}

ParameterLines convergence_check(int replicates) {
  ParameterLines p;
  p.data_type = "2";
  p.check_hillclimb = "y";
  p.required_reps = std::to_string(replicates);
  return p;
}

// A folder `name` under `base` with the inputs of a run.
test::ProcessResult run_in(const std::string& folder, const std::vector<std::string>& args) {
  // Builds "run <folder> ..." and runs the program with the folder as its working directory.
  std::vector<std::string> all{"run", folder};
  all.insert(all.end(), args.begin(), args.end());
  return test::run_program(folder, all);
}

// Makes the folder, runs it with the given seed and replicate range (e.g. "1-2" or a single "3")
// and returns the path. EXPECT rather than ASSERT means a failed slice is reported, and the merge
// that follows sees whatever it left.
std::string slice(const TempDir& base, const std::string& name, const ParameterLines& p,
                  const std::string& seed, const std::string& range,
                  const char* data = kFieldData) {
  const std::string folder = test::folder_with(base, name, p, data);
  const auto result = run_in(folder, {"--seed", seed, "--replicates", range});
  EXPECT_EQ(result.status, 0) << name << ": " << result.errors;
  return folder;
}

test::ProcessResult merge(const TempDir& base, std::vector<std::string> parts,
                          const std::string& out) {
  // Parts keep the order given, so a test can pass them out of replicate order.
  std::vector<std::string> args{"merge"};
  args.insert(args.end(), parts.begin(), parts.end());
  args.push_back("--out");
  args.push_back(out);
  return test::run_program(base.path(), args);
}

// QDLresults.json without what differs from run to run of the same seed:
// the start time and the seconds each replicate took.
Json comparable_results(const std::string& folder) {
  // Drops the fields that differ between two runs of one seed, so == compares all the rest.
  Json doc = Json::parse(test::read_file(folder + "/QDLresults.json"));
  doc.erase("started");
  for (Json& replicate : doc["replicates"]) replicate.erase("seconds");
  return doc;
}

struct JoinCase {
  // name appears in failure messages; parameters is the design that both the whole run and its
  // slices use.
  const char* name;
  ParameterLines parameters;
};

TEST(Merge, SlicesJoinIntoTheWholeRunWithTheSameSeed) {
  // One codon with the MOI unknown and the dispersal fitted: the run adds a
  // note to its warnings that no report line gives, which the joined run
  // lists once, as the single run does.
  ParameterLines one_codon = convergence_check(5);
  // Starts from a five-replicate convergence check and changes only data_type, clonality_known and
  // distribution_type.
  one_codon.data_type = "1";
  one_codon.clonality_known = "n";
  one_codon.distribution_type = "0";
  const std::vector<JoinCase> cases{{"accuracy", accuracy_check(5)},
                                    {"convergence", convergence_check(5)},
                                    {"one codon, the note", one_codon}};
  for (const JoinCase& c : cases) {
    TempDir base;
    const std::string whole = test::folder_with(base, "whole", c.parameters, kFieldData);
    // The whole run, with no --replicates, holds all five replicates of seed 2718.
    ASSERT_EQ(run_in(whole, {"--seed", "2718"}).status, 0) << c.name;
    // Given out of order, one slice of a single replicate.
    const std::string late = slice(base, "late", c.parameters, "2718", "4-5");
    const std::string early = slice(base, "early", c.parameters, "2718", "1-2");
    const std::string middle = slice(base, "middle", c.parameters, "2718", "3");
    const auto result = merge(base, {late, early, middle}, base.file("joined"));
    ASSERT_EQ(result.status, 0) << c.name << ": " << result.errors;
    const std::string joined = base.file("joined");

    // Start times differ between runs, so both reports are masked first.
    EXPECT_EQ(test::mask_start_time(test::read_file(joined + "/QDLoutput.txt")),
              test::mask_start_time(test::read_file(whole + "/QDLoutput.txt")))
        << c.name;
    EXPECT_EQ(test::read_file(joined + "/QDLestimates.tsv"),
              test::read_file(whole + "/QDLestimates.tsv"))
        << c.name;
    EXPECT_EQ(comparable_results(joined), comparable_results(whole)) << c.name;
    EXPECT_TRUE(std::filesystem::exists(joined + "/QDLresults.svg")) << c.name;
    // The figure of a slice says it is one; the joined figure is the whole run's.
    EXPECT_NE(test::read_file(early + "/QDLresults.svg").find("this slice: replicates 1 to 2"),
              std::string::npos);
    // The slice early was run with 1-2, hence the range its figure names; the joined figure
    // carries no such line.
    EXPECT_EQ(test::read_file(joined + "/QDLresults.svg").find("this slice"), std::string::npos);
    // A slice writes no summary; the joined report has it.
    EXPECT_EQ(test::read_file(early + "/QDLoutput.txt").find("a proportion"), std::string::npos);
    // Checked on the slice's report only; the joined report's equality with the whole run's report
    // covers the other side.
    EXPECT_EQ(test::read_file(early + "/QDLoutput.txt").find("Programe has run"),
              std::string::npos);
  }
}

// The coverage of the joined accuracy check worked out again from the
// per-replicate verdicts: inside count / replicates, per haplotype.
TEST(Merge, JoinedCoverageIsTheShareOfReplicatesInside) {
  TempDir base;
  // Six replicates of seed 99, cut into two halves.
  const ParameterLines p = accuracy_check_moi_known(6);
  const std::string a = slice(base, "a", p, "99", "1-3");
  const std::string b = slice(base, "b", p, "99", "4-6");
  ASSERT_EQ(merge(base, {a, b}, base.file("joined")).status, 0);
  const Json doc = Json::parse(test::read_file(base.file("joined") + "/QDLresults.json"));
  ASSERT_EQ(doc["replicates"].size(), 6u);
  // For each of the first eight haplotypes, the inside verdicts of all six replicates are counted.
  // For example, four inside gives 4 / 6 = 0.666..., which must equal the recorded coverage.
  for (std::size_t h = 0; h < 8; ++h) {
    int inside = 0;
    for (const Json& r : doc["replicates"])
      if (r["haplotypes"][h]["inside_interval"].get<bool>()) ++inside;
    EXPECT_TRUE(test::near(
        inside / 6.0, doc["accuracy_check"]["haplotypes"][h]["coverage"].get<double>(), 0.0, 1e-15))
        << "haplotype " << h;
  }
}

// parts is a std::function, not a plain function pointer, because the lambdas below capture p and
// bigger by reference.
struct RefusalCase {
  const char* name;
  // Makes the parts under `base`.
  std::function<std::vector<std::string>(const TempDir& base)> parts;
  const char* says;
};

TEST(Merge, RefusesPartsThatDoNotBelongTogether) {
  // Four replicates, so slices 1-2 and 3-4 make a whole.
  const ParameterLines p = accuracy_check_moi_known(4);
  // Differs from p only in required_dataset_size, 41 instead of 40.
  ParameterLines bigger = p;
  bigger.required_dataset_size = "41";
  const std::vector<RefusalCase> cases{
      {"another seed",
       [&](const TempDir& b) {
         // Seeds 1 and 2; the message names the second part's seed.
         return std::vector<std::string>{slice(b, "a", p, "1", "1-2"),
                                         slice(b, "b", p, "2", "3-4")};
       },
       "was run with seed 2, but "},
      {"other parameters",
       [&](const TempDir& b) {
         // Same seed and ranges as a join that works; only the dataset size differs.
         return std::vector<std::string>{slice(b, "a", p, "1", "1-2"),
                                         slice(b, "b", bigger, "1", "3-4")};
       },
       "other parameters than"},
      {"replicates missing at the end",
       [&](const TempDir& b) { return std::vector<std::string>{slice(b, "a", p, "1", "1-2")}; },
       "replicates 3 to 4 are in none of the parts"},
      {"replicates missing between",
       [&](const TempDir& b) {
         // Replicates 1 and 4 of four are present, leaving the gap 2 to 3.
         return std::vector<std::string>{slice(b, "a", p, "1", "1"), slice(b, "b", p, "1", "4")};
       },
       "replicates 2 to 3 are in none of the parts"},
      {"replicates twice",
       [&](const TempDir& b) {
         // 1-3 and 3-4 both hold replicate 3.
         return std::vector<std::string>{slice(b, "a", p, "1", "1-3"),
                                         slice(b, "b", p, "1", "3-4")};
       },
       "replicate 3 is in both"},
      {"a part given twice",
       [&](const TempDir& b) {
         // One folder holding all four replicates, given twice.
         const std::string a = slice(b, "a", p, "1", "1-4");
         return std::vector<std::string>{a, a};
       },
       "is given twice"},
      {"a whole run",
       [&](const TempDir& b) {
         // A run with no --replicates is a whole run, which merge refuses as a part.
         const std::string whole = test::folder_with(b, "whole", p, kFieldData);
         EXPECT_EQ(run_in(whole, {"--seed", "1"}).status, 0);
         return std::vector<std::string>{whole};
       },
       "holds a whole run, not a slice"},
      {"field data",
       [&](const TempDir& b) {
         // Default parameters, run with --replicates "1", make a slice of a run that is neither
         // check.
         return std::vector<std::string>{slice(b, "a", ParameterLines(), "1", "1")};
       },
       "only accuracy and convergence checks"},
      {"a slice that stopped",
       [&](const TempDir& b) {
         // 3-9 goes past the four replicates the design asks for, so the run ends with status 1;
         // its folder is given as a part after a valid one.
         const std::string a = test::folder_with(b, "a", p, kFieldData);
         EXPECT_EQ(run_in(a, {"--seed", "1", "--replicates", "3-9"}).status, 1);
         return std::vector<std::string>{slice(b, "b", p, "1", "1-2"), a};
       },
       "holds a run that did not complete"},
      {"other field data",
       [&](const TempDir& b) {
         // Same convergence design for both parts; b's data hold only the first two records.
         const ParameterLines c = convergence_check(2);
         return std::vector<std::string>{slice(b, "a", c, "1", "1"),
                                         slice(b, "b", c, "1", "2", "0 0 0 1\n2 0 0 1\n")};
       },
       "other field data than"},
      {"a report that is not the slice's",
       [&](const TempDir& b) {
         const std::string a = slice(b, "a", p, "1", "1-4");
         const std::string report = test::read_file(a + "/QDLoutput.txt");
         // Half the report is kept while the results stay whole, so the two no longer agree.
         test::write_file(a + "/QDLoutput.txt", report.substr(0, report.size() / 2));
         return std::vector<std::string>{a};
       },
       "is not the report of the slice"},
      {"no results",
       [&](const TempDir& b) {
         // An empty folder holds no results to read.
         std::filesystem::create_directory(b.file("empty"));
         return std::vector<std::string>{b.file("empty")};
       },
       "cannot read "},
      {"results that are not a slice's",
       [&](const TempDir& b) {
         const std::string a = slice(b, "a", p, "1", "1-4");
         // Results reduced to a single program field.
         test::write_file(a + "/QDLresults.json", "{\"program\": \"Quorandelith\"}");
         return std::vector<std::string>{a};
       },
       "is not the results of a slice"},
      // Fields read only once every part was read: missing, they once
      // ended the merge with an uncaught exception.
      {"results without their start time",
       [&](const TempDir& b) {
         const std::string a = slice(b, "a", p, "1", "1-4");
         // A valid slice's results with one field removed; the merge must refuse rather than fail
         // while reading.
         Json doc = Json::parse(test::read_file(a + "/QDLresults.json"));
         doc.erase("started");
         test::write_file(a + "/QDLresults.json", doc.dump());
         return std::vector<std::string>{a};
       },
       "is not the results of a slice"},
      {"results without their data",
       [&](const TempDir& b) {
         const std::string a = slice(b, "a", p, "1", "1-4");
         Json doc = Json::parse(test::read_file(a + "/QDLresults.json"));
         doc.erase("data");
         test::write_file(a + "/QDLresults.json", doc.dump());
         return std::vector<std::string>{a};
       },
       "is not the results of a slice"},
      {"warnings that are not groups",
       [&](const TempDir& b) {
         const std::string a = slice(b, "a", p, "1", "1-4");
         Json doc = Json::parse(test::read_file(a + "/QDLresults.json"));
         // A warning carrying only text and count, without the other fields of a warning group
         // that the next case lists.
         doc["warnings"] = Json::array({Json{{"text", "WARNING record 3"}, {"count", 1}}});
         test::write_file(a + "/QDLresults.json", doc.dump());
         return std::vector<std::string>{a};
       },
       "is not the results of a slice"},
      {"a warning whose pattern is not its text's",
       [&](const TempDir& b) {
         const std::string a = slice(b, "a", p, "1", "1-4");
         Json doc = Json::parse(test::read_file(a + "/QDLresults.json"));
         // Carries every field of a group, but with the pattern set to the text itself, so only
         // how the two relate is left to be rejected.
         doc["warnings"] = Json::array({Json{{"kind", "record"},
                                             {"pattern", "WARNING record 3"},
                                             {"text", "WARNING record 3"},
                                             {"count", 1},
                                             {"first_replicate", 1},
                                             {"before_replicates", 0},
                                             {"values", Json::array()}}});
         test::write_file(a + "/QDLresults.json", doc.dump());
         return std::vector<std::string>{a};
       },
       "is not the results of a slice"},
  };
  for (const RefusalCase& c : cases) {
    TempDir base;
    // Each case builds its parts in a fresh directory, so nothing of one case reaches another.
    const auto parts = c.parts(base);
    const auto result = merge(base, parts, base.file("joined"));
    EXPECT_EQ(result.status, 1) << c.name;
    // rfind from position 0 matches only at the start, so the message must begin with the
    // command's name.
    EXPECT_EQ(result.errors.rfind("quorandelith merge: ", 0), 0u)
        << c.name << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.says), std::string::npos) << c.name << ": " << result.errors;
    // No joined folder at all shows that the refusal came before anything was written.
    EXPECT_FALSE(std::filesystem::exists(base.file("joined"))) << c.name;
  }
}

// The joined files would replace a slice's own report and results.
TEST(Merge, RefusesAReportAndResultsThatDisagreeNamingTheReplicate) {
  struct Case {
    const char* name;
    // Changes the slice in slice_folder after it ran; base lets a case make another slice beside
    // it.
    void (*spoil)(const TempDir& base, const std::string& slice_folder);
    const char* said;
  };
  const std::vector<Case> cases{
      {"an estimate moved outside its limits",
       [](const TempDir&, const std::string& folder) {
         Json doc = Json::parse(test::read_file(folder + "/QDLresults.json"));
         Json& first = doc["replicates"][0]["haplotypes"][0];
         // Moves the upper limit to 0.01 below the estimate, so the first haplotype of replicate 1
         // falls outside its own limits.
         first["upper"] = first["estimate"].get<double>() - 0.01;
         test::write_file(folder + "/QDLresults.json", doc.dump(2));
       },
       "replicate 1 of the slice gives freq[0][0][0] an estimate outside its own limits"},
      {"the report of another seed",
       [](const TempDir& base, const std::string& folder) {
         // A one-replicate slice of seed 100 whose report replaces a's. a's results still hold
         // seed 99's values, so the report and results disagree on the maximum log likelihood.
         const std::string other = slice(base, "other", accuracy_check_moi_known(2), "100", "1");
         test::write_file(folder + "/QDLoutput.txt", test::read_file(other + "/QDLoutput.txt"));
       },
       "replicate 1 of the slice has the maximum log likelihood"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const ParameterLines p = accuracy_check_moi_known(2);
    // Two one-replicate slices of seed 99 that would join if a were left as it ran.
    const std::string a = slice(base, "a", p, "99", "1");
    const std::string b = slice(base, "b", p, "99", "2");
    c.spoil(base, a);
    const auto result = merge(base, {a, b}, base.file("joined"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << result.errors;
    EXPECT_FALSE(std::filesystem::exists(base.file("joined")));
  }
}

TEST(Merge, RefusesToWriteOverASlice) {
  TempDir base;
  const ParameterLines p = accuracy_check_moi_known(2);
  const std::string a = slice(base, "a", p, "1", "1-2");
  const std::string report = test::read_file(a + "/QDLoutput.txt");
  // --out names the slice's own folder.
  const auto result = merge(base, {a}, a);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("would overwrite the slice in"), std::string::npos) << result.errors;
  // The slice's report is unchanged by the refused merge.
  EXPECT_EQ(test::read_file(a + "/QDLoutput.txt"), report);
}

TEST(Merge, UnusableArgumentsAreUsageErrors) {
  TempDir base;
  const std::string a = test::folder_with(base, "a", accuracy_check(2), kFieldData);
  // Each must give status 2. The cases are: no parts, no --out, --out without parts, a folder that
  // does not exist, --replicates without --seed, a range starting at 0, a reversed range, and
  // ranges that read as neither first-last nor one number.
  const std::vector<std::vector<std::string>> refused{
      {"merge"},
      {"merge", a},
      {"merge", "--out", base.file("joined")},
      {"merge", base.file("no-such-folder"), "--out", base.file("joined")},
      {"run", a, "--replicates", "1-2"},
      {"run", a, "--seed", "1", "--replicates", "0-2"},
      {"run", a, "--seed", "1", "--replicates", "2-1"},
      {"run", a, "--seed", "1", "--replicates", "1-"},
      {"run", a, "--seed", "1", "--replicates", "a-b"},
      {"run", a, "--seed", "1", "--replicates", "1-2-3"},
      {"run", a, "--seed", "1", "--replicates", "-2"},
  };
  for (const auto& args : refused) {
    const auto result = test::run_program(base.path(), args);
    EXPECT_EQ(result.status, 2) << args.back() << ": " << result.errors;
    EXPECT_NE(result.errors.find("quorandelith --help"), std::string::npos) << result.errors;
  }
  // None of the refused run commands left a report.
  EXPECT_FALSE(std::filesystem::exists(a + "/QDLoutput.txt"));
  EXPECT_FALSE(std::filesystem::exists(base.file("joined")));
}

// Each replicate's evaluations add up to the run's, and its seconds to no
// more than the run took.
TEST(Merge, EachReplicateGivesItsTimeAndEvaluations) {
  TempDir base;
  const std::string a = test::folder_with(base, "a", accuracy_check_moi_known(4), kFieldData);
  // Timed around the whole program, so wall also covers its start and its writing, and the sum of
  // replicate seconds must fit within it.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_in(a, {"--seed", "5"}).status, 0);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const Json doc = Json::parse(test::read_file(a + "/QDLresults.json"));
  long long evaluations = 0;
  double seconds = 0.0;
  for (const Json& r : doc["replicates"]) {
    EXPECT_GT(r["likelihood_evaluations"].get<long long>(), 0);
    EXPECT_GE(r["seconds"].get<double>(), 0.0);
    evaluations += r["likelihood_evaluations"].get<long long>();
    seconds += r["seconds"].get<double>();
  }
  // The per-replicate counts add up exactly to the run's total.
  EXPECT_EQ(evaluations, doc["likelihood_evaluations"].get<long long>());
  EXPECT_LE(seconds, wall);
  // A run without --replicates records no slice.
  EXPECT_TRUE(doc["slice"].is_null());
}

}  // namespace
}  // namespace qdl
