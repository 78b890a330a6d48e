#!/usr/bin/env python3
"""Draws the made-up field data set of examples/field/QDLdatafile.txt.

Each blood sample is an infection of 1 to 5 clones (fixed weights, mean
about 2.1), each clone carrying one of eight haplotypes of three codons drawn
from fixed population frequencies.
The sample's genotype shows, per codon, wildtype only (0), mixed (1) or
mutant only (2). A few records are then spoiled the way field sheets are:
missing codes (99), an unknown MOI, a typing slip and a blank last line.
Run it from the examples folder: python3 tools/make_field_example.py
"""
import random

FREQ = {  # haplotype (codons 1, 2, 3; 1 = mutant): population frequency
    (0, 0, 0): 0.30, (0, 0, 1): 0.05, (0, 1, 0): 0.10, (0, 1, 1): 0.05,
    (1, 0, 0): 0.15, (1, 0, 1): 0.05, (1, 1, 0): 0.20, (1, 1, 1): 0.10,
}
MOI_WEIGHTS = [0.40, 0.30, 0.17, 0.09, 0.04]  # MOI 1..5
SAMPLES = 180
rng = random.Random(20261212)
haplotypes = list(FREQ)
weights = [FREQ[h] for h in haplotypes]

lines = []
for _ in range(SAMPLES):
    moi = rng.choices(range(1, 6), MOI_WEIGHTS)[0]
    clones = rng.choices(haplotypes, weights, k=moi)
    codes = []
    for codon in range(3):
        mutants = sum(c[codon] for c in clones)
        codes.append(0 if mutants == 0 else 2 if mutants == moi else 1)
    lines.append(f"{codes[0]} {codes[1]} {codes[2]} {moi}")

# Spoil a few records as field sheets are spoiled.
lines[17] = lines[17].rsplit(" ", 1)[0] + " 99"     # MOI not recorded
c = lines[44].split(); c[2] = "99"; lines[44] = " ".join(c)  # codon 3 failed to amplify
c = lines[90].split(); c[0] = "3"; lines[90] = " ".join(c)   # typing slip
c = lines[131].split(); c[1] = "99"; lines[131] = " ".join(c)
with open("field/QDLdatafile.txt", "w") as out:
    out.write("\n".join(lines) + "\n\n")
