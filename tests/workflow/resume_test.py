#!/usr/bin/env python3
"""A study interrupted by Ctrl-C and resumed with --rerun-incomplete: the
slice that was running when the signal came is run again, never joined as
it was, and the joined results are those of one uninterrupted run of all
the replicates with the same seed (report byte for byte with the start time
masked, QDLestimates.tsv the same file, QDLresults.json the same document
apart from the start time and the seconds each replicate took).

Usage: resume_test.py PROGRAM SOURCE_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import study_test  # noqa: E402  (reads PROGRAM and SOURCE_DIR from the same arguments)

# Replicates slow enough (about half a second each) that a slice is still
# running when the signal comes.
PARAMETERS = """3\tdata_type
3\tML_precision
2\tCI_precision
12\tmax_clones
n\tlose_minority_clones
0.1\tdetection_limit
n\tclonality_known
2\tdistribution_type
n\tcheck_hillclimb
y\tcheck_programme_accuracy
H\tsimulation_transmission_intensity
1000\trequired_dataset_size
1\trequired_reps: the workflow sets it
"""

CONFIG = """program: {program}
results: out
studies:
  accuracy:
    parameters: accuracy.txt
    replicates: 10
    slice: 5
    seed: 515
"""


def snakemake(work, *extra):
    return ["snakemake", "--snakefile", os.path.join(study_test.SOURCE, "workflow", "Snakefile"),
            "--configfile", "config.yaml", *extra, "study"]


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        study_test.write(os.path.join(work, "accuracy.txt"), PARAMETERS)
        study_test.write(os.path.join(work, "config.yaml"),
                         CONFIG.format(program=study_test.PROGRAM))
        study = os.path.join(work, "out", "studies", "accuracy")
        first = os.path.join(study, "slice_1-5")

        # Ctrl-C on a terminal signals the whole foreground group: snakemake
        # and the run it started.
        interrupted = subprocess.Popen(snakemake(work, "--cores", "1"), cwd=work,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)

        def first_slice_under_way():
            try:
                return b"Starting replicate number 2" in study_test.read(
                    os.path.join(first, "QDLoutput.txt"))
            except OSError:
                return False

        if not wait_for(first_slice_under_way, 300):
            interrupted.kill()
            print("FAILED: the first slice never reached its second replicate")
            return 1
        os.killpg(interrupted.pid, signal.SIGINT)
        interrupted.wait(timeout=300)
        if os.path.exists(os.path.join(first, "slice-completed")):
            failures.append("the interrupted slice is marked completed")
        results = study_test.read(os.path.join(first, "QDLresults.json"))
        if b'"completed": false' not in results:
            failures.append("the interrupted slice's results do not say it did not complete")
        if os.path.exists(os.path.join(study, "merged", "QDLresults.json")):
            failures.append("a merge ran on an interrupted study")

        resumed = subprocess.run(snakemake(work, "--cores", "2", "--rerun-incomplete"),
                                 cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, timeout=600)
        if resumed.returncode != 0:
            print(resumed.stdout)
            print("FAILED: the resumed study ended with status", resumed.returncode)
            return 1
        merged = os.path.join(study, "merged")
        single = study_test.single_run(work, "accuracy", PARAMETERS, 10, 515, None)
        if study_test.masked_report(os.path.join(merged, "QDLoutput.txt")) != \
                study_test.masked_report(os.path.join(single, "QDLoutput.txt")):
            failures.append("the joined report is not the uninterrupted run's report")
        if study_test.read(os.path.join(merged, "QDLestimates.tsv")) != \
                study_test.read(os.path.join(single, "QDLestimates.tsv")):
            failures.append("QDLestimates.tsv differs from the uninterrupted run's")
        if study_test.comparable_results(os.path.join(merged, "QDLresults.json")) != \
                study_test.comparable_results(os.path.join(single, "QDLresults.json")):
            failures.append("QDLresults.json differs from the uninterrupted run's")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
