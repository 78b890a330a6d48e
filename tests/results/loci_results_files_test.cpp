// The results files of an analysis over L loci, written from a hand-built
// LociRunResults: the JSON read back number for number, the tables' headers
// and rows worked by hand, the figure well formed, failures said, and what
// an earlier run left cleared.
#include "results/loci_results_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/loci_haplotype_label.h"
#include "io/marker_name.h"
#include "results/loci_results_json.h"
#include "results/loci_results_svg.h"
#include "results/loci_results_tsv.h"
#include "results/svg_canvas.h"
#include "support/document_checks.h"
#include "support/test_support.h"
#include "svg_layout_checks.h"

namespace qdl {
namespace {

using Json = nlohmann::ordered_json;
using test::TempDir;

// Pairs the column name with its parsed marker. The optional from marker_name is dereferenced as
// is, so each name passed here must be one it parses, such as "dhfr:N51I".
LocusColumn locus(const std::string& name) {
  return LocusColumn{name, *marker_name(name)};
}

// Marks the interval searched and turns each absent limit into value 0 with found false. The
// writers show such a limit as null in the JSON and NA in the tables; interval(0.2, 0.15,
// std::nullopt) gives an upper limit of {0.0, false}.
LociInterval interval(double estimate, std::optional<double> lower, std::optional<double> upper) {
  LociInterval i;
  i.searched = true;
  i.estimate = estimate;
  i.lower = LociLimit{lower.value_or(0.0), lower.has_value()};
  i.upper = LociLimit{upper.value_or(0.0), upper.has_value()};
  return i;
}

// Value-initialises every field first, so any field the writers read but this does not set is
// zero. A clonality_known of 'y' is what later tests use to make no clone distribution appear, and
// distribution_type 0, 1 and 2 are the three clone cases tried below.
AnalysisParameters loci_parameters(char clonality_known, int distribution_type) {
  AnalysisParameters p{};
  p.data_type = 3;
  p.ML_precision = 6;
  p.CI_precision = 4;
  p.max_clones = 4;
  p.lose_minority_clones = 'n';
  p.detection_limit = 0.1;
  p.clonality_known = clonality_known;
  p.distribution_type = distribution_type;
  p.check_hillclimb = 'n';
  p.check_programme_accuracy = 'n';
  p.simulation_transmission_intensity = 'H';
  p.required_dataset_size = 100;
  p.required_reps = 1;
  return p;
}

// Haplotype frequencies of three loci, by index (locus 1 the highest bit):
// 001 unsupported and 0, the rest with digits that need all 17 to read back.
std::vector<double> three_locus_frequencies() {
  // p[7] starts at 0, so subtracting it in the loop is harmless, and then takes what the other
  // seven leave. That is 1 - 0.9758333..., about 0.0241667, inside the 0.01 to 0.04 limits given
  // to 111 below.
  std::vector<double> p = {0.25, 0.0, 0.1, 1.0 / 3.0, 0.03, 0.0625, 0.2, 0.0};
  double rest = 1.0;
  for (const double v : p) rest -= v;
  p[7] = rest;
  return p;
}

// Three loci, MOI unknown, a negative binomial: one replicate with an
// unsupported haplotype (001), an upper limit not found (110), a lower limit
// at 0 (010), two combinations and one of only the unsupported haplotype.
LociRunResults three_locus_run() {
  LociRunResults run;
  run.seed = 4242;
  run.started = "Sun Dec 13 08:00:00 2026";
  run.parameters_read = loci_parameters('n', 0);
  run.parameters_in_force = run.parameters_read;
  run.loci = {locus("dhfr:N51I"), locus("dhfr:S108N"), locus("dhps:K540E")};
  run.records = {{2, "s1", RecordFate::kept},
                 {3, "s2", RecordFate::kept},
                 {4, "", RecordFate::invalid_code},
                 {5, "s4", RecordFate::mixed_with_one_clone},
                 {6, "s5", RecordFate::kept}};
  // In a pattern '*' matches either digit, so "11*" covers 110 and 111 and its frequency is p[6] +
  // p[7].
  run.combinations = {{"dhfr_double", "11*"}, {"wildtype", "000"}, {"odd_one", "001"}};
  run.warnings = {"a warning, as the report gives it"};

  LociReplicateResult r;
  r.number = 1;
  r.samples = 3;
  r.estimate.fit.point.p = three_locus_frequencies();
  r.estimate.fit.point.theta = CloneParameters{1.7, 0.8};
  // This value and em_log_likelihood differ only in their last digits, so the exact comparisons
  // pass only if every digit survives the round trip.
  r.estimate.fit.log_likelihood = -140.12345678901234;
  r.estimate.fit.e_steps = 87;
  r.estimate.fit.converged = true;
  r.estimate.certificate.gap = 3.0e-9;
  r.estimate.certificate.em_log_likelihood = -140.12345678901299;
  r.estimate.certificate.zeroed = {1};
  r.estimate.certificate.clone_slope = 1.0e-8;
  r.estimate.start_log_likelihoods = {-140.12345678901234, -140.12345679};
  r.estimate.starts_agree = true;
  // A ratio with no short decimal form, so max_log_likelihood is checked as the exact double sum
  // of this and the log likelihood.
  r.ln_multinomial_coeff = 12.5 / 7.0;
  // Supported and certificate.zeroed agree on haplotype 1. Each support pair is consistent then
  // unambiguous samples, and three pairs (000, 011, 110) have a nonzero second member: the
  // seen_unambiguously count of 3 expected below.
  r.supported = {1, 0, 1, 1, 1, 1, 1, 1};
  r.support = {{3, 1}, {0, 0}, {2, 0}, {2, 1}, {1, 0}, {2, 0}, {3, 2}, {1, 0}};
  // Borrowed by reference so each interval's estimate is the very double the fit holds.
  const std::vector<double>& p = r.estimate.fit.point.p;
  // Indexed like p: the default LociInterval for the unsupported 001, an upper limit left unfound
  // for 110, and a lower limit found at 0 for 010.
  r.limits.haplotypes = {interval(p[0], 0.2, 0.31),          LociInterval{},
                         interval(p[2], 0.0, 0.17),          interval(p[3], 0.29, 0.38),
                         interval(p[4], 0.01, 0.05),         interval(p[5], 0.04, 0.09),
                         interval(p[6], 0.15, std::nullopt), interval(p[7], 0.01, 0.04)};
  // Mutation l sums the haplotypes whose digit l is 1: locus 1, the highest bit, takes indices 4
  // to 7, locus 2 takes 2, 3, 6 and 7, and locus 3 the odd indices.
  r.limits.mutations = {interval(p[4] + p[5] + p[6] + p[7], 0.3, 0.41),
                        interval(p[2] + p[3] + p[6] + p[7], 0.55, 0.7),
                        interval(p[1] + p[3] + p[5] + p[7], 0.36, 0.47)};
  // One interval per combination, in order: 11* is p[6] + p[7], wildtype is 000 alone, and
  // odd_one, only the unsupported 001, gets no limits.
  r.limits.combinations = {interval(p[6] + p[7], 0.19, 0.3), interval(p[0], 0.2, 0.31),
                           LociInterval{}};
  r.limits.clone_mean = interval(1.7, 1.2, 2.6);
  // An upper limit at kDispersalCap, which the diagnostics test expects listed as at its bound
  // with value 20.0.
  r.limits.clone_dispersal = interval(0.8, 0.3, kDispersalCap);
  r.conditional_mean = interval(1.9, 1.6, 2.4);
  // Each triple is read as definite, possible and tested carriers per combination, as the JSON
  // test for combination 0 shows with 1, 2 and 3.
  r.carriers = {{1, 2, 3}, {1, 1, 3}, {0, 0, 3}};
  r.smallest_information_eigenvalue = 0.0123;
  // Indices, which the diagnostics write as the digits "110" and "111".
  r.weakest_haplotypes = {6, 7};
  r.seconds = 0.5;
  run.replicates.push_back(r);
  return run;
}

// ordered_json keeps keys in insertion order, so this returns them as the writer put them, and a
// key list comparison checks that order too.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The truncated distribution of clones worked by hand: the untruncated
// probabilities from their closed forms, conditioned on at least one clone,
// the last class taking the rest.
std::vector<double> clones_by_hand(bool poisson, double mean, double dispersal, int max_clones) {
  // Gives the untruncated probability of n clones, worked in logs so factorials and gamma values
  // never overflow. Poisson is e^-m m^n / n!; the negative binomial is Γ(n+k)/(Γ(k) n!)
  // (k/(k+m))^k (m/(k+m))^n, with k the dispersal.
  const auto probability = [&](int n) {
    if (poisson) return std::exp(-mean + n * std::log(mean) - std::lgamma(n + 1.0));
    return std::exp(std::lgamma(n + dispersal) - std::lgamma(dispersal) - std::lgamma(n + 1.0) +
                    dispersal * std::log(dispersal / (dispersal + mean)) +
                    n * std::log(mean / (dispersal + mean)));
  };
  // Index 0 stays 0 because the truncation excludes no clones. Classes 1 to max_clones-1 are
  // divided by 1 - P(0), and the last takes the whole tail. For a Poisson of mean 0.9, P(0) is
  // about 0.4066 and q[1] about 0.366 / 0.593 = 0.617.
  std::vector<double> q(static_cast<std::size_t>(max_clones) + 1, 0.0);
  double rest = 1.0;
  for (int n = 1; n < max_clones; ++n) {
    q[static_cast<std::size_t>(n)] = probability(n) / (1.0 - probability(0));
    rest -= q[static_cast<std::size_t>(n)];
  }
  q[static_cast<std::size_t>(max_clones)] = rest;
  return q;
}

// Digits put locus 1 leftmost. The label groups the loci by gene in order of first appearance,
// listing codons and then the wildtype letter for a 0 or the mutant letter for a 1. With 00110,
// only 108 and 437 are mutant, giving N and G.
TEST(LociResultsLabels, DigitsAndVariantStringsFollowTheLoci) {
  struct Case {
    std::vector<std::string> loci;
    int haplotype;
    const char* digits;
    const char* label;
  };
  const Case cases[] = {
      {{"dhfr:N51I", "dhfr:C59R", "dhfr:S108N", "dhps:A437G", "dhps:K540E"},
       0b11111,
       "11111",
       "dhfr:51_59_108:I_R_N;dhps:437_540:G_E"},
      {{"dhfr:N51I", "dhfr:C59R", "dhfr:S108N", "dhps:A437G", "dhps:K540E"},
       0b00110,
       "00110",
       "dhfr:51_59_108:N_C_N;dhps:437_540:G_K"},
      // A gene named again after another keeps one block, in locus order.
      {{"dhfr:S108N", "crt:K76T", "dhfr:N51I"}, 0b011, "011", "dhfr:108_51:S_I;crt:76:T"},
      {{"crt:K76T"}, 0, "0", "crt:76:K"},
  };
  // Each case builds its own loci, so the gene order in a case's label comes from that case alone.
  for (const Case& c : cases) {
    std::vector<LocusColumn> loci;
    for (const std::string& name : c.loci) loci.push_back(locus(name));
    EXPECT_EQ(loci_haplotype_digits(static_cast<int>(loci.size()), c.haplotype), c.digits);
    EXPECT_EQ(loci_haplotype_label(loci, c.haplotype), c.label);
  }
}

TEST(LociResultsJson, HoldsTheEnvelopeTheLociAndTheRecords) {
  // The parse throws if the writer's text is not valid JSON, which fails the test before any key
  // is checked.
  const Json doc = Json::parse(loci_results_json(three_locus_run()));
  // Sixteen top-level keys in exactly this order, since keys_of keeps document order.
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{
                              "program", "version", "schema", "started", "seed", "completed",
                              "stop", "parameters", "mode", "replicates_requested", "loci", "data",
                              "replicates", "convergence_check", "accuracy_check", "warnings"}));
  // A field run holds neither self-check.
  EXPECT_TRUE(doc["convergence_check"].is_null());
  EXPECT_TRUE(doc["accuracy_check"].is_null());
  // Schema is the number 2, the same value the stale marker writes.
  EXPECT_EQ(doc["schema"], 2);
  EXPECT_EQ(doc["completed"], true);
  EXPECT_TRUE(doc["stop"].is_null());
  EXPECT_EQ(doc["seed"], 4242);
  EXPECT_EQ(doc["mode"], "field");
  EXPECT_EQ(doc["parameters"]["clonality_known"], "n");
  EXPECT_EQ(doc["parameters"]["max_clones"], 4);
  // A locus object splits the name into gene, codon and the two letters, as marker_name parses
  // them.
  EXPECT_EQ(doc["loci"][1], Json::parse(R"({"name": "dhfr:S108N", "gene": "dhfr", "codon": 108,
                                           "wildtype": "S", "mutant": "N"})"));
  const Json& data = doc["data"];
  // records_read counts every record and records_kept the three kept; each reason under
  // records_ignored is listed even when its count is 0.
  EXPECT_EQ(data["records_read"], 5);
  EXPECT_EQ(data["records_kept"], 3);
  EXPECT_EQ(data["records_ignored"]["invalid_code"], 1);
  EXPECT_EQ(data["records_ignored"]["mixed_with_one_clone"], 1);
  EXPECT_EQ(data["records_ignored"]["malformed"], 0);
  EXPECT_EQ(data["ignored_records"],
            Json::parse(R"([{"line": 4, "sample": null, "reason": "invalid_code"},
                            {"line": 5, "sample": "s4", "reason": "mixed_with_one_clone"}])"));
  EXPECT_EQ(doc["warnings"], Json::parse(R"([{"text": "a warning, as the report gives it"}])"));
}

// Every number is compared bit for bit (tolerance 0): the document writes
// each double so that it reads back as the same double.
TEST(LociResultsJson, EveryHaplotypeReadsBackBitForBitWithItsLimitsOrNull) {
  const LociRunResults run = three_locus_run();
  const LociReplicateResult& r = run.replicates[0];
  const Json doc = Json::parse(loci_results_json(run));
  // Only one replicate, number 1, is built, so index 0 is it.
  const Json& replicate = doc["replicates"][0];
  EXPECT_EQ(keys_of(replicate),
            (std::vector<std::string>{
                "replicate", "simulated", "true_clone_parameters", "samples", "max_log_likelihood",
                "ln_multinomial_coefficient", "max_log_likelihood_excluding_coefficient",
                "haplotype_counts", "haplotypes", "mutations", "combinations", "clone_distribution",
                "maximum_certificate", "diagnostics", "e_steps", "seconds"}));
  // The likelihood without the coefficient is the fit's own. With the coefficient it is the sum of
  // the two, compared exactly.
  EXPECT_EQ(replicate["max_log_likelihood_excluding_coefficient"].get<double>(),
            r.estimate.fit.log_likelihood);
  EXPECT_EQ(replicate["max_log_likelihood"].get<double>(),
            r.estimate.fit.log_likelihood + r.ln_multinomial_coeff);
  EXPECT_EQ(replicate["ln_multinomial_coefficient"].get<double>(), r.ln_multinomial_coeff);
  // Three loci give eight haplotypes, seven of them supported; three have at least one unambiguous
  // sample in their support pairs.
  EXPECT_EQ(replicate["haplotype_counts"],
            Json::parse(R"({"haplotypes": 8, "supported": 7, "unsupported": 1,
                            "seen_unambiguously": 3})"));

  const Json& haplotypes = replicate["haplotypes"];
  ASSERT_EQ(haplotypes.size(), 8u);
  const char* digits[] = {"000", "001", "010", "011", "100", "101", "110", "111"};
  for (std::size_t h = 0; h < 8; ++h) {
    // Tags any failure in this pass with the haplotype's digits.
    SCOPED_TRACE(digits[h]);
    const Json& line = haplotypes[h];
    EXPECT_EQ(keys_of(line),
              (std::vector<std::string>{"haplotype", "label", "supported", "estimate", "lower",
                                        "upper", "true_frequency", "inside_interval"}));
    EXPECT_EQ(line["haplotype"], digits[h]);
    EXPECT_EQ(line["estimate"].get<double>(), r.estimate.fit.point.p[h]);
    EXPECT_EQ(line["supported"], r.supported[h] != 0);
    // A field run knows no true frequencies, so each one stays null.
    EXPECT_TRUE(line["true_frequency"].is_null());
    const LociInterval& limits = r.limits.haplotypes[h];
    // A limit is a number only when it was searched and found. The default interval of 001 and the
    // upper limit of 110 therefore fall to null.
    if (limits.searched && limits.lower.found) {
      EXPECT_EQ(line["lower"].get<double>(), limits.lower.value);
    } else {
      EXPECT_TRUE(line["lower"].is_null());
    }
    if (limits.searched && limits.upper.found) {
      EXPECT_EQ(line["upper"].get<double>(), limits.upper.value);
    } else {
      EXPECT_TRUE(line["upper"].is_null());
    }
  }
  // 011 leaves N51I wildtype (N) and makes S108N and K540E mutant (N and E).
  EXPECT_EQ(haplotypes[3]["label"], "dhfr:51_108:N_N;dhps:540:E");
  // Unsupported: 0 exactly, no limits.
  EXPECT_EQ(haplotypes[1]["estimate"].get<double>(), 0.0);
  EXPECT_TRUE(haplotypes[1]["lower"].is_null() && haplotypes[1]["upper"].is_null());
  // A lower limit found at 0 is a number, an upper limit not found is null.
  EXPECT_EQ(haplotypes[2]["lower"].get<double>(), 0.0);
  EXPECT_TRUE(haplotypes[6]["upper"].is_null());
  EXPECT_EQ(haplotypes[6]["lower"].get<double>(), 0.15);
}

TEST(LociResultsJson, MutationsAndCombinationsCarryTheirLimitsAndCarriers) {
  const LociRunResults run = three_locus_run();
  const LociReplicateResult& r = run.replicates[0];
  // Copied out of the parsed document, since a reference into the temporary would dangle.
  const Json replicate = Json::parse(loci_results_json(run))["replicates"][0];
  const Json& mutations = replicate["mutations"];
  ASSERT_EQ(mutations.size(), 3u);
  // Every mutation limit is found here, so get<double> never meets a null.
  for (std::size_t l = 0; l < 3; ++l) {
    EXPECT_EQ(mutations[l]["locus"], run.loci[l].name);
    EXPECT_EQ(mutations[l]["frequency"]["estimate"].get<double>(), r.limits.mutations[l].estimate);
    EXPECT_EQ(mutations[l]["frequency"]["lower"].get<double>(), r.limits.mutations[l].lower.value);
    EXPECT_EQ(mutations[l]["frequency"]["upper"].get<double>(), r.limits.mutations[l].upper.value);
  }
  const Json& combinations = replicate["combinations"];
  ASSERT_EQ(combinations.size(), 3u);
  // Each combination has these four keys, in this order.
  EXPECT_EQ(keys_of(combinations[0]),
            (std::vector<std::string>{"name", "pattern", "frequency", "carriers"}));
  EXPECT_EQ(combinations[0]["name"], "dhfr_double");
  EXPECT_EQ(combinations[0]["pattern"], "11*");
  // 110 and 111, summed by hand.
  const std::vector<double> p = three_locus_frequencies();
  // The same two doubles are added as in three_locus_run, so the sum is bit-identical.
  EXPECT_EQ(combinations[0]["frequency"]["estimate"].get<double>(), p[6] + p[7]);
  EXPECT_EQ(combinations[0]["frequency"]["lower"].get<double>(), 0.19);
  // Taken from carriers[0], {1, 2, 3}.
  EXPECT_EQ(combinations[0]["carriers"],
            Json::parse(R"({"definite": 1, "possible": 2, "tested": 3})"));
  // A combination of only the unsupported haplotype: 0 and no limits.
  EXPECT_EQ(combinations[2]["frequency"], Json::parse(R"({"estimate": 0.0, "lower": null,
                                                          "upper": null})"));
}

TEST(LociResultsJson, CertificateAndDiagnosticsNameTheirHaplotypes) {
  const LociRunResults run = three_locus_run();
  const LociReplicateResult& r = run.replicates[0];
  const Json replicate = Json::parse(loci_results_json(run))["replicates"][0];
  // Only the gap and the EM log likelihood are keys here. The zeroed haplotypes appear as digits
  // under diagnostics, and clone_slope is no key of this object.
  EXPECT_EQ(keys_of(replicate["maximum_certificate"]),
            (std::vector<std::string>{"gap", "em_log_likelihood"}));
  EXPECT_EQ(replicate["maximum_certificate"]["gap"].get<double>(), 3.0e-9);
  EXPECT_EQ(replicate["maximum_certificate"]["em_log_likelihood"].get<double>(),
            r.estimate.certificate.em_log_likelihood);
  const Json& d = replicate["diagnostics"];
  ASSERT_EQ(d["haplotypes"].size(), 8u);
  // Comes from support[6], {3, 2}.
  EXPECT_EQ(d["haplotypes"][6],
            Json::parse(R"({"haplotype": "110", "consistent": 3, "unambiguous": 2})"));
  ASSERT_EQ(d["start_log_likelihoods"].size(), 2u);
  EXPECT_EQ(d["start_log_likelihoods"][1].get<double>(), -140.12345679);
  EXPECT_EQ(d["starts_agree"], true);
  // certificate.zeroed {1}, written as digits.
  EXPECT_EQ(d["zeroed_haplotypes"], Json::parse(R"(["001"])"));
  EXPECT_EQ(d["smallest_information_eigenvalue"].get<double>(), 0.0123);
  EXPECT_EQ(d["weakest_haplotypes"], Json::parse(R"(["110", "111"])"));
  // 010's lower limit at 0 and the dispersal's upper limit at its cap.
  EXPECT_EQ(d["limits_at_bound"],
            Json::parse(R"([{"of": "haplotype", "name": "010", "side": "lower", "value": 0.0},
                            {"of": "clone_distribution", "name": "NB_disp", "side": "upper",
                             "value": 20.0}])"));
  // Only the upper limit of 110 is unfound. The interval of 001 was never searched and is not
  // listed.
  EXPECT_EQ(d["limits_not_found"],
            Json::parse(R"([{"of": "haplotype", "name": "110", "side": "upper"}])"));
}

TEST(LociResultsJson, TheCloneDistributionIsTheFittedOneWorkedByHand) {
  // dispersal_shown is false for distribution_type 1 with dispersal 20 and for the Poisson, cases
  // where NB_disp must be null.
  struct Case {
    const char* what;
    int distribution_type;
    CloneParameters theta;
    bool poisson;
    bool dispersal_shown;
  };
  const Case cases[] = {
      {"negative binomial", 0, {1.7, 0.8}, false, true},
      {"negative binomial, dispersal 20", 1, {2.3, 20.0}, false, false},
      {"Poisson", 2, {0.9, 1.0}, true, false},
  };
  // Each case starts from a fresh run and changes only the distribution type and fitted
  // parameters, so the mean's limits stay at 1.2 and 2.6 from clone_mean.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LociRunResults run = three_locus_run();
    run.parameters_in_force->distribution_type = c.distribution_type;
    run.replicates[0].estimate.fit.point.theta = c.theta;
    const Json clones = Json::parse(loci_results_json(run))["replicates"][0]["clone_distribution"];
    EXPECT_EQ(clones["NB_mean"]["estimate"].get<double>(), c.theta.mean);
    EXPECT_EQ(clones["NB_mean"]["lower"].get<double>(), 1.2);
    EXPECT_EQ(clones["NB_mean"]["upper"].get<double>(), 2.6);
    EXPECT_EQ(clones["NB_disp"].is_null(), !c.dispersal_shown);
    // The conditional mean comes from r.conditional_mean unchanged, whatever the distribution.
    EXPECT_EQ(clones["conditional_mean"],
              Json::parse(R"({"estimate": 1.9, "lower": 1.6, "upper": 2.4})"));
    // For the Poisson the dispersal of 1.0 is passed but not used by clones_by_hand.
    const std::vector<double> q = clones_by_hand(c.poisson, c.theta.mean, c.theta.dispersal, 4);
    ASSERT_EQ(clones["fitted"].size(), 4u);
    // The hand values and the program's rising products each round a few
    // times a term; 1e-12 relative lies far above that and far below what a
    // wrong kind of distribution or a wrong parameter moves.
    for (std::size_t n = 1; n <= 4; ++n) {
      // fitted holds classes 1 to 4 at indices 0 to 3; class 0 is not written.
      EXPECT_EQ(clones["fitted"][n - 1]["clones"], n);
      EXPECT_TRUE(test::near(q[n], clones["fitted"][n - 1]["frequency"].get<double>(), 1e-12, 0.0))
          << n;
    }
  }
  // With every MOI known no distribution is fitted.
  LociRunResults known = three_locus_run();
  // Replacing the parameters with clonality known 'y' makes the clone distribution null.
  known.parameters_in_force = loci_parameters('y', 0);
  EXPECT_TRUE(
      Json::parse(loci_results_json(known))["replicates"][0]["clone_distribution"].is_null());
}

TEST(LociResultsJson, ARunThatDidNotCompleteSaysWhyAndClaimsNothing) {
  // A run with only a seed, a start time and a stop: no parameters, loci or replicates.
  LociRunResults run;
  run.seed = 7;
  run.started = "Sun Dec 13 08:00:00 2026";
  run.end = RunEnd::fatal_stop;
  run.stop_line = "QDLloci.tsv line 1: locus dhfr:N51I is named twice";
  const Json doc = Json::parse(loci_results_json(run));
  EXPECT_EQ(doc["completed"], false);
  // Here the paragraph array holds the message as its single line.
  EXPECT_EQ(doc["stop"], Json::parse(R"({"reason": "fatal_stop",
      "message": "QDLloci.tsv line 1: locus dhfr:N51I is named twice",
      "paragraph": ["QDLloci.tsv line 1: locus dhfr:N51I is named twice"]})"));
  // Every field that needs parameters or data is null rather than empty.
  for (const char* key : {"parameters", "mode", "replicates_requested", "data"})
    EXPECT_TRUE(doc[key].is_null()) << key;
  EXPECT_TRUE(doc["replicates"].empty());
  // The tables still get their header line alone, so a reader sees the columns.
  EXPECT_EQ(loci_estimates_tsv(run), "replicate\thaplotype\tlabel\testimate\tlower\tupper\n");
  EXPECT_EQ(loci_markers_tsv(run), "replicate\tname\tpattern\testimate\tlower\tupper\n");
  // xml_fault returns empty text when the SVG parses.
  EXPECT_EQ(test::xml_fault(loci_results_svg(run)), "");
}

// Splits the text on newlines, then each line on tabs. std::getline yields no final empty cell
// after a trailing tab.
std::vector<std::vector<std::string>> tsv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

TEST(LociResultsTables, RowsAreWorkedByHandAndReadBackBitForBit) {
  const LociRunResults run = three_locus_run();
  const std::string estimates = loci_estimates_tsv(run);
  const auto rows = tsv_rows(estimates);
  // A header and one row per haplotype of the single replicate: 8 for three loci.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"replicate", "haplotype", "label", "estimate",
                                               "lower", "upper"}));
  // 0.03 to 17 significant digits, its lower limit 0.01, no upper limit.
  EXPECT_NE(estimates.find("1\t100\tdhfr:51_108:I_S;dhps:540:K\t0.029999999999999999\t0.01\t"
                           "0.050000000000000003\n"),
            std::string::npos);
  // The unsupported 001 has estimate 0 and NA for both limits; its label makes only K540E mutant.
  EXPECT_NE(estimates.find("1\t001\tdhfr:51_108:N_S;dhps:540:E\t0\tNA\tNA\n"), std::string::npos);
  // 110 keeps its found lower limit, written as 0.14999999999999999, and NA for the upper limit
  // that was never found.
  EXPECT_NE(estimates.find("1\t110\tdhfr:51_108:I_N;dhps:540:K\t0.20000000000000001\t"
                           "0.14999999999999999\tNA\n"),
            std::string::npos);
  const std::vector<double> p = three_locus_frequencies();
  // strtod must give back each estimate exactly, which checks that the written digits lose
  // nothing.
  for (std::size_t h = 0; h < 8; ++h)
    EXPECT_EQ(std::strtod(rows[h + 1][3].c_str(), nullptr), p[h]) << rows[h + 1][1];

  const std::string markers = loci_markers_tsv(run);
  const auto marker_rows = tsv_rows(markers);
  // A header plus one row per combination.
  ASSERT_EQ(marker_rows.size(), 4u);
  EXPECT_EQ(marker_rows[0], (std::vector<std::string>{"replicate", "name", "pattern", "estimate",
                                                      "lower", "upper"}));
  // The three text cells are joined so one comparison checks replicate, name and pattern.
  EXPECT_EQ(marker_rows[1][0] + marker_rows[1][1] + marker_rows[1][2], "1dhfr_double11*");
  EXPECT_EQ(std::strtod(marker_rows[1][3].c_str(), nullptr), p[6] + p[7]);
  // Short exact values keep their short form, 0.25 and 0.31, while 0.2 is written as
  // 0.20000000000000001.
  EXPECT_EQ(marker_rows[2], (std::vector<std::string>{"1", "wildtype", "000", "0.25",
                                                      "0.20000000000000001", "0.31"}));
  // odd_one covers only the unsupported 001, so it has estimate 0 and NA limits.
  EXPECT_EQ(marker_rows[3], (std::vector<std::string>{"1", "odd_one", "001", "0", "NA", "NA"}));
}

TEST(LociResultsFiles, AnAwkwardCombinationNameStaysInItsCellAndKeepsTheFilesWellFormed) {
  LociRunResults run = three_locus_run();
  // A tab or newline would split the cell or the row, and <&> would break the SVG markup; \xe9
  // alone is not valid UTF-8.
  run.combinations[0].name = "tab\there, line\nend <&> \xe9";
  const auto rows = tsv_rows(loci_markers_tsv(run));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].size(), 6u);
  // In the table the tab and newline become spaces and the byte passes through, so the row keeps
  // six cells.
  EXPECT_EQ(rows[1][1], "tab here, line end <&> \xe9");
  const Json doc = Json::parse(loci_results_json(run));
  // The JSON escapes the tab and newline and replaces the invalid byte.
  EXPECT_EQ(doc["replicates"][0]["combinations"][0]["name"],
            "tab\there, line\nend <&> \xef\xbf\xbd");  // U+FFFD
  const std::string svg = loci_results_svg(run);
  EXPECT_EQ(test::xml_fault(svg), "");
  // Each layout fault is reported on its own, so all of them show in one run.
  for (const std::string& fault : test::layout_faults(svg)) ADD_FAILURE() << fault;
}

struct FigureCase {
  const char* what;
  std::string svg;
};

std::vector<std::string> svg_contents(const std::string& svg) {
  std::vector<std::string> contents;
  // Keeps only the content of each text that svg_texts finds.
  for (const auto& t : test::svg_texts(svg)) contents.push_back(t.content);
  return contents;
}

// Loci named `names`: haplotype 0 unsupported, the others supported with a
// frequency that falls with their index, and limits around it.
LociRunResults many_locus_run(const std::vector<std::string>& names,
                              const std::vector<LociCombination>& combinations) {
  // Starts from the three-locus run to keep its envelope, records and parameters, then replaces
  // the loci, the combinations and the replicate's per-haplotype vectors.
  LociRunResults run = three_locus_run();
  run.loci.clear();
  for (const std::string& name : names) run.loci.push_back(locus(name));
  run.combinations = combinations;
  // There are 2^n haplotypes: 32 for five loci and 256 for eight.
  const std::size_t count = std::size_t{1} << names.size();
  LociReplicateResult& r = run.replicates[0];
  r.estimate.fit.point.p.assign(count, 0.0);
  r.supported.assign(count, 1);
  r.supported[0] = 0;
  r.support.assign(count, LociHaplotypeSupport{2, 1});
  r.limits.haplotypes.assign(count, LociInterval{});
  double total = 0.0;
  // A harmonic sum over the supported indices, so the estimates add to 1. For five loci the total
  // is H_31, about 4.027, and p[1] about 0.248.
  for (std::size_t h = 1; h < count; ++h) total += 1.0 / static_cast<double>(h);
  for (std::size_t h = 1; h < count; ++h) {
    const double v = 1.0 / static_cast<double>(h) / total;
    r.estimate.fit.point.p[h] = v;
    // The lower limit is half the estimate and the upper one and a half times it, capped at 1.
    r.limits.haplotypes[h] = interval(v, v / 2.0, std::min(1.0, v * 1.5));
  }
  // One interval per locus, the same for all; it need not agree with the haplotype estimates.
  r.limits.mutations.assign(names.size(), interval(0.3, 0.2, 0.4));
  r.limits.combinations.clear();
  r.carriers.clear();
  for (std::size_t c = 0; c < combinations.size(); ++c) {
    // Even-numbered combinations get both limits and odd ones no lower limit, so the figure meets
    // both kinds.
    r.limits.combinations.push_back(c % 2 == 0 ? interval(0.01, 0.005, 0.02)
                                               : interval(0.1, std::nullopt, 0.2));
    // One carrier triple per combination, matching limits.combinations in length.
    r.carriers.push_back({1, 2, 3});
  }
  return run;
}

LociRunResults five_locus_run() {
  return many_locus_run({"dhfr:N51I", "dhfr:C59R", "dhfr:S108N", "dhps:A437G", "dhps:K540E"},
                        {{"quintuple", "11111"}, {"dhfr_triple", "111**"}});
}

TEST(LociResultsFigure, RendersAndKeepsEveryTextApart) {
  // One locus with clonality known: two haplotypes, 0 unsupported, and no clone panel.
  LociRunResults one = many_locus_run({"crt:K76T"}, {{"76T", "1"}, {"wildtype", "0"}});
  one.parameters_in_force = loci_parameters('y', 0);
  const std::vector<std::string> eight = {"dhfr:N51I",  "dhfr:C59R",  "dhfr:S108N", "dhfr:I164L",
                                          "dhps:S436A", "dhps:A437G", "dhps:K540E", "dhps:A581G"};
  std::vector<LociCombination> singles;
  // One combination per locus, with that locus mutant and '*' elsewhere; all_mutant and wildtype
  // then make ten in all.
  for (std::size_t l = 0; l < eight.size(); ++l) {
    std::string pattern(eight.size(), '*');
    pattern[l] = '1';
    singles.push_back({eight[l], pattern});
  }
  singles.push_back({"all_mutant", "11111111"});
  singles.push_back({"wildtype", "00000000"});
  LociRunResults two_replicates = five_locus_run();
  // The copy is renumbered 2 so the figure holds two distinct replicates.
  two_replicates.replicates.push_back(two_replicates.replicates[0]);
  two_replicates.replicates[1].number = 2;
  const FigureCase cases[] = {
      {"one locus, MOI known", loci_results_svg(one)},
      {"three loci", loci_results_svg(three_locus_run())},
      {"eight loci, ten combinations", loci_results_svg(many_locus_run(eight, singles))},
      {"two replicates", loci_results_svg(two_replicates)},
  };
  // Each figure must parse, show no layout fault and render without fault.
  for (const FigureCase& c : cases) {
    EXPECT_EQ(test::xml_fault(c.svg), "") << c.what;
    for (const std::string& fault : test::layout_faults(c.svg))
      ADD_FAILURE() << c.what << ": " << fault;
    EXPECT_EQ(test::render_fault(c.svg), "") << c.what;
  }
  // With one supported haplotype the heading is singular; with 256 haplotypes only 12 are named as
  // leading.
  EXPECT_NE(cases[0].svg.find("the leading haplotype by"), std::string::npos);
  EXPECT_NE(cases[2].svg.find("the 12 leading haplotypes by"), std::string::npos);
  // For two replicates, the figure's text names replicate 2.
  EXPECT_NE(cases[3].svg.find("of replicate 2"), std::string::npos);
}

TEST(LociResultsFigure, ShowsTheLeadingHaplotypesTheCombinationsAndTheClones) {
  const std::string svg = loci_results_svg(five_locus_run());
  EXPECT_EQ(test::xml_fault(svg), "");
  // Each haplotype's slot is labelled by its digits and variant string,
  // turned upright as one line since the string is wider than a slot.
  std::set<std::string> shown;
  // Keeps texts that begin with exactly five 0/1 digits followed by " dhfr:", which is how a
  // slot's digits and label appear together. The first five characters are the digits.
  for (const std::string& text : svg_contents(svg))
    if (text.size() > 6 && text.find_first_not_of("01") == 5 && text.substr(5, 6) == " dhfr:")
      shown.insert(text.substr(0, 5));
  // The twelve highest estimates are haplotypes 1 to 12.
  std::set<std::string> leading;
  // Estimates fall as 1/h and haplotype 0 is unsupported, so haplotypes 1 to 12 have the twelve
  // highest.
  for (int h = 1; h <= 12; ++h) leading.insert(loci_haplotype_digits(5, h));
  EXPECT_EQ(shown, leading);
  const auto contents = svg_contents(svg);
  // The combination names and a pattern need only appear within some text, not as a whole text.
  for (const char* text : {"quintuple", "dhfr_triple", "111**"})
    EXPECT_TRUE(std::any_of(contents.begin(), contents.end(), [text](const std::string& c) {
      return c.find(text) != std::string::npos;
    })) << text;
  // Haplotype 1, the highest, must appear as one exact text: its digits, a space and its label.
  const std::string top = "00001 " + loci_haplotype_label(five_locus_run().loci, 1);
  EXPECT_NE(std::find(contents.begin(), contents.end(), top), contents.end()) << top;
  // The clone panel is present while the MOI is unknown.
  EXPECT_NE(svg.find("Clones per infected host"), std::string::npos);

  // With every MOI known there is no clone panel; a stopped run says why.
  LociRunResults known = three_locus_run();
  known.parameters_in_force = loci_parameters('y', 0);
  known.end = RunEnd::interrupted;
  // The markup characters in the stop line must be escaped for xml_fault to pass, and must read
  // back unchanged among the texts.
  known.stop_line = "stopped by a signal <SIGINT> & not completed";
  const std::string stopped = loci_results_svg(known);
  EXPECT_EQ(test::xml_fault(stopped), "");
  for (const std::string& fault : test::layout_faults(stopped)) ADD_FAILURE() << fault;
  EXPECT_EQ(stopped.find("Clones per infected host"), std::string::npos);
  const auto stopped_texts = svg_contents(stopped);
  EXPECT_NE(std::find(stopped_texts.begin(), stopped_texts.end(),
                      "stopped by a signal <SIGINT> & not completed"),
            stopped_texts.end());
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  // The directory must exist. Entries come back in no set order, hence the sort.
  DIR* d = opendir(directory.c_str());
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // . and .. are dropped, so only the files the test made or the writers left are listed.
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LociResultsFiles, StaleMarkingThenWritingLeavesOnlyThisRunsFiles) {
  TempDir dir;
  // Every results file name of any kind of run, a leftover temporary SVG and an unrelated file.
  for (const char* name :
       {"QDLresults.json", "QDLestimates.tsv", "QDLresults.svg", "QDLmodels.tsv", "QDLmarkers.tsv",
        "QDLsamples.tsv", "QDLresults.svg.tmp-a1b2c3", "notes.txt"})
    test::write_file(dir.file(name), "from an earlier run\n");

  LociRunResults running;
  running.started = "Sun Dec 13 08:00:00 2026";
  running.end = RunEnd::running;
  running.stop_line = "a run began in this folder and has not ended";
  // Marking stale removes every results file and the temporary one and leaves a lone
  // QDLresults.json, while notes.txt stays.
  mark_loci_results_stale(running, dir.path());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"QDLresults.json", "notes.txt"}));
  const Json stale = Json::parse(test::read_file(dir.file("QDLresults.json")));
  // The stale JSON says not completed, with stop reason running, and keeps the schema number.
  EXPECT_EQ(stale["completed"], false);
  EXPECT_EQ(stale["stop"]["reason"], "running");
  EXPECT_EQ(stale["schema"], 2);

  test::CapturedOutput errors;
  // Returns true and writes nothing to the error sink when all four files are written.
  EXPECT_TRUE(write_loci_results_files(three_locus_run(), dir.path(), errors.sink()));
  EXPECT_EQ(errors.text(), "");
  // The four files of a loci run plus notes.txt; the stale JSON is overwritten.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"QDLestimates.tsv", "QDLmarkers.tsv", "QDLresults.json",
                                      "QDLresults.svg", "notes.txt"}));
  // The files hold exactly what the in-memory writers return.
  EXPECT_EQ(test::read_file(dir.file("QDLresults.json")), loci_results_json(three_locus_run()));
  EXPECT_EQ(test::read_file(dir.file("QDLmarkers.tsv")), loci_markers_tsv(three_locus_run()));
  EXPECT_EQ(test::read_file(dir.file("notes.txt")), "from an earlier run\n");

  // Stale marking never says a run completed, whatever it is handed.
  mark_loci_results_stale(three_locus_run(), dir.path());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"QDLresults.json", "notes.txt"}));
  const Json marked = Json::parse(test::read_file(dir.file("QDLresults.json")));
  EXPECT_EQ(marked["completed"], false);
  EXPECT_EQ(marked["stop"]["reason"], "running");
  // Restores the four files before the next check.
  EXPECT_TRUE(write_loci_results_files(three_locus_run(), dir.path(), errors.sink()));

  // A results file of another kind of run, left after this one's were
  // written, goes at the next write.
  test::write_file(dir.file("QDLmodels.tsv"), "stale\n");
  EXPECT_TRUE(write_loci_results_files(three_locus_run(), dir.path(), errors.sink()));
  // Four results files plus notes.txt: the QDLmodels.tsv written just before is gone.
  EXPECT_EQ(names_in(dir.path()).size(), 5u);
}

TEST(LociResultsFiles, AWriteThatFailsIsSaidAndReturnsFalse) {
  struct Case {
    const char* what;
    // Sets up the path before the write.
    void (*prepare)(const TempDir& dir);
    const char* folder;  // below the temporary folder
    const char* errors;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"a folder that does not exist",
       [](const TempDir&) {},
       "gone",
       "quorandelith: cannot write QDLresults.json: No such file or directory\n"
       "quorandelith: cannot write QDLestimates.tsv: No such file or directory\n"
       "quorandelith: cannot write QDLmarkers.tsv: No such file or directory\n"
       "quorandelith: cannot write QDLresults.svg: No such file or directory\n",
       {}},
      {"a file where the folder should be",
       [](const TempDir& dir) { test::write_file(dir.file("plain"), "x\n"); },
       "plain",
       "quorandelith: cannot write QDLresults.json: Not a directory\n"
       "quorandelith: cannot write QDLestimates.tsv: Not a directory\n"
       "quorandelith: cannot write QDLmarkers.tsv: Not a directory\n"
       "quorandelith: cannot write QDLresults.svg: Not a directory\n",
       {}},
      {"a directory named QDLmarkers.tsv",
       [](const TempDir& dir) {
         // An ASSERT failing inside the lambda returns from the lambda only; the write below still
         // runs.
         ASSERT_EQ(mkdir(dir.file("run").c_str(), 0700), 0);
         ASSERT_EQ(mkdir(dir.file("run/QDLmarkers.tsv").c_str(), 0700), 0);
       },
       "run",
       "quorandelith: cannot write QDLmarkers.tsv: it is a directory\n",
       {"QDLestimates.tsv", "QDLmarkers.tsv", "QDLresults.json", "QDLresults.svg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh temporary folder, so no case sees another's files.
    TempDir dir;
    c.prepare(dir);
    test::CapturedOutput errors;
    // One file failing is enough to make the whole write return false.
    EXPECT_FALSE(write_loci_results_files(three_locus_run(), dir.file(c.folder), errors.sink()));
    // One line per file that fails, with the program name and the reason. When the folder cannot
    // be written, every file fails in the order json, estimates, markers, svg.
    EXPECT_EQ(errors.text(), c.errors);
    // In the first two cases the folder is missing or is a file, so it is listed only when names
    // are expected. In the third, the markers file alone fails, the other three are written, and
    // the directory named QDLmarkers.tsv stays.
    if (!c.written.empty()) {
      EXPECT_EQ(names_in(dir.file(c.folder)), c.written);
    }
  }
}

}  // namespace
}  // namespace qdl
