#!/usr/bin/env python3
"""Writes the two examples of partly measured MOI and of the comparison of
distributions of clones per infection, drawn like the other examples (see
make_examples.py, whose functions this uses) with fixed seeds, so running this
again writes the same files.
Run it from the examples folder: python3 tools/make_moi_examples.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_examples import (as_line, draw_samples, write_data,  # noqa: E402
                           write_parameters, zero_truncated_poisson)
import random  # noqa: E402

FREQ = {
    (0, 0, 0): 0.30, (0, 0, 1): 0.05, (0, 1, 0): 0.10, (0, 1, 1): 0.05,
    (1, 0, 0): 0.15, (1, 0, 1): 0.05, (1, 1, 0): 0.20, (1, 1, 1): 0.10,
}


def zero_truncated_negative_binomial(mean, dispersal):
    """A draw of the number of clones from a negative binomial (a Poisson
    whose mean is gamma distributed) without its zero class."""
    def draw(rng):
        while True:
            rate = rng.gammavariate(dispersal, mean / dispersal)
            n, p, r = 0, math.exp(-rate), rng.random()
            cumulative = p
            while r > cumulative and p > 0.0:
                n += 1
                p *= rate / n
                cumulative += p
            if n > 0:
                return n
    return draw


def partly_known_moi(folder):
    """Three codons; the MOI was measured in about 40% of the samples only."""
    rng = random.Random(9201)
    samples = draw_samples(rng, FREQ, 250, zero_truncated_poisson(1.5))
    lines = []
    for s in samples:
        measured = rng.random() < 0.4
        lines.append(as_line(s[:3]) + (f" {s[3]}" if measured else " 99"))
    write_data(folder, lines)
    write_parameters(
        folder,
        {"data_type": "3", "max_clones": "8", "clonality_known": "p", "distribution_type": "2"},
        {"data_type": "data_type: codons 1, 2 and 3, eight haplotypes",
         "max_clones": "max_clones: largest number of clones per infection",
         "clonality_known": "clonality_known: p, the MOI is measured in some samples (99 in the "
                            "others)",
         "distribution_type": "distribution_type: Poisson number of clones per infection"})
    with open(os.path.join(folder, "QDLparameters.txt"), "a") as out:
        out.write("0.4\tmeasured_moi_share: read only with p; the accuracy check measures the "
                  "MOI of this share of simulated samples\n")


def compare_distributions(folder):
    """MOI not measured; the clone numbers are overdispersed (negative
    binomial of dispersal 1), while the parameter file fits a Poisson."""
    rng = random.Random(9202)
    samples = draw_samples(rng, FREQ, 300, zero_truncated_negative_binomial(1.5, 1.0))
    write_data(folder, [as_line(s[:3]) + " 99" for s in samples])
    write_parameters(
        folder,
        {"data_type": "3", "max_clones": "12", "clonality_known": "n", "distribution_type": "2"},
        {"data_type": "data_type: codons 1, 2 and 3, eight haplotypes",
         "max_clones": "max_clones: room for the long tail of an overdispersed distribution",
         "clonality_known": "clonality_known: MOI not measured (99 in the data file)",
         "distribution_type": "distribution_type: Poisson; run with --compare-distributions to "
                              "weigh it against the others"})


EXAMPLES = {
    "partly_known_moi": partly_known_moi,
    "compare_distributions": compare_distributions,
}

if __name__ == "__main__":
    for name, make in EXAMPLES.items():
        os.makedirs(name, exist_ok=True)
        make(name)
