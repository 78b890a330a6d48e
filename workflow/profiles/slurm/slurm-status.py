#!/usr/bin/env python3
"""Tells Snakemake how a Slurm job stands: prints running, success or failed.

Asks sacct first (clusters that keep accounting), then scontrol (which knows
a job until some minutes after it ended). A job neither knows is reported
running, so that a passing fault of the controller does not fail the job;
Snakemake asks again.
"""
import subprocess
import sys

FAILED = {"BOOT_FAIL", "CANCELLED", "DEADLINE", "FAILED", "NODE_FAIL", "OUT_OF_MEMORY",
          "PREEMPTED", "REVOKED", "TIMEOUT"}


def state_from_sacct(job):
    try:
        out = subprocess.run(["sacct", "-j", job, "-X", "-n", "-P", "--format=State"],
                             capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if out.returncode != 0 or not out.stdout.strip():
        return None
    return out.stdout.split()[0].split()[0]


def state_from_scontrol(job):
    try:
        out = subprocess.run(["scontrol", "-o", "show", "job", job],
                             capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    for field in out.stdout.split():
        if field.startswith("JobState="):
            return field.split("=", 1)[1]
    return None


def main():
    job = sys.argv[1].split(";")[0]
    state = state_from_sacct(job) or state_from_scontrol(job)
    if state is None:
        print("running")
    elif state == "COMPLETED":
        print("success")
    elif state.split()[0] in FAILED or state.startswith("CANCELLED"):
        print("failed")
    else:
        print("running")


if __name__ == "__main__":
    main()
