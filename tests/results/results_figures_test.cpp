// The figures as a user opens them: each renders in a real SVG renderer to
// a PNG of its declared size, and no two of its texts meet or cross the
// edge, for short and long marker names, many sites and many replicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "results/results_svg.h"
#include "results/site_results.h"
#include "svg_layout_checks.h"

namespace qdl {
namespace {

AnalysisParameters parameters(int data_type, char clonality_known, char accuracy, int reps) {
  AnalysisParameters p{};
  p.data_type = data_type;
  p.ML_precision = 3;
  p.CI_precision = 2;
  p.max_clones = clonality_known == 'y' ? 5 : 20;
  p.lose_minority_clones = 'n';
  p.detection_limit = 0.1;
  p.clonality_known = clonality_known;
  p.distribution_type = 0;
  p.check_hillclimb = 'n';
  p.check_programme_accuracy = accuracy;
  p.simulation_transmission_intensity = 'H';
  p.required_dataset_size = 100;
  p.required_reps = reps;
  return p;
}

// A replicate whose estimate of each allowed haplotype misses its true
// frequency by `error`, inside limits `half_width` either side.
ReplicateResult replicate(int number, const std::vector<Haplotype>& allowed, double error,
                          double half_width, const AnalysisParameters& p) {
  ReplicateResult r{};
  r.number = number;
  r.records = 100;
  r.best_LnL = -250.0 - 0.01 * number;
  r.has_limits = true;
  r.simulated = p.check_programme_accuracy == 'y';
  const double truth = 1.0 / static_cast<double>(allowed.size());
  for (const Haplotype& h : kHaplotypes) entry(r.haplotype_allowed, h) = 'n';
  for (const Haplotype& h : allowed) {
    entry(r.haplotype_allowed, h) = 'y';
    entry(r.true_freq, h) = truth;
    entry(r.haplotype_CI, h) = {truth + error - half_width, truth + error,
                                truth + error + half_width};
  }
  r.clone_model = p.clonality_known != 'y';
  r.NB_mean_CI = {1.1, 1.6, 2.4};
  r.NB_mean_upper_found = true;
  r.conditional_mean_CI = {1.5, 1.9, 2.6};
  for (int j = 1; j <= p.max_clones; ++j) {
    r.fitted_clone_freq[index_of(j)] = 0.5 / j;
    r.clone_freq_CI[index_of(j)] = {0.4 / j, 0.5 / j, 0.6 / j};
  }
  r.has_clone_freq_CI = true;
  return r;
}

std::vector<Haplotype> first_haplotypes(std::size_t count) {
  return {kHaplotypes.begin(), kHaplotypes.begin() + static_cast<std::ptrdiff_t>(count)};
}

RecordLabels labels_of(const std::vector<std::string>& markers) {
  RecordLabels labels;
  labels.table = "table.csv";
  labels.coding = "0-0.5-1";
  labels.markers = markers;
  return labels;
}

// A field analysis of one replicate, marker names given.
std::string field_figure(int data_type, std::size_t haplotypes, char clonality_known,
                         const std::vector<std::string>& markers) {
  RunResults results(7, "2026-12-13 04:00:00");
  const auto p = parameters(data_type, clonality_known, 'n', 1);
  results.record_parameters_in_force(p);
  results.add_replicate(replicate(1, first_haplotypes(haplotypes), 0.0, 0.05, p));
  if (!markers.empty()) results.set_labels(labels_of(markers));
  return results_svg(results);
}

// A run stopped after its one replicate, the reason a long line with a
// long unbroken word.
std::string stopped_figure() {
  RunResults results(7, "2026-12-13 04:00:00");
  const auto p = parameters(3, 'y', 'n', 1);
  results.record_parameters_in_force(p);
  results.add_replicate(replicate(1, first_haplotypes(8), 0.0, 0.05, p));
  results.record_end(nullptr, nullptr, RunEnd::fatal_stop,
                     "error reading data file " + std::string(150, 'W') +
                         ": the record of line 12 holds a call that is not 0, 1 or 2, and the "
                         "run stops here before any estimate of the field data is written");
  return results_svg(results);
}

// An accuracy check of `reps` replicates on all eight haplotypes; the
// errors run evenly from -0.1 to 0.1, the limits 0.06 either side, so the
// intervals of the largest errors miss, at both ends of their order.
std::string accuracy_figure(int reps) {
  RunResults results(7, "2026-12-13 04:00:00");
  const auto p = parameters(3, 'y', 'y', reps);
  results.record_parameters_in_force(p);
  const auto allowed = first_haplotypes(8);
  for (int n = 1; n <= reps; ++n) {
    const double error = -0.1 + 0.2 * (n - 1) / std::max(1, reps - 1);
    results.add_replicate(replicate(n, allowed, error, 0.06, p));
  }
  auto state = std::make_unique<AnalysisState>();
  state->params = p;
  // Coverages at both ends of the axis and at the 95% line, where their
  // values are written beside the dots.
  const double coverages[] = {1.0, 0.0, 0.95, 0.6, 1.0, 0.94, 0.96, 0.5};
  for (std::size_t n = 0; n < kHaplotypes.size(); ++n)
    entry(state->checks.CI_coverage, kHaplotypes[n]) = coverages[n] * reps;
  results.record_self_checks(*state);
  results.set_labels(labels_of({"dhfr_N51I", "dhfr_C59R", "dhps_K540E"}));
  return results_svg(results);
}

// A convergence check of `reps` random starts whose maxima differ only in
// the last digits: the axis ticks run to many characters.
std::string convergence_figure(int reps) {
  RunResults results(7, "2026-12-13 04:00:00");
  auto p = parameters(3, 'n', 'n', reps);
  p.check_hillclimb = 'y';
  results.record_parameters_in_force(p);
  for (int n = 1; n <= reps; ++n) {
    ReplicateResult r = replicate(n, first_haplotypes(8), 0.0, 0.05, p);
    r.best_LnL = -84.587595 - 1e-15 * n;
    results.add_replicate(r);
  }
  auto state = std::make_unique<AnalysisState>();
  state->params = p;
  state->checks.LnL_range = {-84.587595 - 1e-15, -84.587595 - 1e-15 * reps};
  results.record_self_checks(*state);
  return results_svg(results);
}

SiteResult site(const std::string& folder, std::size_t index, bool completed) {
  SiteResult s;
  s.folder = folder;
  s.completed = completed;
  s.mode = "field";
  if (!completed) return s;
  const double shift = 0.01 * static_cast<double>(index);
  for (std::size_t h = 0; h < 4; ++h) {
    s.haplotypes[h] = SiteEstimate{0.2 + shift, 0.1 + shift, 0.35 + shift};
    s.markers[h] = h == 0 ? "wildtype" : "dhfr_S108N dhps_K540E";
  }
  s.mean_clones = SiteEstimate{1.8 + shift, 1.4, 2.6 + shift};
  return s;
}

std::string sites_figure(std::size_t count, bool long_names) {
  std::vector<SiteResult> sites;
  for (std::size_t n = 0; n < count; ++n) {
    const std::string name = long_names ? "Blantyre_North_District_Hospital_" + std::to_string(n)
                                        : "S" + std::to_string(n);
    sites.push_back(site("studies/2026/" + name + "/", n, n != 1));
  }
  return sites_svg(sites);
}

struct FigureCase {
  const char* what;
  std::string svg;
};

TEST(ResultsFigures, RenderAndKeepEveryTextApart) {
  const FigureCase cases[] = {
      {"3 haplotypes, short names", field_figure(2, 3, 'n', {"N51I", "C59R"})},
      {"8 haplotypes, long names",
       field_figure(3, 8, 'y', {"dhfr_N51I", "dhfr_C59R", "dhps_K540E"})},
      {"8 haplotypes, no names", field_figure(3, 8, 'n', {})},
      {"12 sites, long names", sites_figure(12, true)},
      {"3 sites, short names", sites_figure(3, false)},
      {"1,000 replicates", accuracy_figure(1000)},
      {"1,000 random starts", convergence_figure(1000)},
      {"a run that stopped", stopped_figure()},
  };
  for (const FigureCase& c : cases) {
    for (const std::string& fault : test::layout_faults(c.svg))
      ADD_FAILURE() << c.what << ": " << fault;
    EXPECT_EQ(test::render_fault(c.svg), "") << c.what;
  }
}

TEST(ResultsFigures, HaplotypesAreNamedByTheirMarkers) {
  const std::string svg = field_figure(3, 8, 'y', {"dhfr_N51I", "dhfr_C59R", "dhps_K540E"});
  std::vector<std::string> contents;
  for (const auto& t : test::svg_texts(svg)) contents.push_back(t.content);
  for (const char* name : {"dhfr_N51I", "dhfr_C59R", "dhps_K540E", "wildtype"})
    EXPECT_NE(std::find(contents.begin(), contents.end(), name), contents.end()) << name;
}

TEST(ResultsFigures, SitesAreGriddedByNameWithScaledAxesAndTheMeanClones) {
  const std::string svg = sites_figure(3, false);
  std::vector<std::string> contents;
  std::string all;  // the texts joined, as wrapped lines read on
  for (const auto& t : test::svg_texts(svg)) {
    contents.push_back(t.content);
    all += t.content + " ";
  }
  const auto holds = [&](const std::string& text) {
    return std::find(contents.begin(), contents.end(), text) != contents.end();
  };
  // The folder's last part, not its path.
  EXPECT_TRUE(holds("S0"));
  EXPECT_EQ(all.find("studies"), std::string::npos);
  EXPECT_NE(all.find("mean clones per infected host"), std::string::npos);
  EXPECT_NE(all.find("dhfr_S108N dhps_K540E"), std::string::npos);
  // Frequencies from 0.1 to 0.37 round out to 0.1 and 0.4 (steps of 0.05
  // from nice_step), not 0 and 1; the mean clones, 1.4 to 2.62, to 1.4
  // and 2.8 (steps of 0.2).
  EXPECT_TRUE(holds("0.10"));
  EXPECT_TRUE(holds("0.40"));
  EXPECT_FALSE(holds("1.00"));
  EXPECT_TRUE(holds("1.4"));
  EXPECT_TRUE(holds("2.8"));
  // A site that stopped has no value in any panel, and says so below.
  EXPECT_TRUE(holds("stopped"));
}

TEST(ResultsFigures, ManyIntervalsDrawAsBandsWithTheMissesAtBothEnds) {
  for (int reps : {20, 1000}) {
    const std::string svg = accuracy_figure(reps);
    // Errors beyond 0.06 miss: the lowest and the highest of each of the
    // eight haplotypes, one red band at either end and one blue between.
    std::size_t misses = 0;
    std::size_t holds = 0;
    for (std::size_t at = svg.find("<polygon"); at != std::string::npos;
         at = svg.find("<polygon", at + 1)) {
      const std::string tag = svg.substr(at, svg.find("/>", at) - at);
      misses += tag.find("fill=\"#c62828\"") != std::string::npos;
      holds += tag.find("fill=\"#1f4e9a\"") != std::string::npos;
    }
    EXPECT_EQ(misses, 16u) << reps;
    EXPECT_EQ(holds, 8u) << reps;
    // A band is a polygon, not an element a replicate: the figure of a
    // thousand stays small.
    EXPECT_LT(svg.size(), 600000u) << reps;
  }
}

}  // namespace
}  // namespace qdl
