#!/usr/bin/env python3
"""Records what the browser terminals send for every key of the key table in each state,
then checks each recording against the key chart:
    tests/terminals/browser/record.sh [xtermjs] [hterm]   (installs what is missing first)

Writes tests/fixtures/terminals/NAME.txt as tests/terminals/record.py does, and prints a
table: set-up | right | decoder fault | terminal limit (fixture_verdicts, which the build
has made).
"""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import browsers  # noqa: E402
import record  # noqa: E402 (tests/terminals/record.py)

VERDICTS = os.path.join(HERE, "..", "..", "..", "build", "ci", "tests", "terminals",
                        "fixture_verdicts")


def main():
    names = sys.argv[1:] or list(browsers.TERMINALS)
    started = time.monotonic()
    sys.argv[1:] = names
    try:
        record.main()
    finally:
        print(f"recorded in {time.monotonic() - started:.0f} s")
        fixtures = [os.path.join(record.FIXTURES, f"{name}.txt") for name in names]
        fixtures = [path for path in fixtures if os.path.exists(path)]
        if fixtures:
            subprocess.run([VERDICTS, "--cells", *fixtures], check=True)


if __name__ == "__main__":
    main()
