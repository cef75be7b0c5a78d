#!/usr/bin/env python3
"""Records what real terminals send for every key of the key table in each state.

    tests/terminals/record.sh [TERMINAL...]     (installs what is missing, then runs this)

Writes tests/fixtures/terminals/TERMINAL.txt for each terminal (all of them in
xsession.TERMINALS by default, foot among them). Each terminal runs recorder.py under Xvfb
(foot under a headless sway); every press is typed as a real key event, and its bytes are the ones
the terminal sent between the mark before it and the quiet after it. The fixture has one line a press:
    KEY STATE HEX [ambiguous]
HEX is "none" when the terminal sent nothing; "ambiguous" marks bytes that another press of
the same terminal also sent, so that they cannot say which key was pressed.
"""
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keys  # noqa: E402
import wsession  # noqa: E402,F401 (foot, under a headless sway)
import xsession  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "terminals")
FIRST_BYTE_WAIT = 1.0  # with nothing by then, the terminal sent nothing
QUIET = 0.15  # a press is over once nothing more came for this long


class Log:
    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = ""

    def lines(self):
        """The complete lines written since the last call."""
        with open(self.path) as log:
            log.seek(self.offset)
            data = log.read()
            self.offset = log.tell()
        *complete, self.partial = (self.partial + data).split("\n")
        return complete


def record_press(display, control, log, label, keyspec):
    control.write(f"mark {label}\n")
    control.flush()
    if not xsession.wait_until(lambda: f"mark {label}" in log.lines(), 10):
        raise RuntimeError(f"the recorder did not take mark {label}")
    display.key(keyspec)
    sent = b""
    start = last = time.monotonic()
    while True:
        now = time.monotonic()
        if (sent and now - last > QUIET) or (not sent and now - start > FIRST_BYTE_WAIT):
            return sent
        for line in log.lines():
            if line.startswith("bytes "):
                sent += bytes.fromhex(line.split()[2])
                last = time.monotonic()
        time.sleep(0.01)


def record(display, name):
    work = display.home
    log_path = os.path.join(work, f"{name}.rec")
    control_path = os.path.join(work, f"{name}.fifo")
    open(log_path, "w").close()
    os.mkfifo(control_path)
    recorder = [sys.executable, os.path.join(HERE, "recorder.py"), log_path, control_path]
    # A key that switches a mode of the terminal's own is typed last, so that the presses
    # after it are read in the terminal's default mode.
    switches = xsession.TERMINALS[name].get("switches", [])
    cells = [(key, state) for state, _ in keys.STATES for key, _ in keys.KEYS]
    typed = sorted(cells, key=lambda cell: keys.press(*cell) in switches)
    sent_by_cell = {}
    with display.terminal(name, recorder):
        log = Log(log_path)
        if not xsession.wait_until(lambda: "ready" in log.lines(), 60, step=0.05):
            raise RuntimeError(f"{name}: the recorder did not start")
        with open(control_path, "w") as control:
            for key, state in typed:
                if not display.numlock_on():
                    raise RuntimeError("NumLock went off")
                sent = record_press(display, control, log, f"{len(sent_by_cell)}",
                                    keys.press(key, state))
                sent_by_cell[key, state] = sent
                # A key that switches a mode of the window (Chromium's F11) is typed again at
                # once, so that the presses after it find the window as it was.
                undo = xsession.TERMINALS[name].get("undo", {}).get(keys.press(key, state))
                if undo:
                    record_press(display, control, log, f"{len(sent_by_cell)}-undo", undo)
                print(f"{name}: {state} {key}: {sent.hex() or 'none'}", flush=True)
                if not sent:
                    # The terminal may have opened a menu (GTK's F10), which would take the
                    # presses after it: Esc closes it, and its bytes are no press's.
                    record_press(display, control, log, f"{len(sent_by_cell)}-esc", "Escape")
            control.write("quit\n")
    results = [(key, state, sent_by_cell[key, state]) for key, state in cells]
    if not any(sent for _, _, sent in results):
        raise RuntimeError(f"{name}: sent nothing for any key: it did not take them")
    return results


def write_fixture(name, version, results):
    senders = {}
    for key, state, sent in results:
        senders.setdefault(sent, []).append((key, state))
    path = os.path.join(FIXTURES, f"{name}.txt")
    with open(path, "w") as out:
        out.write(f"# {version}: {xsession.TERMINALS[name]['about']}.\n")
        typed = xsession.TYPED[xsession.session_kind(name)]
        out.write(f"# Typed as {typed}, NumLock on, US keyboard, C.UTF-8;\n")
        recorder = xsession.TERMINALS[name].get("recorder", "tests/terminals/record.sh")
        out.write(f"# re-recorded by {recorder}.\n")
        out.write("# KEY STATE BYTES(hex, or none) [ambiguous: another press sent the same]\n")
        for key, state, sent in results:
            mark = " ambiguous" if sent and len(senders[sent]) > 1 else ""
            out.write(f"{key} {state} {sent.hex() or 'none'}{mark}\n")
    return path


def main():
    names = sys.argv[1:] or list(xsession.TERMINALS)
    missing = xsession.missing_programs(names)
    if missing:
        sys.exit(f"missing: {' '.join(missing)} (tests/terminals/record.sh installs them)")
    os.makedirs(FIXTURES, exist_ok=True)
    failed = []
    with xsession.sessions() as session_for:
        for name in names:
            display = session_for(name)
            try:
                results = record(display, name)
            except RuntimeError as error:  # the others are still worth recording
                print(error, flush=True)
                failed.append(name)
                continue
            version = xsession.version(name, display.environment(xsession.TERMINALS[name].get("env")))
            print("wrote", os.path.relpath(write_fixture(name, version, results)))
    if failed:
        sys.exit(f"not recorded: {' '.join(failed)}")


if __name__ == "__main__":
    main()
