#!/usr/bin/env python3
"""Records what Wine's consoles deliver for every cell of the key table:
record.py KEY_RECORDER FIXTURE_DIR [CONSOLE...]

Runs key_recorder.exe in each console (wine_consoles.py), types each key in each state as a
real key press, and writes the key records that came for it, one line a cell, to
FIXTURE_DIR/CONSOLE.txt, which the unit tests replay through the key wait.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_consoles  # noqa: E402
import wine_limits  # noqa: E402

HEADER = """\
# {about}.
# Recorded by tests/windows/record.sh with {wine}.
# KEY STATE RECORDS [KIND: why the wait does not give the table's codes here, as listed in
# tests/windows/wine_limits.py: wine, no-row or terminal]
# Each record, in order: bKeyDown:wRepeatCount:wVirtualKeyCode:wVirtualScanCode:uChar:
# dwControlKeyState, in hex (uChar as ReadConsoleInputA gives it), or none.
"""


def record(console, recorder, fixture_dir):
    recorded = {}
    with wine_consoles.Session(console) as session:
        for run, cells in enumerate(wine_consoles.runs(console)):
            out = os.path.join(session.home, f"records-{run}.txt")
            with session.start([recorder], out):
                # The recorder is up once a first press comes back.
                for _ in range(50):
                    session.press("Space", "plain")
                    if wine_consoles.wait_quiet(out, 0, timeout=0.5):
                        break
                lines = wine_consoles.wait_quiet(out, 0)
                for key, state in cells:
                    now = lines
                    if session.press(key, state):
                        now = wine_consoles.wait_quiet(out, len(lines))
                    recorded[(key, state)] = now[len(lines):]
                    lines = now
                    print(f"{console:12} {state:5} {key:9} "
                          f"{' '.join(recorded[(key, state)]) or 'none'}", flush=True)
    version = subprocess.run([wine_consoles.WINE, "--version"], capture_output=True,
                             text=True).stdout.strip()
    readings = wine_limits.READINGS[console]
    with open(os.path.join(fixture_dir, f"{console}.txt"), "w") as fixture:
        fixture.write(HEADER.format(about=wine_consoles.ABOUT[console], wine=version))
        for key, state in wine_consoles.CELLS:
            records = recorded[(key, state)]
            fields = [key, state, " ".join(r.replace(" ", ":") for r in records) or "none"]
            if (key, state) in readings:
                fields.append(readings[(key, state)][0])
            fixture.write(" ".join(fields) + "\n")


def main():
    recorder, fixture_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    for console in sys.argv[3:] or wine_consoles.CONSOLES:
        missing = wine_consoles.missing_programs(console)
        if missing:
            print(f"{console}: not installed: {' '.join(missing)}")
            return 1
        record(console, recorder, fixture_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
