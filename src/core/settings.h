// The settings of a run: the parameters as read and in force, with their
// letters and codes parsed once into the choices they name, made once after
// validation and read, never changed, by every replicate.
#pragma once

#include <optional>

#include "core/analysis_state.h"
#include "core/detection_rule.h"

namespace qdl {

// clonality_known. Validation checks the letter only where it depends on it,
// so any other letter arrives as `other` and stops the run where it is read.
enum class Clonality { known, unknown, partly_known, other };  // 'y' 'n' 'p'

// distribution_type. With a known MOI validation lets any code through as
// `other`; no distribution is fitted then.
enum class CloneModel { negative_binomial, nb_dispersal_20, poisson, other };  // 0 1 2

// simulation_transmission_intensity; validation refuses any other letter.
enum class Intensity { high, low, other };  // 'H' 'L'

// check_hillclimb and check_programme_accuracy, with the number of
// replicates in force: one for a field analysis.
struct RunMode {
  enum class Kind { field, convergence_check, accuracy_check } kind;
  int replicates;
};

Clonality clonality_of(char clonality_known);
CloneModel clone_model_of(int distribution_type);
Intensity intensity_of(char simulation_transmission_intensity);
RunMode run_mode_of(const AnalysisParameters& p);

// Which haplotypes data_type 1..4 puts in the model; none for another
// data_type.
std::optional<HaplotypeArray<bool>> haplotypes_in_model(int data_type);

struct Settings {
  AnalysisParameters as_read;   // QDLparameters.txt as the report echoes it
  AnalysisParameters in_force;  // after validation: required_reps 1 in a field analysis
  int data_type;
  int max_clones;
  int ML_precision;
  int CI_precision;
  int required_dataset_size;
  Clonality clonality;
  CloneModel clone_model;
  DetectionRule detection;
  RunMode mode;
  Intensity intensity;
  std::optional<double> measured_moi_share;      // line 14, read with clonality 'p' only
  std::optional<HaplotypeArray<bool>> in_model;  // none for a data_type outside 1..4

  // The distribution of clones per infection is estimated: the MOI is not
  // known, or known for some samples only.
  bool fits_clone_distribution() const {
    return clonality == Clonality::unknown || clonality == Clonality::partly_known;
  }
  // The dispersal NB_disp is estimated with it: the plain negative binomial.
  bool estimates_dispersal() const {
    return fits_clone_distribution() && clone_model == CloneModel::negative_binomial;
  }
};

// The settings of parameters `as_read` that validation brought to
// `in_force`.
Settings make_settings(const AnalysisParameters& as_read, const AnalysisParameters& in_force);

}  // namespace qdl
