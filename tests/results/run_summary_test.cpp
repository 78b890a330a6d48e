// The screen summary of a run: the self-checks' results, the verdict of the
// comparison of distributions, the warnings that change how the numbers
// are read (each once), haplotypes named by their markers, and the lines
// that say why a run stopped.
#include "results/run_summary.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

// Parameters for two codons with known MOI up to 6 clones, no self-checks and one replicate. Tests
// start from these and change single fields.
AnalysisParameters two_codons() {
  AnalysisParameters p{};
  p.data_type = 2;
  p.max_clones = 6;
  p.clonality_known = 'y';
  p.check_hillclimb = 'n';
  p.check_programme_accuracy = 'n';
  p.required_reps = 1;
  return p;
}

// A replicate of two codons: the four haplotypes with codon 3 wildtype in
// the model, each at 0.25 with limits 0.1 to 0.4.
ReplicateResult two_codon_replicate(int number) {
  ReplicateResult r{};
  r.number = number;
  r.has_limits = true;
  // The four haplotypes with codon 3 wildtype are in the model, with limits ordered lower,
  // estimate, upper, which the summary prints as "0.250000 (0.100000 to 0.400000)". The rest keep
  // empty triples.
  for (const Haplotype& h : kHaplotypes) {
    entry(r.haplotype_allowed, h) = h.k == 0 ? 'y' : 'n';
    entry(r.haplotype_CI, h) = h.k == 0 ? LimitTriple{0.1, 0.25, 0.4} : LimitTriple{};
  }
  return r;
}

// The same replicate with the MOI unknown: a fitted distribution whose
// last class (6 clones or more) holds `at_cap` of the infected hosts.
ReplicateResult clone_replicate(double at_cap) {
  // Classes 1 to 5 share 1 - at_cap equally, so the fitted frequencies add to one. For example,
  // at_cap 0.125 gives 0.175 per class.
  ReplicateResult r = two_codon_replicate(1);
  r.clone_model = true;
  r.NB_mean_upper_found = true;
  r.has_clone_freq_CI = true;
  // The mean limits are set and the upper limit is marked found, so only the case that clears
  // NB_mean_upper_found gets the beyond-the-search warning.
  r.NB_mean_CI = {1.0, 2.0, 3.0};
  r.conditional_mean_CI = {1.5, 2.2, 2.9};
  for (int j = 1; j <= 5; ++j)
    r.fitted_clone_freq[static_cast<std::size_t>(j)] = (1.0 - at_cap) / 5;
  r.fitted_clone_freq[6] = at_cap;
  return r;
}

// Adds one warning of the given kind, tagged with its replicate, to the results' joined watch,
// where repeated texts are grouped.
void warn(RunResults& results, WarningKind kind, const std::string& text, int replicate) {
  results.joined_watch().add_warning(warning_group(text, kind, replicate));
}

// std::to_string prints six decimals, e.g. 23.9375 becomes "23.937500", matching the expected
// summary text.
std::string percent_text(double percent) {
  return "may need to increase value of max_clones\n" + std::to_string(percent) +
         " percentage of hosts have greater than max_clones";
}

const char* const kSmallSample =
    "WARNING>>>> sample size is small i.e. 11 while trying to estimate frequencies of four "
    "haplotypes\nSuggest you need at least 40 observations. You must check robustness by "
    "simulation datasets";

// Counts the appearances of `line` in `text`.
int appearances(const std::string& text, const std::string& line) {
  int n = 0;
  // Restarting at at + 1 also counts overlapping appearances, so a line repeated in any form fails
  // the "exactly once" check.
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

TEST(RunSummary, GivesTheChecksTheVerdictAndTheWarningsThatChangeTheReading) {
  struct Case {
    const char* name;
    std::function<void(RunResults&)> set_up;
    std::vector<std::string> once;    // lines that stand in the summary exactly once
    std::vector<std::string> absent;  // texts that do not
  };
  // Fragments whose absence is checked in some cases and presence in others.
  const std::string cap_warning = "% of infected hosts at max_clones (6) clones or above";
  const std::string caveat = "treat it with deep suspicion";
  const Case cases[] = {
      {"a field run without warnings says none",
       [](RunResults& r) {
         r.record_parameters_in_force(two_codons());
         r.add_replicate(two_codon_replicate(1));
       },
       {"  [0][1][0]  0.250000 (0.100000 to 0.400000)\n"},
       {"WARNING", "Convergence", "Accuracy", "Distributions of clones compared"}},
      {"haplotypes named by their markers where the folder names them",
       [](RunResults& r) {
         r.record_parameters_in_force(two_codons());
         r.add_replicate(two_codon_replicate(1));
         // With marker names for codons 1 and 2, wildtype positions are dropped: [0][0][0] reads
         // "wildtype" and [1][1][0] reads "N51I C59R".
         r.set_labels(RecordLabels{"lab.csv", "012", {"N51I", "C59R"}, {}, {}, ""});
       },
       {"  [0][0][0] wildtype  0.250000 (0.100000 to 0.400000)\n",
        "  [1][1][0] N51I C59R  0.250000 (0.100000 to 0.400000)\n"},
       {}},
      {"a small sample given in three replicates is one line, the report's words on it",
       [](RunResults& r) {
         r.record_parameters_in_force(two_codons());
         // The same warning from replicates 1 to 3 is one group. The summary rewrites ">>>>" as ":
         // " and the embedded newline as a space.
         for (int n = 1; n <= 3; ++n) warn(r, WarningKind::sample_size, kSmallSample, n);
         r.add_replicate(two_codon_replicate(1));
       },
       {"WARNING: sample size is small i.e. 11 while trying to estimate frequencies of four "
        "haplotypes Suggest you need at least 40 observations. You must check robustness by "
        "simulation datasets\n"},
       {"WARNING>>>>"}},
      {"a thousand truncation warnings are one line with their count and range",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.clonality_known = 'n';
         p.distribution_type = 2;
         r.record_parameters_in_force(p);
         // Steps of 0.0625 are exact binary fractions, so each percentage is exact and the range
         // runs from 5.5 to 67.9375.
         for (int n = 0; n < 1000; ++n)
           warn(r, WarningKind::clone_distribution, percent_text(5.5 + 0.0625 * n), 1);
         // A cap share of 0.01 keeps the fitted distribution below the cap warning, so only the
         // grouped truncation warning shows.
         r.add_replicate(clone_replicate(0.01));
       },
       // 5.5 + 0.0625 * 999 = 67.9375, printed with six decimals.
       {"WARNING: QDLoutput.txt warns 1000 times that a distribution tried left more than 5% of "
        "hosts above max_clones (6), from 5.500000% to 67.937500% (\"may need to increase "
        "value of max_clones\")\n"},
       {cap_warning, caveat}},
      {"one truncation warning is said once, at its share",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.clonality_known = 'n';
         p.distribution_type = 2;
         r.record_parameters_in_force(p);
         // A single warning gives one percentage instead of a "from ... to" range.
         warn(r, WarningKind::clone_distribution, percent_text(23.9375), 1);
         r.add_replicate(clone_replicate(0.01));
       },
       {"WARNING: QDLoutput.txt warns once that a distribution tried left more than 5% of "
        "hosts above max_clones (6), 23.937500% (\"may need to increase value of "
        "max_clones\")\n"},
       {cap_warning, caveat, "from 23.937500%"}},
      {"a fit with an eighth of its hosts at the cap",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.clonality_known = 'n';
         p.distribution_type = 2;
         r.record_parameters_in_force(p);
         r.add_replicate(clone_replicate(0.125));
       },
       {"WARNING: the fitted distribution puts 12.500000" + cap_warning},
       {caveat, "QDLoutput.txt warns"}},
      {"just under a twentieth at the cap is no warning; the negative binomial's caveat",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.clonality_known = 'n';
         // Only this case, with distribution_type 0, expects the caveat; types 1 and 2 list it as
         // absent. A share of 0.0499 lies just below the 0.05 at which the cap warning starts.
         p.distribution_type = 0;
         r.record_parameters_in_force(p);
         r.add_replicate(clone_replicate(0.0499));
       },
       {"WARNING: the distribution of clones at the limits of NB_mean is worked out at one "
        "dispersal for each limit, not over every combination of mean and dispersal within "
        "the limits: " +
        caveat + "\n"},
       {cap_warning}},
      {"an upper limit of NB_mean beyond the search",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.clonality_known = 'n';
         p.distribution_type = 1;
         r.record_parameters_in_force(p);
         // A share of exactly 0.05 is warned, so the cap threshold is inclusive.
         ReplicateResult rep = clone_replicate(0.05);  // at the threshold: warned
         rep.NB_mean_upper_found = false;
         r.add_replicate(rep);
       },
       {"WARNING: the upper limit of NB_mean lies above 100, the largest mean searched",
        "WARNING: the fitted distribution puts 5.000000" + cap_warning},
       {caveat}},
      {"the convergence check: the spread of the maxima and of each estimate",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.check_hillclimb = 'y';
         p.required_reps = 2;
         r.record_parameters_in_force(p);
         auto state = std::make_unique<AnalysisState>();
         state->params = p;
         // The range is given highest first, but the summary prints lowest to highest with a
         // spread of -100.25 - (-100.75) = 0.5.
         state->checks.LnL_range = {-100.25, -100.75};
         // Every range is zeroed first. The codon-3 haplotypes such as [0][0][1] are outside the
         // model and must not be listed.
         for (const Haplotype& h : kHaplotypes) entry(state->checks.estimate_range, h) = {0.0, 0.0};
         state->checks.estimate_range[0][1][0] = {0.2, 0.3};
         r.add_replicate(two_codon_replicate(1));
         r.add_replicate(two_codon_replicate(2));
         r.record_self_checks(*state);
       },
       {"Convergence check: 2 climbs from random starts\n",
        "  maximum log-likelihood from -100.750000 to -100.250000, a spread of 0.500000\n",
        "    [0][1][0]  0.200000 to 0.300000, a spread of 0.100000\n",
        "    [1][1][0]  0.000000 to 0.000000, a spread of 0.000000\n"},
       {"[0][0][1]", "ends QDLoutput.txt"}},
      {"the accuracy check: the coverage of each haplotype in the model",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.check_programme_accuracy = 'y';
         p.required_reps = 20;
         r.record_parameters_in_force(p);
         auto state = std::make_unique<AnalysisState>();
         state->params = p;
         // Coverage counts are out of required_reps 20: 19 gives 0.95 and 17 gives 0.85. The "1
         // simulated data sets" line counts the single replicate added.
         for (const Haplotype& h : kHaplotypes) entry(state->checks.CI_coverage, h) = 20;
         state->checks.CI_coverage[1][0][0] = 19;  // 19 of 20
         state->checks.CI_coverage[1][1][0] = 17;  // 17 of 20
         r.add_replicate(two_codon_replicate(1));
         r.record_self_checks(*state);
       },
       {"Accuracy check: 1 simulated data sets\n",
        "  share of 95% intervals that held the true frequency (0.95 expected):\n",
        "    [0][0][0]  1.000000\n", "    [1][0][0]  0.950000\n", "    [1][1][0]  0.850000\n"},
       {"[1][1][1]", "ends QDLoutput.txt"}},
      {"the verdict of the comparison of distributions",
       [](RunResults& r) {
         AnalysisParameters p = two_codons();
         p.clonality_known = 'n';
         p.distribution_type = 2;
         r.record_parameters_in_force(p);
         r.add_replicate(clone_replicate(0.01));
         DistributionComparison c{};
         for (std::size_t n = 0; n < c.fits.size(); ++n)
           c.fits[n].distribution_type = kComparedTypes[n];
         c.fits[kPoissonFit].delta_AIC = 3.5;
         c.fits[kDispersal20Fit].delta_AIC = 0.0;
         c.fits[kNegativeBinomialFit].delta_AIC = 1.25;
         // The next best AIC above the supported fit is the smaller of the other deltas, 1.25
         // against 3.5, which the verdict quotes.
         c.supported = kDispersal20Fit;
         c.strength = SupportStrength::weak;
         c.LR_p_value = 0.5;
         r.record_distribution_comparison(c);
       },
       {"Distributions of clones compared: the data support the negative binomial, dispersal 20 "
        "weakly (the next best AIC lies 1.250000 above); negative binomial against Poisson, "
        "likelihood-ratio p-value 0.500000\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh results, so no warning or replicate carries over between cases.
    RunResults results(1, "now");
    c.set_up(results);
    const std::string text = run_summary(results, ".");
    // The text is streamed with each failure to show the whole summary.
    for (const std::string& line : c.once) EXPECT_EQ(appearances(text, line), 1) << line << text;
    for (const std::string& line : c.absent)
      EXPECT_EQ(text.find(line), std::string::npos) << line << text;
  }
}

TEST(StopReason, TheLastLinesOfTheReportsLastParagraph) {
  struct Case {
    const char* name;
    std::vector<std::string> paragraph;
    std::string last_line;
    std::vector<std::string> expected;
  };
  // Empty input gives nothing, and a last line alone is returned by itself. A paragraph of up to
  // three lines comes back whole, while a longer one keeps only its last three.
  const Case cases[] = {
      {"nothing known", {}, "", {}},
      {"only the last line", {}, "cannot create QDLoutput.txt", {"cannot create QDLoutput.txt"}},
      {"a paragraph of two lines",
       {"function neg_binomial is about to return a probability of nan",
        "it was passed values count as 2 temp_mean as nan and temp_disp as 1.000000"},
       "it was passed values count as 2 temp_mean as nan and temp_disp as 1.000000",
       {"function neg_binomial is about to return a probability of nan",
        "it was passed values count as 2 temp_mean as nan and temp_disp as 1.000000"}},
      {"a long paragraph: its last three lines", {"a", "b", "c", "d", "e"}, "e", {"c", "d", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stop_reason(c.paragraph, c.last_line), c.expected);
  }
}

}  // namespace
}  // namespace qdl
