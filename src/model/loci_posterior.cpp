// Posterior MOI and carriage of each observation class, from the
// likelihood core's class probabilities.
#include "model/loci_posterior.h"

#include <algorithm>
#include <cassert>
#include <tuple>

namespace qdl {

namespace {

bool moi_measured(const LociLikelihood& core, const LociClass& c) {
  return core.moi() != MoiKnowledge::kUnknown && c.moi > 0;
}

}  // namespace

std::vector<int> loci_sample_classes(const LociObservations& data,
                                     const std::vector<LociClass>& classes) {
  // Each sample grouped alone gives its class by the grouping's own rule;
  // the classes are in order of (moi, table_index, missing_mask).
  auto key = [](const LociClass& c) {
    return std::make_tuple(c.moi, c.table_index, c.missing_mask);
  };
  std::vector<int> index;
  index.reserve(data.samples.size());
  LociObservations one;
  one.loci = data.loci;
  one.samples.resize(1);
  for (const LociSample& sample : data.samples) {
    one.samples[0] = sample;
    const LociClass own = group_loci_classes(one).front();
    const auto at =
        std::lower_bound(classes.begin(), classes.end(), own,
                         [&](const LociClass& a, const LociClass& b) { return key(a) < key(b); });
    assert(at != classes.end() && key(*at) == key(own));
    index.push_back(static_cast<int>(at - classes.begin()));
  }
  return index;
}

std::vector<LociMoiPosterior> loci_moi_posteriors(LociLikelihood& core,
                                                  const std::vector<double>& p,
                                                  const std::vector<double>& q) {
  const std::vector<LociClass>& classes = core.classes();
  const int max_clones = core.max_clones();
  const std::size_t slots = static_cast<std::size_t>(max_clones) + 1;
  std::vector<LociMoiPosterior> posteriors(classes.size());
  for (LociMoiPosterior& post : posteriors) post.probability.assign(slots, 0.0);
  // q[k] P(calls | k), one evaluation a number of clones: the core with
  // the clone distribution put wholly on k gives P(calls | k).
  std::vector<double> one(slots, 0.0);
  for (int k = 1; k <= max_clones; ++k) {
    const std::size_t ks = static_cast<std::size_t>(k);
    if (!(q[ks] > 0.0)) continue;
    std::fill(one.begin(), one.end(), 0.0);
    one[ks] = 1.0;
    const LociEvaluation& e = core.evaluate(p, one, false);
    for (std::size_t i = 0; i < classes.size(); ++i)
      if (!moi_measured(core, classes[i]))
        posteriors[i].probability[ks] = q[ks] * e.class_probability[i];
  }
  for (std::size_t i = 0; i < classes.size(); ++i) {
    LociMoiPosterior& post = posteriors[i];
    if (moi_measured(core, classes[i])) {
      post.measured = true;
      post.probability[static_cast<std::size_t>(classes[i].moi)] = 1.0;
    } else {
      // Normalised by the sum of its own terms, which is P(calls) up to
      // rounding, so the posterior sums to 1.
      double total = 0.0;
      for (double x : post.probability) total += x;
      if (!(total > 0.0)) continue;
      for (double& x : post.probability) x /= total;
    }
    for (std::size_t k = 1; k < slots; ++k)
      post.mean += static_cast<double>(k) * post.probability[k];
    post.single = post.probability[1];
  }
  return posteriors;
}

std::vector<double> loci_carrier_probabilities(LociLikelihood& core, const std::vector<double>& p,
                                               const std::vector<double>& q,
                                               const std::vector<char>& inside) {
  assert(inside.size() == p.size());
  const std::vector<double> with = core.evaluate(p, q, false).class_probability;
  std::vector<double> outside_only = p;
  for (std::size_t h = 0; h < p.size(); ++h)
    if (inside[h]) outside_only[h] = 0.0;
  const std::vector<double>& without = core.evaluate(outside_only, q, false).class_probability;
  std::vector<double> carrier(with.size(), 0.0);
  for (std::size_t i = 0; i < with.size(); ++i)
    if (with[i] > 0.0) carrier[i] = std::clamp(1.0 - without[i] / with[i], 0.0, 1.0);
  return carrier;
}

}  // namespace qdl
