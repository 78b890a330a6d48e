#!/usr/bin/env python3
"""A small study through the Snakemake workflow, joined from slices, against
one run of all its replicates with the same seed: an accuracy check of 20
replicates in slices of 5, and a convergence check of 6 replicates in slices
of 4 (the last slice shorter). The joined report, with the start time
masked, must be the single run's report byte for byte (its summary lines
included), QDLestimates.tsv the same file, and QDLresults.json the same
document apart from the start time and the seconds each replicate took.

Usage: study_test.py PROGRAM SOURCE_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAM, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

ACCURACY = """1\tdata_type
3\tML_precision
2\tCI_precision
3\tmax_clones
n\tlose_minority_clones
0.1\tdetection_limit
y\tclonality_known
0\tdistribution_type
n\tcheck_hillclimb
y\tcheck_programme_accuracy
L\tsimulation_transmission_intensity
30\trequired_dataset_size
1\trequired_reps: the workflow sets it
"""

CONVERGENCE = ACCURACY.replace("y\tcheck_programme_accuracy", "n\tcheck_programme_accuracy") \
    .replace("n\tcheck_hillclimb", "y\tcheck_hillclimb")
DATA = "0 0 0 1\n2 0 0 1\n0 0 0 2\n1 0 0 2\n2 0 0 1\n0 0 0 1\n1 0 0 3\n2 0 0 2\n"

CONFIG = """program: {program}
results: out
studies:
  accuracy:
    parameters: accuracy.txt
    replicates: 20
    slice: 5
    seed: 4242
  convergence:
    parameters: convergence.txt
    data: data.txt
    replicates: 6
    slice: 4
    seed: 77
"""


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path):
    """The bytes of a file: a report may hold bytes that are not UTF-8."""
    with open(path, "rb") as f:
        return f.read()


def masked_report(path):
    return re.sub(rb"^Analysis started .*$", b"Analysis started <masked>", read(path), count=1,
                  flags=re.M)


def comparable_results(path):
    doc = json.loads(read(path).decode("utf-8"))
    del doc["started"]
    for replicate in doc["replicates"]:
        del replicate["seconds"]
    return doc


def single_run(work, name, parameters, replicates, seed, data):
    folder = os.path.join(work, "single_" + name)
    os.mkdir(folder)
    write(os.path.join(folder, "QDLparameters.txt"),
          parameters.replace("1\trequired_reps", f"{replicates}\trequired_reps"))
    if data:
        write(os.path.join(folder, "QDLdatafile.txt"), data)
    subprocess.run([PROGRAM, "run", folder, "--seed", str(seed)], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "accuracy.txt"), ACCURACY)
        write(os.path.join(work, "convergence.txt"), CONVERGENCE)
        write(os.path.join(work, "data.txt"), DATA)
        write(os.path.join(work, "config.yaml"), CONFIG.format(program=PROGRAM))
        run = subprocess.run(
            ["snakemake", "--snakefile", os.path.join(SOURCE, "workflow", "Snakefile"),
             "--configfile", "config.yaml", "--cores", "2", "study"],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        if run.returncode != 0:
            print(run.stdout)
            print("snakemake failed with status", run.returncode)
            return 1
        cases = [("accuracy", ACCURACY, 20, 4242, None, ["slice_1-5", "slice_16-20"]),
                 ("convergence", CONVERGENCE, 6, 77, DATA, ["slice_1-4", "slice_5-6"])]
        for name, parameters, replicates, seed, data, some_slices in cases:
            study = os.path.join(work, "out", "studies", name)
            for slice_name in some_slices:
                if not os.path.isdir(os.path.join(study, slice_name)):
                    failures.append(f"{name}: no folder {slice_name}")
            merged = os.path.join(study, "merged")
            single = single_run(work, name, parameters, replicates, seed, data)
            joined_report = masked_report(os.path.join(merged, "QDLoutput.txt"))
            single_report = masked_report(os.path.join(single, "QDLoutput.txt"))
            summary_start = b"Programe has run" if name == "convergence" else b"a proportion "
            if summary_start not in joined_report:
                failures.append(f"{name}: the joined report has no summary")
            if joined_report != single_report:
                failures.append(f"{name}: the joined report is not the single run's report")
            if read(os.path.join(merged, "QDLestimates.tsv")) != \
                    read(os.path.join(single, "QDLestimates.tsv")):
                failures.append(f"{name}: QDLestimates.tsv differs from the single run's")
            joined = comparable_results(os.path.join(merged, "QDLresults.json"))
            alone = comparable_results(os.path.join(single, "QDLresults.json"))
            if joined != alone:
                failures.append(f"{name}: QDLresults.json differs from the single run's")
            if joined["replicates"][-1]["replicate"] != replicates:
                failures.append(f"{name}: the joined results do not end at replicate {replicates}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
