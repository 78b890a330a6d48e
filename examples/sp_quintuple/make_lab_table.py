#!/usr/bin/env python3
"""Draws the made-up lab table of examples/sp_quintuple/lab_table.csv.

Three districts of 200 blood samples each, typed at five markers of
sulfadoxine-pyrimethamine resistance: dhfr N51I, C59R and S108N and dhps
A437G and K540E, each call in the 0/0.5/1 coding (0 wildtype only, 0.5 both
forms, 1 mutant only). No MOI was measured. Each sample is an infection of
one or more clones: the number of clones is a negative binomial of mean 2
and dispersal 1 (a gamma mixture of Poissons) conditioned on at least one
clone, and each clone carries one haplotype of the five markers drawn from
its district's frequencies below, as in east Africa, where the quintuple
mutant (dhfr 51I 59R 108N with dhps 437G 540E) is the most common. About
one call in a hundred is missing (NA), as when one amplicon fails.

The table is drawn with a fixed seed: running this script again writes the
same bytes. Run it from anywhere: python3 examples/sp_quintuple/make_lab_table.py
"""
import math
import pathlib
import random

MARKERS = ["dhfr_N51I", "dhfr_C59R", "dhfr_S108N", "dhps_A437G", "dhps_K540E"]
# Haplotype over the five markers in the order above, 1 = mutant: frequency.
DISTRICTS = {
    "Muheza": {"11111": 0.62, "11110": 0.08, "11100": 0.07, "10111": 0.06, "01111": 0.05,
               "00100": 0.03, "00000": 0.04, "10100": 0.03, "00111": 0.02},
    "Korogwe": {"11111": 0.55, "11110": 0.10, "11100": 0.09, "10111": 0.06, "01111": 0.05,
                "00100": 0.04, "00000": 0.06, "10100": 0.03, "00111": 0.02},
    "Handeni": {"11111": 0.70, "11110": 0.06, "11100": 0.05, "10111": 0.05, "01111": 0.04,
                "00100": 0.02, "00000": 0.03, "10100": 0.03, "00111": 0.02},
}
CLONE_MEAN = 2.0
CLONE_DISPERSAL = 1.0
PER_DISTRICT = 200
MISSING_SHARE = 0.01
rng = random.Random(20261213)


def poisson(mean):
    """A Poisson draw by counting uniform products (fine for small means)."""
    limit = math.exp(-mean)
    count, product = 0, rng.random()
    while product > limit:
        count += 1
        product *= rng.random()
    return count


def clone_number():
    """A negative binomial number of clones, at least one: a host with none
    is not infected and gives no sample."""
    while True:
        mean = rng.gammavariate(CLONE_DISPERSAL, CLONE_MEAN / CLONE_DISPERSAL)
        clones = poisson(mean)
        if clones >= 1:
            return clones


rows = []
number = 0
for district, freq in DISTRICTS.items():
    haplotypes = list(freq)
    weights = [freq[h] for h in haplotypes]
    for _ in range(PER_DISTRICT):
        number += 1
        clones = rng.choices(haplotypes, weights, k=clone_number())
        calls = []
        for marker in range(len(MARKERS)):
            mutants = sum(h[marker] == "1" for h in clones)
            call = "0" if mutants == 0 else "1" if mutants == len(clones) else "0.5"
            calls.append("NA" if rng.random() < MISSING_SHARE else call)
        rows.append([f"T{number:04d}", district, *calls])

path = pathlib.Path(__file__).with_name("lab_table.csv")
with open(path, "w", encoding="utf-8", newline="") as out:
    out.write(",".join(["sample_id", "district", *MARKERS]) + "\n")
    for row in rows:
        out.write(",".join(row) + "\n")
