#!/usr/bin/env python3
"""CITATION.cff names the program, its version and its licence as the
build and LICENSE do.

usage: citation_test.py SOURCE_DIR VERSION
"""
import os
import sys


def main():
    source, version = sys.argv[1:3]
    fields = {}
    with open(os.path.join(source, "CITATION.cff"), encoding="utf-8") as citation:
        for line in citation:
            if ":" in line and not line.startswith((" ", "-")):
                key, value = line.split(":", 1)
                fields[key] = value.strip()
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as licence:
        first_line = licence.readline().strip()
    expected = {"title": "Quorandelith", "version": version, "license": "MIT"}
    faults = [f"{key} is {fields.get(key)!r}, not {value!r}" for key, value in expected.items()
              if fields.get(key) != value]
    if first_line != "MIT License":
        faults.append(f"LICENSE begins {first_line!r}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
