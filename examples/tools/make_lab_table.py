#!/usr/bin/env python3
"""Draws the made-up lab table of examples/lab_table/lab_table.csv.

Two sites of 20 blood samples each, dhfr calls at N51I, C59R and S108N in
the 0/0.5/1 coding (0 wildtype only, 0.5 both forms, 1 mutant only) and the
MOI. Each sample is an infection of 1 to 3 clones, each clone carrying one
of the five dhfr haplotypes drawn from its site's frequencies. A few rows
are then spoiled the way lab sheets are: a missing call, a call no coding
has, a sample ID typed twice, a mixed call in a sample of one clone, an
MOI written as a word and a blank MOI. The file starts with a UTF-8
byte-order mark and has CRLF line ends, as spreadsheets save it.
Run it from the examples folder: python3 tools/make_lab_table.py
"""
import random

SITES = {  # haplotype (N51I, C59R, S108N; 1 = mutant): frequency
    "Kisumu": {(0, 0, 0): 0.15, (0, 0, 1): 0.15, (0, 1, 1): 0.20, (1, 0, 1): 0.10,
               (1, 1, 1): 0.40},
    "Blantyre North": {(0, 0, 0): 0.45, (0, 0, 1): 0.20, (0, 1, 1): 0.15, (1, 0, 1): 0.05,
                       (1, 1, 1): 0.15},
}
MOI_WEIGHTS = [0.45, 0.35, 0.20]  # MOI 1..3
PER_SITE = 20
rng = random.Random(20261213)

rows = []
number = 0
for site, freq in SITES.items():
    haplotypes = list(freq)
    weights = [freq[h] for h in haplotypes]
    for _ in range(PER_SITE):
        number += 1
        moi = rng.choices(range(1, 4), MOI_WEIGHTS)[0]
        clones = rng.choices(haplotypes, weights, k=moi)
        calls = []
        for codon in range(3):
            mutants = sum(c[codon] for c in clones)
            calls.append("0" if mutants == 0 else "1" if mutants == moi else "0.5")
        day = 3 + number % 25
        rows.append([f"S{number:03d}", site, f"2026-03-{day:02d}", *calls, str(moi)])

rows[4][4] = "NA"          # a missing call at C59R
rows[9][5] = "1.5"         # a call no coding has
rows[14][0] = rows[13][0]  # a sample ID typed twice
rows[22][6] = "1"          # one clone ...
rows[22][3] = "0.5"        # ... with a mixed call
rows[27][6] = "two"        # an MOI written as a word
rows[31][6] = ""           # a blank MOI

with open("lab_table/lab_table.csv", "w", encoding="utf-8-sig", newline="") as out:
    out.write("sample_id,site,collected,N51I,C59R,S108N,MOI\r\n")
    for row in rows:
        out.write(",".join(row) + "\r\n")
