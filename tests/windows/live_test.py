#!/usr/bin/env python3
"""keyprobe.exe in Wine's consoles: live_test.py KEYPROBE_EXE [CONSOLE...]

Runs keyprobe.exe in Wine's graphical console (wineconsole under Xvfb, typed into with
xdotool) and in its terminal console (wine64 in a tmux pane, given the bytes xterm sent),
types every cell of the BIOS chart, each key plain, with Shift, with Ctrl and with Alt, and
checks the codes keyprobe printed for each against the chart as its documentation gives it
(tests/fixtures/bios_key_chart.txt). The cells where Wine delivers other records than
Windows are listed, with their records, in wine_limits.py; every other cell must give the
chart's codes.
Exits 77 (skipped) when Wine, Xvfb, xdotool, xset or tmux is not installed.
"""
import collections
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_consoles  # noqa: E402
import wine_limits  # noqa: E402

SKIPPED = 77
ANSWER = 5  # seconds for keyprobe to answer a press
NOTHING = 0.5  # seconds a press that gives nothing is watched for a late code
SETTLE = 0.08  # seconds watched after the codes came, for any more
START = 60  # seconds for the console and keyprobe to come up
GIVE_UP = 5  # presses in a row that gave nothing when something was due


def read_lines(path):
    return open(path).read().split("\n")[:-1]


def wait_lines(path, count, timeout):
    deadline = time.monotonic() + timeout
    while len(read_lines(path)) < count and time.monotonic() < deadline:
        time.sleep(0.01)
    return read_lines(path)


def pane_state(session):
    """The state letter of the terminal console's program, or None once it has ended."""
    found = session._tmux("display-message", "-p", "-t", "wine", "#{pane_pid}", check=False)
    if found.returncode != 0 or not found.stdout.strip():
        return None
    try:
        with open(f"/proc/{found.stdout.strip()}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def check_run(session, keyprobe, cells, expected, table, report):
    out = os.path.join(session.home, "keyprobe.out")
    failures = []
    with session.start([keyprobe, "1000000"], out):
        # Typed ahead, a first Space waits in the console's buffer until keyprobe reads it.
        session.press("Space", "plain")
        if not wait_lines(out, 1, START):
            return [f"keyprobe gave nothing for the first Space in {START} s"]
        seen = len(read_lines(out))
        silent = 0
        for key, state in cells:
            want = expected[(key, state)]
            signal = wine_consoles.signal_keys(session.console).get((key, state))
            typed = session.press(key, state)
            if typed and want:
                wait_lines(out, seen + len(want), ANSWER)
            time.sleep(SETTLE if want else NOTHING if typed else 0)
            lines = read_lines(out)
            got = [int(code) for code in lines[seen:]]
            seen = len(lines)
            if signal:
                ended = wine_consoles.xsession.wait_until(lambda: pane_state(session) is None, 1)
                print(f"{session.console:12} {state:5} {key:9} {signal}: the program "
                      f"{'ended' if ended else 'went on waiting'}", flush=True)
            kind = wine_limits.READINGS[session.console].get((key, state), ("right",))[0]
            if signal and got and got == table[(key, state)]:
                want, kind = got, "right"  # delivered as a key after all
            verdict = "ok" if got == want else "FAIL"
            report[kind] += got == want
            print(f"{session.console:12} {state:5} {key:9} {' '.join(map(str, got)) or 'nothing':18}"
                  f" want {' '.join(map(str, want)) or 'nothing':18} {kind:8} {verdict}",
                  flush=True)
            if got != want:
                failures.append(f"{state} {key}: got {got or 'nothing'}, want {want or 'nothing'}")
            silent = silent + 1 if want and not got else 0
            if silent == GIVE_UP:
                failures.append(f"gave up after {GIVE_UP} presses in a row that gave nothing")
                break
    return failures


def check(console, keyprobe):
    expected = wine_consoles.expected_codes(console)
    table = wine_consoles.expected_codes(console, readings=False)
    report = collections.Counter()
    failures = []
    started = time.monotonic()
    with wine_consoles.Session(console) as session:
        for cells in wine_consoles.runs(console):
            failures += check_run(session, keyprobe, cells, expected, table, report)
            if failures:
                break
    counts = ", ".join(f"{report[kind]} {kind}" for kind in ("right", "wine", "no-row",
                                                               "terminal"))
    print(f"{console}: {counts} (of {len(wine_consoles.CELLS)} cells) in "
          f"{time.monotonic() - started:.0f} s")
    return [f"{console}: {failure}" for failure in failures]


def main():
    keyprobe = os.path.abspath(sys.argv[1])
    consoles = sys.argv[2:] or wine_consoles.CONSOLES
    missing = sorted({program for console in consoles
                      for program in wine_consoles.missing_programs(console)})
    if missing:
        print(f"skipped: not installed: {' '.join(missing)}")
        return SKIPPED
    failures = []
    for console in consoles:
        failures += check(console, keyprobe)
    for failure in failures:
        print("FAILED", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
