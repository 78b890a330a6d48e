// Reading a folder's QDLresults.json back, and sites.tsv.
#include "results/site_results.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/analysis_state.h"
#include "core/distribution_names.h"
#include "io/bounded_json.h"
#include "results/number_text.h"
#include "results/run_summary.h"
#include "results/table_field.h"

namespace qdl {
namespace {

using Json = nlohmann::json;

std::optional<double> number_or_none(const Json& value) {
  // Null, strings and missing keys all become none, so a limit absent from the file reads as
  // absent rather than as zero.
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<SiteEstimate> estimate_of(const Json& triple) {
  // An estimate needs an object with a numeric "estimate". Lower and upper are each optional on
  // their own.
  if (!triple.is_object() || !triple.value("estimate", Json()).is_number()) return std::nullopt;
  return SiteEstimate{triple["estimate"].get<double>(),
                      number_or_none(triple.value("lower", Json())),
                      number_or_none(triple.value("upper", Json()))};
}

void read_replicate(const Json& replicate, SiteResult& site) {
  // A missing "haplotypes" key reads as an empty list, leaving every haplotype without an
  // estimate.
  const Json haplotypes = replicate.value("haplotypes", Json::array());
  for (const Json& h : haplotypes) {
    const std::string digits = h.value("haplotype", std::string());
    for (std::size_t n = 0; n < kHaplotypes.size(); ++n)
      if (digits == haplotype_digits(kHaplotypes[n]) && h.value("in_model", false)) {
        site.haplotypes[n] = estimate_of(h);
        const Json markers = h.value("markers", Json());
        // Markers are kept only when written as a string.
        if (markers.is_string()) site.markers[n] = markers.get<std::string>();
      }
  }
  const Json clones = replicate.value("clone_distribution", Json());
  // mean_clones comes from conditional_mean and is filled only when the file has a
  // clone_distribution object.
  if (clones.is_object()) site.mean_clones = estimate_of(clones.value("conditional_mean", Json()));
}

// The MOI model of the parameters a run read: clonality_known, and the
// distribution fitted when some MOI is not known.
void read_moi_model(const Json& parameters, SiteResult& site) {
  if (!parameters.is_object()) return;
  const Json known = parameters.value("clonality_known", Json());
  // Anything but a one-character string leaves clonality_known unset, and the distribution with
  // it.
  if (!known.is_string() || known.get<std::string>().size() != 1) return;
  site.clonality_known = known.get<std::string>()[0];
  // Builds a value-initialized parameter set with only clonality_known copied in, so
  // clone_distribution_fitted can be asked whether a distribution was fitted.
  AnalysisParameters model{};
  model.clonality_known = *site.clonality_known;
  const Json type = parameters.value("distribution_type", Json());
  // The distribution is named only when one was fitted and distribution_type is an integer.
  if (clone_distribution_fitted(model) && type.is_number_integer())
    site.distribution = distribution_names(type.get<int>()).key;
}

void add_estimate(const std::optional<SiteEstimate>& e, std::string& row) {
  // A missing estimate still fills its three columns with NA, so every row keeps the header's
  // column count.
  if (!e) {
    row += "\tNA\tNA\tNA";
    return;
  }
  row +=
      '\t' + number_text(e->estimate) + '\t' + number_text(e->lower) + '\t' + number_text(e->upper);
}

}  // namespace

bool read_site_results(const std::string& json, SiteResult& site) {
  Json doc;
  // A parse error and a result that is not an object with "completed" are treated alike below.
  try {
    doc = parse_bounded_json<Json>(json);
  } catch (const std::exception&) {
    doc = Json();  // not JSON, or nested without bound: unreadable alike
  }
  // An unreadable file returns false but still marks the site as stopped with a message, so
  // sites_tsv can list it.
  if (!doc.is_object() || !doc.contains("completed")) {
    site.completed = false;
    site.stop = "QDLresults.json could not be read";
    return false;
  }
  site.completed = doc.value("completed", false);
  const Json stop = doc.value("stop", Json());
  if (stop.is_object()) {
    site.stop = stop.value("message", std::string());
    std::vector<std::string> paragraph;
    const Json lines = stop.value("paragraph", Json());
    if (lines.is_array())
      for (const Json& line : lines)
        if (line.is_string()) paragraph.push_back(line.get<std::string>());
    // The stop lines are rebuilt from the paragraph, or from the message alone when the paragraph
    // is empty.
    site.stop_reason = stop_reason(paragraph, site.stop);
  }
  read_moi_model(doc.value("parameters", Json()), site);
  const Json mode = doc.value("mode", Json());
  site.mode = mode.is_string() ? mode.get<std::string>() : "";
  const Json data = doc.value("data", Json());
  if (data.is_object() && data.value("records_kept", Json()).is_number_integer())
    site.samples_kept = data["records_kept"].get<int>();
  const Json replicates = doc.value("replicates", Json::array());
  // Estimates are read only for completed field runs, and from the last replicate, as the summary
  // does.
  if (site.completed && site.mode == "field" && replicates.is_array() && !replicates.empty())
    read_replicate(replicates.back(), site);
  return true;
}

std::string sites_tsv(const std::vector<SiteResult>& sites) {
  // The header has six leading columns, then three per haplotype in kHaplotypes order, three for
  // the mean number of clones, and the stop message.
  std::string tsv = "folder\tstatus\tmode\tsamples_kept\tclonality_known\tdistribution";
  for (const Haplotype& h : kHaplotypes) {
    const std::string d = haplotype_digits(h);
    tsv += "\tfreq_" + d + "\tfreq_" + d + "_lower\tfreq_" + d + "_upper";
  }
  tsv += "\tmean_clones\tmean_clones_lower\tmean_clones_upper\tstop_message\n";
  for (const SiteResult& s : sites) {
    std::string row = table_field(s.folder) + '\t' + (s.completed ? "completed" : "stopped") +
                      '\t' + (s.mode.empty() ? "NA" : table_field(s.mode)) + '\t' +
                      (s.samples_kept ? std::to_string(*s.samples_kept) : "NA") + '\t' +
                      (s.clonality_known ? table_field(std::string(1, *s.clonality_known)) : "NA") +
                      '\t' + (s.distribution ? table_field(*s.distribution) : "NA");
    // s.haplotypes is walked in kHaplotypes order, matching the header.
    for (const auto& h : s.haplotypes) add_estimate(h, row);
    add_estimate(s.mean_clones, row);
    // Completed sites leave the stop message column empty.
    row += '\t' + (s.completed ? std::string() : table_field(s.stop));
    tsv += row + '\n';
  }
  return tsv;
}

}  // namespace qdl
