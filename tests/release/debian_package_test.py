#!/usr/bin/env python3
"""The Debian package of the build: made with cpack, unpacked with dpkg-deb,
its Depends held against the libraries the program links, the unpacked
program run, its manual page opened with man, its bash completion asked.

usage: debian_package_test.py CPACK BUILD_DIR VERSION
"""
import glob
import os
import shlex
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def depends_packages(deb):
    """The package names of the Depends field, versions left out."""
    field = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
    return {entry.split()[0] for entry in field.split(",") if entry.strip()}


def needed_libraries(binary):
    """The NEEDED entries of the program's dynamic section."""
    return [line.split()[1] for line in run(["objdump", "-p", binary]).splitlines()
            if line.strip().startswith("NEEDED")]


def owning_package(library, binary):
    """The installed package that holds the library the program loads."""
    for line in run(["ldd", binary]).splitlines():
        parts = line.split()
        if parts and parts[0] == library and "=>" in parts and len(parts) > 2:
            return package_of_file(parts[2])
    return None


def package_of_file(path):
    """The package dpkg lists for a file, under any of its names: with /usr
    merged, dpkg may know /lib/... for what ldd finds in /usr/lib/..."""
    names = []
    for name in (path, os.path.realpath(path)):
        names += [name, name[len("/usr"):] if name.startswith("/usr/") else "/usr" + name]
    for name in names:
        found = subprocess.run(["dpkg", "-S", name], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    return None


def completions(script, words):
    """What the bash completion offers for the words typed so far."""
    line = " ".join(shlex.quote(word) for word in words)
    command = (f'source "{script}"; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; '
               '_quorandelith; printf "%s\\n" "${COMPREPLY[@]}"')
    return set(run(["bash", "-c", command]).split())


def main():
    cpack, build, version = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B",
             scratch])
        debs = glob.glob(os.path.join(scratch, "*.deb"))
        check(len(debs) == 1, f"cpack made {len(debs)} packages")
        deb = debs[0]
        check(run(["dpkg-deb", "-f", deb, "Version"]).strip() == version, "the package version")

        root = os.path.join(scratch, "root")
        run(["dpkg-deb", "-x", deb, root])
        binary = os.path.join(root, "usr", "bin", "quorandelith")

        # Every library the program links comes from a declared dependency.
        depends = depends_packages(deb)
        needed = needed_libraries(binary)
        for library in ("libcsv", "libnlopt", "libzip", "libexpat", "libstdc++"):
            check(any(name.startswith(library) for name in needed), f"{library} is not linked")
        for library in needed:
            owner = owning_package(library, binary)
            check(owner is not None, f"{library} is not found by ldd")
            check(owner in depends, f"{library} comes from {owner}, not in Depends {depends}")

        out = run([binary, "--version"])
        check(out == f"quorandelith {version}\n", f"--version printed {out!r}")

        manual = os.path.join(root, "usr", "share", "man", "man1", "quorandelith.1")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        page = run(["man", "-l", "-P", "cat", manual], env=env)
        for text in ("NAME", "quorandelith", "SUBCOMMANDS", "quorandelith run",
                     "quorandelith import", "--compare-distributions", "QDLoutput.txt"):
            check(text in page, f"the manual page lacks {text!r}")

        docs = os.path.join(root, "usr", "share", "doc", "quorandelith")
        for name in ("copyright", "CITATION.cff"):
            check(os.path.isfile(os.path.join(docs, name)), f"no {name} in {docs}")

        script = os.path.join(root, "usr", "share", "bash-completion", "completions",
                              "quorandelith")
        cases = [
            (["quorandelith", "im"], {"import"}),
            (["quorandelith", "--v"], {"--version"}),
            (["quorandelith", "run", "--comp"], {"--compare-distributions"}),
            (["quorandelith", "import", "--coding", "012"], {"012-both", "012-mixed"}),
            (["quorandelith", "merge", "--"], {"--help", "--version", "--out"}),
            (["quorandelith", "batch", "--seed", ""], set()),
        ]
        for words, expected in cases:
            got = completions(script, words)
            check(got == expected, f"{' '.join(words)!r} completes to {got}, not {expected}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
