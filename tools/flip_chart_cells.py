#!/usr/bin/env python3
"""Checks that the unit tests notice a wrong code in the program's key table.

flip_chart_cells.py [--seed N] [--count N] [--build DIR]

Picks COUNT cells of kKeyChart (report/keys/key_chart.h) that hold a code, at random from
SEED, and for each one in turn flips one bit of its code, rebuilds the unit tests in the
build tree DIR (build/ci, configured), runs them, and puts the file back. Prints one line a
cell: the key, the state, the old and the new code, and the tests that failed; exits 1 if a
change went unnoticed. Each cell takes a rebuild of what includes the table (about half a
minute at most with -j6; some seconds with a warm build tree).
"""
import argparse
import os
import random
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHART = os.path.join(ROOT, "report", "keys", "key_chart.h")
STATES = ["plain", "shift", "ctrl", "alt"]
ENTRY = r"(?:ch|ex)\((?:'(?:\\.|[^'\\])'|0x[0-9A-Fa-f]+)\)|none"
ROW = re.compile(rf"^(\s*\{{)([^,]+)(,\s*)((?:(?:{ENTRY}),?\s*){{4}})(\}},\s*)$")


def cells(lines):
    """(line index, key, state, entry text, start and end of the entry in the line)."""
    found = []
    for index, line in enumerate(lines):
        row = ROW.match(line)
        if not row:
            continue
        offset = row.start(4)
        for state, entry in zip(STATES, re.finditer(ENTRY, row.group(4))):
            if entry.group() != "none":
                found.append((index, row.group(2).strip(), state, entry.group(),
                              offset + entry.start(), offset + entry.end()))
    return found


def value(entry):
    kind, text = re.fullmatch(r"(ch|ex)\((.*)\)", entry).groups()
    if text.startswith("'"):
        text = text[1:-1]
        return kind, ord(text.encode().decode("unicode_escape"))
    return kind, int(text, 16)


def failed_tests(build):
    built = subprocess.run(["cmake", "--build", build, "--target", "unit_tests", "-j6"],
                           capture_output=True, text=True)
    if built.returncode != 0:
        return ["(build failed)"]
    ran = subprocess.run([os.path.join(build, "tests", "unit_tests"), "--gtest_brief=1"],
                         capture_output=True, text=True)
    failed = sorted(set(re.findall(r"^\[  FAILED  \] ([\w/.]+)", ran.stdout, re.M)))
    return failed if ran.returncode != 0 else []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--count", type=int, default=24)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "ci"))
    args = parser.parse_args()
    original = open(CHART).read()
    lines = original.split("\n")
    rng = random.Random(args.seed)
    picked = rng.sample(cells(lines), args.count)
    missed = 0
    print(f"seed {args.seed}, {args.count} cells")
    try:
        for index, key, state, entry, start, end in picked:
            kind, old = value(entry)
            new = old ^ (1 << rng.randrange(8))
            changed = list(lines)
            changed[index] = f"{lines[index][:start]}{kind}(0x{new:02X}){lines[index][end:]}"
            open(CHART, "w").write("\n".join(changed))
            failed = failed_tests(args.build)
            missed += not failed
            print(f"{key:14} {state:6} {kind}(0x{old:02X}) -> {kind}(0x{new:02X})  "
                  f"{'FAIL' if failed else 'pass'}  {' '.join(failed)}", flush=True)
    finally:
        open(CHART, "w").write(original)
        subprocess.run(["cmake", "--build", args.build, "--target", "unit_tests", "-j6"],
                       capture_output=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
