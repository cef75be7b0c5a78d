#!/usr/bin/env python3
"""The Python reader of the key chart rejects each line of fixtures/bad_chart_lines.txt, as
the C++ one does (tests/chart_reader_test.cpp), and reads the chart and the line that the
bad ones differ from: bios_chart_test.py"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bios_chart  # noqa: E402

GOOD = "A 0x41 97 65 1 0;30"


def bad_lines():
    """(what is wrong, the line) for each case of the table."""
    with open(os.path.join(HERE, "fixtures", "bad_chart_lines.txt"), encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                why, text = line.split("\t", 1)
                yield why, text.replace("\\s", " ").replace("\\t", "\t")


def read_alone(folder, text):
    path = os.path.join(folder, "chart.txt")
    with open(path, "w", encoding="utf-8") as chart:
        chart.write(text + "\n")
    return bios_chart.read(path)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        if read_alone(folder, GOOD) != [("A", 0x41, {"plain": [97], "shift": [65], "ctrl": [1],
                                                     "alt": [0, 30]})]:
            failures.append(f"not read as it should be: {GOOD!r}")
        cases = list(bad_lines())
        for why, text in cases:
            try:
                rows = read_alone(folder, text)
            except ValueError:
                continue
            failures.append(f"{why}: {text!r} read as {rows}")
    bios_chart.read()
    for failure in failures:
        print(failure)
    print(f"{len(cases) - len(failures)} of {len(cases)} bad lines rejected"
          if failures else f"all {len(cases)} bad lines rejected, the chart read")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
