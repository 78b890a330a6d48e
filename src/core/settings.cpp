// The settings of a run, parsed once from the parameters in force.
#include "core/settings.h"

namespace qdl {

// Any letter other than 'y', 'n' and kMoiPartlyKnown gives other, including the capitals 'Y' and
// 'N'. kMoiPartlyKnown is a case label, so it must be a char constant distinct from 'y' and 'n',
// or the switch does not compile.
Clonality clonality_of(char clonality_known) {
  switch (clonality_known) {
    case 'y':
      return Clonality::known;
    case 'n':
      return Clonality::unknown;
    case kMoiPartlyKnown:
      return Clonality::partly_known;
    default:
      return Clonality::other;
  }
}

// Only codes 0, 1 and 2 name a model. A negative or larger code gives other, and no distribution
// is fitted then.
CloneModel clone_model_of(int distribution_type) {
  switch (distribution_type) {
    case 0:
      return CloneModel::negative_binomial;
    case 1:
      return CloneModel::nb_dispersal_20;
    case 2:
      return CloneModel::poisson;
    default:
      return CloneModel::other;
  }
}

// Only the capitals count: a lowercase 'h' or 'l' gives other.
Intensity intensity_of(char simulation_transmission_intensity) {
  switch (simulation_transmission_intensity) {
    case 'H':
      return Intensity::high;
    case 'L':
      return Intensity::low;
    default:
      return Intensity::other;
  }
}

// Every mode copies required_reps unchanged. A field analysis runs one replicate only because
// validation set required_reps to 1 in the parameters in force.
RunMode run_mode_of(const AnalysisParameters& p) {
  // Validation refuses both checks at once; the accuracy check is asked
  // first wherever the two are told apart.
  if (p.check_programme_accuracy == 'y') return {RunMode::Kind::accuracy_check, p.required_reps};
  if (p.check_hillclimb == 'y') return {RunMode::Kind::convergence_check, p.required_reps};
  return {RunMode::Kind::field, p.required_reps};
}

// Index [x][y][z] holds the states of codons 1, 2 and 3, with 1 meaning mutant. All eight start in
// the model and the data_type strikes some out. For example, data_type 2 strikes every haplotype
// with z = 1, which leaves 000, 010, 100 and 110.
std::optional<HaplotypeArray<bool>> haplotypes_in_model(int data_type) {
  HaplotypeArray<bool> in{};
  for (auto& plane : in)
    for (auto& row : plane) row.fill(true);
  switch (data_type) {
    case 1:  // 000 and 100
      in[0][0][1] = in[0][1][0] = in[0][1][1] = in[1][0][1] = in[1][1][0] = in[1][1][1] = false;
      return in;
    case 2:  // 000, 010, 100 and 110
      in[0][0][1] = in[0][1][1] = in[1][0][1] = in[1][1][1] = false;
      return in;
    case 3:  // all eight
      return in;
    case 4:  // 000, 001, 011, 101 and 111
      in[0][1][0] = in[1][0][0] = in[1][1][0] = false;
      return in;
    default:
      return std::nullopt;
  }
}

// Every derived choice is taken from in_force, not as_read, so it follows what validation changed.
// as_read is kept only to be echoed.
Settings make_settings(const AnalysisParameters& as_read, const AnalysisParameters& in_force) {
  Settings s{};
  s.as_read = as_read;
  s.in_force = in_force;
  s.data_type = in_force.data_type;
  s.max_clones = in_force.max_clones;
  s.ML_precision = in_force.ML_precision;
  s.CI_precision = in_force.CI_precision;
  s.required_dataset_size = in_force.required_dataset_size;
  s.clonality = clonality_of(in_force.clonality_known);
  s.clone_model = clone_model_of(in_force.distribution_type);
  s.detection = detection_rule(in_force);
  s.mode = run_mode_of(in_force);
  s.intensity = intensity_of(in_force.simulation_transmission_intensity);
  // Without measured_moi_share_given the optional stays empty, so a reader must test it before
  // use.
  if (in_force.measured_moi_share_given) s.measured_moi_share = in_force.measured_moi_share;
  // For a data_type outside 1..4 this stays empty, just as haplotypes_in_model returns it.
  s.in_model = haplotypes_in_model(in_force.data_type);
  return s;
}

}  // namespace qdl
