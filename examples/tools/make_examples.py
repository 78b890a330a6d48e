#!/usr/bin/env python3
"""Writes the small made-up examples beside examples/field/.

Each example is a folder with QDLparameters.txt and, where the run reads
one, QDLdatafile.txt. The data are drawn the way examples/field/ was drawn:
every blood sample is an infection of a number of clones, each clone
carries one haplotype drawn from fixed population frequencies, and the
sample shows per codon wildtype only (0), mixed (1) or mutant only (2).
Every draw uses a fixed seed, so running this again writes the same files.
Run it from the examples folder: python3 tools/make_examples.py
"""
import math
import os
import random
import shutil

# Parameter lines in file order; each value is followed by a tab and a comment.
PARAMETER_NAMES = [
    "data_type", "ML_precision", "CI_precision", "max_clones",
    "lose_minority_clones", "detection_limit", "clonality_known",
    "distribution_type", "check_hillclimb", "check_programme_accuracy",
    "simulation_transmission_intensity", "required_dataset_size",
    "required_reps",
]
DEFAULT_COMMENTS = {
    "ML_precision": "ML_precision: precision levels of the estimating hill-climb",
    "CI_precision": "CI_precision: precision levels of the climbs of the confidence-limit search",
    "max_clones": "max_clones: largest number of clones per infection",
    "lose_minority_clones": "lose_minority_clones: every clone of a sample is seen",
    "detection_limit": "detection_limit: used only when minority clones are lost",
    "clonality_known": "clonality_known: each sample's MOI is in the data file",
    "distribution_type": "distribution_type: used only when the MOI is not known",
    "check_hillclimb": "check_hillclimb",
    "check_programme_accuracy": "check_programme_accuracy",
    "simulation_transmission_intensity":
        "simulation_transmission_intensity: required even when nothing is simulated",
    "required_dataset_size": "required_dataset_size: used only by the accuracy check",
    "required_reps": "required_reps: one replicate for a field analysis",
}
DEFAULT_VALUES = {
    "ML_precision": "6", "CI_precision": "4", "max_clones": "6",
    "lose_minority_clones": "n", "detection_limit": "0.1",
    "clonality_known": "y", "distribution_type": "0", "check_hillclimb": "n",
    "check_programme_accuracy": "n", "simulation_transmission_intensity": "H",
    "required_dataset_size": "100", "required_reps": "1",
}


def write_parameters(folder, values, comments):
    """Writes QDLparameters.txt from the defaults changed by `values`."""
    lines = []
    for name in PARAMETER_NAMES:
        value = values.get(name, DEFAULT_VALUES.get(name))
        comment = comments.get(name, DEFAULT_COMMENTS.get(name))
        lines.append(f"{value}\t{comment}\n")
    with open(os.path.join(folder, "QDLparameters.txt"), "w") as out:
        out.writelines(lines)


def write_data(folder, lines):
    with open(os.path.join(folder, "QDLdatafile.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


def sample_codes(clones, detection_limit=None):
    """The genotype codes a blood sample shows at the three codons.

    With a detection limit, a form carried by a share of the clones below
    the limit goes unseen (strictly below, as the program models it).
    """
    moi = len(clones)
    codes = []
    for codon in range(3):
        mutants = sum(c[codon] for c in clones)
        share = mutants / moi
        if mutants == 0:
            code = 0
        elif mutants == moi:
            code = 2
        elif detection_limit is not None and share < detection_limit:
            code = 0
        elif detection_limit is not None and share > 1 - detection_limit:
            code = 2
        else:
            code = 1
        codes.append(code)
    return codes


def draw_samples(rng, freq, count, draw_moi, detection_limit=None):
    """`count` samples as [code1, code2, code3, moi]."""
    haplotypes = list(freq)
    weights = [freq[h] for h in haplotypes]
    samples = []
    for _ in range(count):
        moi = draw_moi(rng)
        clones = rng.choices(haplotypes, weights, k=moi)
        samples.append(sample_codes(clones, detection_limit) + [moi])
    return samples


def moi_from_weights(weights):
    """A draw of the MOI, 1 to len(weights), with the given weights."""
    return lambda rng: rng.choices(range(1, len(weights) + 1), weights)[0]


def zero_truncated_poisson(mean):
    """A draw of the number of clones from a Poisson without its zero class."""
    def draw(rng):
        while True:
            # Inversion by sequential search; mean is small.
            n, p, r = 0, math.exp(-mean), rng.random()
            cumulative = p
            while r > cumulative:
                n += 1
                p *= mean / n
                cumulative += p
            if n > 0:
                return n
    return draw


def as_line(codes):
    return " ".join(str(c) for c in codes)


def data_type_1(folder):
    """One codon typed; the lab wrote 99 at the two codons it did not type."""
    rng = random.Random(9101)
    freq = {(0, 0, 0): 0.65, (1, 0, 0): 0.35}
    samples = draw_samples(rng, freq, 120, moi_from_weights([0.45, 0.30, 0.15, 0.10]))
    lines = [f"{s[0]} 99 99 {s[3]}" for s in samples]
    write_data(folder, lines)
    write_parameters(folder, {"data_type": "1", "max_clones": "5"},
                     {"data_type": "data_type: codon 1 only, two haplotypes"})


def data_type_2(folder):
    """A three-codon survey analysed at codons 1 and 2 only."""
    rng = random.Random(9102)
    freq = {
        (0, 0, 0): 0.30, (0, 0, 1): 0.10, (0, 1, 0): 0.05, (0, 1, 1): 0.05,
        (1, 0, 0): 0.10, (1, 0, 1): 0.05, (1, 1, 0): 0.20, (1, 1, 1): 0.15,
    }
    samples = draw_samples(rng, freq, 150, moi_from_weights([0.40, 0.30, 0.20, 0.10]))
    write_data(folder, [as_line(s) for s in samples])
    write_parameters(folder, {"data_type": "2", "max_clones": "5"},
                     {"data_type": "data_type: codons 1 and 2, four haplotypes"})


def data_type_3(folder):
    """Three codons; a form carried by under 20% of a sample's clones is missed."""
    rng = random.Random(9103)
    freq = {
        (0, 0, 0): 0.35, (0, 0, 1): 0.10, (0, 1, 0): 0.05, (0, 1, 1): 0.05,
        (1, 0, 0): 0.10, (1, 0, 1): 0.05, (1, 1, 0): 0.10, (1, 1, 1): 0.20,
    }
    samples = draw_samples(rng, freq, 200,
                           moi_from_weights([0.30, 0.25, 0.20, 0.12, 0.08, 0.05]),
                           detection_limit=0.2)
    write_data(folder, [as_line(s) for s in samples])
    write_parameters(
        folder,
        {"data_type": "3", "lose_minority_clones": "y", "detection_limit": "0.2"},
        {"data_type": "data_type: codons 1, 2 and 3, eight haplotypes",
         "lose_minority_clones": "lose_minority_clones: a form in few clones goes unseen",
         "detection_limit": "detection_limit: unseen when carried by under 20% of the clones"})


def data_type_4(folder):
    """Three dhfr-like codons: mutants at codons 1 and 2 only beside codon 3's."""
    rng = random.Random(9104)
    freq = {
        (0, 0, 0): 0.15, (0, 0, 1): 0.20, (0, 1, 1): 0.25,
        (1, 0, 1): 0.10, (1, 1, 1): 0.30,
    }
    samples = draw_samples(rng, freq, 150, moi_from_weights([0.40, 0.30, 0.20, 0.10]))
    lines = [as_line(s) for s in samples]
    lines[60] = "2 0 0 1"  # a typing slip that no mix of the five haplotypes gives
    write_data(folder, lines)
    write_parameters(folder, {"data_type": "4", "max_clones": "5"},
                     {"data_type": "data_type: codons 1, 2 and 3 under the dhfr rule, "
                                   "five haplotypes"})


def unknown_moi(folder):
    """Three codons, MOI not measured: a Poisson number of clones is fitted."""
    rng = random.Random(9105)
    freq = {
        (0, 0, 0): 0.30, (0, 0, 1): 0.05, (0, 1, 0): 0.10, (0, 1, 1): 0.05,
        (1, 0, 0): 0.15, (1, 0, 1): 0.05, (1, 1, 0): 0.20, (1, 1, 1): 0.10,
    }
    samples = draw_samples(rng, freq, 250, zero_truncated_poisson(1.5))
    write_data(folder, [f"{s[0]} {s[1]} {s[2]} 99" for s in samples])
    write_parameters(
        folder,
        {"data_type": "3", "clonality_known": "n", "distribution_type": "2"},
        {"data_type": "data_type: codons 1, 2 and 3, eight haplotypes",
         "clonality_known": "clonality_known: MOI not measured (99 in the data file)",
         "distribution_type": "distribution_type: Poisson number of clones per infection"})


def convergence_check(folder):
    """The field data analysed five times from random starting frequencies."""
    shutil.copyfile(os.path.join("field", "QDLdatafile.txt"),
                    os.path.join(folder, "QDLdatafile.txt"))
    write_parameters(
        folder,
        {"data_type": "3", "check_hillclimb": "y", "required_reps": "5"},
        {"data_type": "data_type: codons 1, 2 and 3, eight haplotypes",
         "check_hillclimb": "check_hillclimb: analyse the same data from new random starts",
         "required_reps": "required_reps: number of random starts"})


def accuracy_check(folder):
    """Simulated data sets at low transmission; no data file is read."""
    write_parameters(
        folder,
        {"data_type": "3", "max_clones": "3", "check_programme_accuracy": "y",
         "simulation_transmission_intensity": "L", "required_dataset_size": "150",
         "required_reps": "20"},
        {"data_type": "data_type: codons 1, 2 and 3, eight haplotypes",
         "max_clones": "max_clones: low transmission gives at most 3 clones",
         "clonality_known": "clonality_known: the MOI of each simulated sample is used",
         "check_programme_accuracy": "check_programme_accuracy: analyse simulated data sets",
         "simulation_transmission_intensity":
             "simulation_transmission_intensity: L, 1 to 3 clones per infection",
         "required_dataset_size": "required_dataset_size: blood samples per simulated data set",
         "required_reps": "required_reps: number of simulated data sets"})


EXAMPLES = {
    "data_type_1": data_type_1,
    "data_type_2": data_type_2,
    "data_type_3": data_type_3,
    "data_type_4": data_type_4,
    "unknown_moi": unknown_moi,
    "convergence_check": convergence_check,
    "accuracy_check": accuracy_check,
}

if __name__ == "__main__":
    for name, make in EXAMPLES.items():
        os.makedirs(name, exist_ok=True)
        make(name)
