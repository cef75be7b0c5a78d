#!/usr/bin/env python3
"""keyprobe.exe in Wine's consoles:
    live_test.py [--prefix DIR] KEYPROBE_EXE [CONSOLE[:STATE[:N/M]]...]
    live_test.py --prefix DIR --make-prefix CONSOLE
    live_test.py --list

Runs keyprobe.exe in Wine's graphical console (wineconsole under Xvfb, typed into with
xdotool) and in its terminal console (wine64 in a tmux pane, given the bytes xterm sent),
types every cell of the BIOS chart, each key plain, with Shift, with Ctrl and with Alt, and
checks the codes keyprobe printed for each against the chart as its documentation gives it
(tests/fixtures/bios_key_chart.txt). The cells where Wine delivers other records than
Windows are listed, with their records, in wine_limits.py; every other cell must give the
chart's codes.
Exits 77 (skipped) when Wine, Xvfb, xdotool, xset or tmux is not installed. With a
STATE, only the keys in that state are typed, and with N/M only the Nth of M parts of
them, in the chart's order; with --prefix, the sessions share the Wine prefix DIR, made
there the first time (or by --make-prefix), and must run one after the other. --list
prints each part of a console that the tests run one at a time, its console, and why it
would be skipped.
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
# Deadlines, not delays: each wait ends as soon as what it waits for has come.
ANSWER = 30  # seconds for a press's codes, and then the mark's, to come
START = wine_consoles.xsession.START  # seconds for the console and keyprobe to come up
GIVE_UP = 3  # presses in a row that gave nothing when something was due
# After each press, a key typed as a mark: the console queues the records in order, so the
# codes before the mark's are all the press gave, late ones too, and a press that gives
# nothing is seen to at once. The first of these whose codes the press's do not share.
MARKS = [("A", "plain"), ("B", "plain")]


def read_lines(path):
    return open(path).read().split("\n")[:-1]


def wait_lines(path, count, timeout):
    deadline = time.monotonic() + timeout
    while len(read_lines(path)) < count and time.monotonic() < deadline:
        time.sleep(0.01)
    return read_lines(path)


def codes_to_mark(path, seen, mark):
    """The codes after the first seen lines up to the mark's codes, and the number of lines
    read through the mark's; None for the codes while the mark has not come."""
    lines = [int(code) for code in read_lines(path)[seen:]]
    for at in range(len(lines) - len(mark) + 1):
        if lines[at:at + len(mark)] == mark:
            return lines[:at], seen + at + len(mark)
    return None, seen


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
            mark = next(cell for cell in MARKS
                        if cell != (key, state) and not set(expected[cell]) & set(want))
            session.press(key, state)
            # Every code the press must give first: in the terminal console a mark typed at
            # once could be read with the press's bytes as one key (Esc, then a, is Alt+A).
            wait_lines(out, seen + len(want), ANSWER)
            # A press that ends the program may have closed the console by now.
            session.press(*mark, check=not signal)
            came = lambda: codes_to_mark(out, seen, expected[mark])[0] is not None  # noqa: E731
            if signal:
                # The program ends, is stopped, or reads the mark.
                wine_consoles.rig.wait_until(
                    lambda: pane_state(session) in (None, "T") or came(), ANSWER)
                ended = pane_state(session) is None
                print(f"{session.console:12} {state:5} {key:9} {signal}: the program "
                      f"{'ended' if ended else 'went on waiting'}", flush=True)
            elif not wine_consoles.rig.wait_until(came, ANSWER):
                failures.append(f"{state} {key}: no code for the mark after it "
                                f"({' '.join(mark)}) within {ANSWER} s")
            got, seen = codes_to_mark(out, seen, expected[mark])
            if got is None:  # the mark never came: whatever did is the press's
                got = [int(code) for code in read_lines(out)[seen:]]
                seen += len(got)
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


def check(console, keyprobe, state=None, part=None, prefix=None):
    """Types the cells of the console, or its cells in one state, or a part of those: "N/M",
    the Nth of M runs of keys in the table's order."""
    expected = wine_consoles.expected_codes(console)
    table = wine_consoles.expected_codes(console, readings=False)
    cells = [cell for cell in wine_consoles.CELLS if state in (None, cell[1])]
    if part:
        number, parts = map(int, part.split("/"))
        size = -(-len(cells) // parts)
        cells = cells[(number - 1) * size:number * size]
    report = collections.Counter()
    failures = []
    started = time.monotonic()
    with wine_consoles.Session(console, prefix) as session:
        for run in wine_consoles.runs(console, cells):
            failures += check_run(session, keyprobe, run, expected, table, report)
            if failures:
                break
    counts = ", ".join(f"{report[kind]} {kind}" for kind in ("right", "wine", "no-row",
                                                               "terminal"))
    name = " ".join(filter(None, [console, state, part]))
    print(f"{name}: {counts} (of {len(cells)} cells) in {time.monotonic() - started:.0f} s")
    return [f"{name}: {failure}" for failure in failures]


PARTS = 2  # runs of each state's keys, so that one takes a few seconds


def setups():
    """Each console in each state, in parts: runs of a size that shows the progress."""
    return [(console, state, f"{number}/{PARTS}") for console in wine_consoles.CONSOLES
            for state, _ in wine_consoles.keys.STATES for number in range(1, PARTS + 1)]


def skip_reason(console):
    missing = wine_consoles.missing_programs(console)
    return f"not installed: {' '.join(missing)}" if missing else None


def main():
    arguments = sys.argv[1:]
    if arguments == ["--list"]:
        for console, state, part in setups():
            print(f"{console}:{state}:{part}", console, skip_reason(console) or "", sep="\t")
        return 0
    prefix = None
    if arguments[:1] == ["--prefix"]:
        prefix, arguments = os.path.abspath(arguments[1]), arguments[2:]
    if prefix and arguments[:1] == ["--make-prefix"]:
        console = arguments[1]
        reason = skip_reason(console)
        if reason:
            print(f"skipped: {reason}")
            return SKIPPED
        started = time.monotonic()
        with wine_consoles.Session(console, prefix):
            print(f"{console}: Wine prefix {prefix} in {time.monotonic() - started:.0f} s")
        return 0
    keyprobe = os.path.abspath(arguments[0])
    chosen = [(*name.split(":"), None, None)[:3] for name in arguments[1:]] or \
        [(console, None, None) for console in wine_consoles.CONSOLES]
    missing = sorted({program for console, _, _ in chosen
                      for program in wine_consoles.missing_programs(console)})
    if missing:
        print(f"skipped: not installed: {' '.join(missing)}")
        return SKIPPED
    failures = []
    for console, state, part in chosen:
        failures += check(console, keyprobe, state, part, prefix)
    for failure in failures:
        print("FAILED", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
