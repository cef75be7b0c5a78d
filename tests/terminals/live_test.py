#!/usr/bin/env python3
"""keyprobe in real terminals: live_test.py KEYPROBE FIXTURE_CODES [TERMINAL...]
                              live_test.py --list

Starts Xvfb (for foot, a headless sway), then each terminal in turn running
`keyprobe N > FILE`, types real key events with xdotool (for foot, a virtual keyboard) one
press at a time (each once keyprobe is waiting in raw mode again) and
checks the codes keyprobe printed. For xterm, urxvt and kitty the presses cover every way
the decoder reads a key: characters, control characters, ESC alone and as Alt, CSI and SS3
keys with and without modifiers, rxvt's finals, kitty's CSI u, xterm's modifyOtherKeys, the
keypad with NumLock, UTF-8 from 8-bit meta. The other terminals get every press of their
recorded fixture whose bytes no other press of theirs sent, with the codes FIXTURE_CODES
gives for it.
The terminals are the rows of terminals.tsv whose live column says presses or fixture.
A terminal that is not installed is skipped, with the reason; exits 77 (skipped) when none
could run. --list prints each terminal, its group and, when it would be skipped, why.
"""
import os
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keys  # noqa: E402
import wsession  # noqa: E402,F401 (foot, under a headless sway)
import xsession  # noqa: E402

SKIPPED = 77
# Deadlines, not delays: each wait ends as soon as what it waits for has come, and only a
# fault makes it last. On a busy machine a press can take seconds to come through.
START = xsession.START  # seconds for keyprobe to start and to take the terminal
ANSWER = 30  # seconds for every code of a press to come
GIVE_UP = 3  # presses in a row that gave nothing: the rest would too
SENTINEL, SENTINEL_CODES = "a", [97]

# The presses every terminal gets: xdotool key, codes.
COMMON = [
    ("a", [97]), ("shift+a", [65]), ("ctrl+a", [1]), ("ctrl+c", [3]), ("ctrl+z", [26]),
    ("Escape", [27]), ("Return", [13]), ("Tab", [9]), ("shift+Tab", [0, 15]),
    ("BackSpace", [8]), ("space", [32]), ("7", [55]), ("shift+7", [38]), ("bracketleft", [91]),
    ("Up", [0, 72]), ("shift+Down", [0, 80]), ("ctrl+Left", [0, 115]), ("alt+Right", [0, 157]),
    ("Home", [0, 71]), ("End", [0, 79]), ("Prior", [0, 73]), ("ctrl+Next", [0, 118]),
    ("Insert", [0, 82]), ("Delete", [0, 83]), ("alt+Delete", [0, 163]),
    ("F1", [0, 59]), ("F4", [0, 62]), ("F5", [0, 63]), ("F12", [0, 134]),
    ("ctrl+F5", [0, 98]), ("alt+F10", [0, 113]), ("ctrl+F12", [0, 138]),
    # the keypad, NumLock on
    ("KP_End", [49]), ("KP_Begin", [53]), ("KP_Insert", [48]), ("KP_Delete", [46]),
    ("KP_Multiply", [42]), ("KP_Add", [43]), ("KP_Subtract", [45]), ("KP_Divide", [47]),
]

# Alt sends ESC first.
ALT_WITH_ESC = [
    ("alt+a", [0, 30]), ("alt+x", [0, 45]), ("alt+1", [0, 120]), ("alt+minus", [0, 130]),
    ("alt+Escape", [0, 1]), ("alt+BackSpace", [0, 14]), ("alt+Tab", [0, 165]),
]

PRESSES = {
    "xterm": COMMON + [
        # 8-bit meta: Alt sets the key's high bit, which comes as a UTF-8 character
        ("alt+a", [-31]), ("alt+x", [-8]), ("alt+1", [-79]), ("alt+Tab", [-119]),
        ("shift+KP_Begin", [0, 76]), ("shift+F3", [0, 86]), ("ctrl+Up", [0, 141]),
        ("alt+Up", [0, 152]), ("shift+KP_End", [0, 79]), ("shift+F1", [0, 84]),
    ],
    "xterm-meta-esc": COMMON + ALT_WITH_ESC + [("shift+KP_Begin", [0, 76]), ("shift+F1", [0, 84])],
    # CSI 27 ; modifiers ; code ~ for keys with modifiers
    "xterm-modify-other-keys": COMMON + [
        ("ctrl+h", [8]), ("ctrl+i", [9]), ("ctrl+m", [13]), ("shift+2", [64]), ("ctrl+2", [0, 3]),
        ("ctrl+6", [30]), ("ctrl+minus", [31]), ("ctrl+bracketleft", [27]),
        ("ctrl+Tab", [0, 148]), ("ctrl+Return", [10]), ("shift+Return", [13]),
        ("ctrl+space", [32]), ("alt+a", [0, 30]), ("alt+Tab", [0, 165]), ("alt+Escape", [0, 1]),
        ("alt+BackSpace", [0, 14]), ("alt+equal", [0, 131]), ("shift+F1", [0, 84]),
    ],
    "urxvt": COMMON + ALT_WITH_ESC + [
        ("alt+Return", [0, 28]), ("alt+KP_Multiply", [0, 55]), ("alt+KP_Add", [0, 78]),
        *[(f"shift+F{n}", [0, 83 + n]) for n in range(3, 11)],
        # rxvt: Shift+F1 and F2 are F11 and F12; $ and ^ finals; CSI a and SS3 a
        ("shift+F1", [0, 133]), ("ctrl+F3", [0, 96]), ("ctrl+Up", [0, 141]), ("shift+Up", [0, 72]),
        ("ctrl+Home", [0, 119]), ("shift+End", [0, 79]),
    ],
    "kitty": COMMON + ALT_WITH_ESC + [
        ("alt+Return", [0, 28]), ("alt+KP_Multiply", [0, 55]), ("alt+KP_Add", [0, 78]),
        ("shift+KP_Begin", [0, 76]),
        *[(f"ctrl+{keysym}", [0, code]) for keysym, code in [
            ("KP_End", 117), ("KP_Down", 145), ("KP_Next", 118), ("KP_Left", 115),
            ("KP_Begin", 143), ("KP_Right", 116), ("KP_Home", 119), ("KP_Up", 141)]],
        ("shift+F1", [0, 84]), ("shift+F3", [0, 86]), ("ctrl+F3", [0, 96]), ("alt+F3", [0, 106]),
    ],
}


# The terminals that get the presses of their fixture.
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "terminals")
FROM_FIXTURE = [name for name, setup in xsession.TERMINALS.items() if setup["live"] == "fixture"]
LIVE = [name for name, setup in xsession.TERMINALS.items() if setup["live"] != "no"]


def fixture_presses(fixture_codes, name):
    """The presses whose bytes no other press of the terminal sent, and their codes."""
    # A cross build's fixture_codes, like its keyprobe, runs under the build's emulator.
    emulator = os.environ.get("KEYPROBE_EMULATOR", "").split()
    listed = subprocess.run(emulator + [fixture_codes, os.path.join(FIXTURES, f"{name}.txt")],
                            capture_output=True, text=True, check=True).stdout
    presses = []
    for line in listed.splitlines():
        key, state, codes = line.split()
        presses.append((keys.press(key, state),
                        [] if codes == "nothing" else [int(code) for code in codes.split(",")]))
    return presses


def line_count(path):
    with open(path) as out:
        return out.read().count("\n")


def raw(pid):
    """True once keyprobe's terminal is in raw mode, that is, when it waits for a key."""
    try:
        fd = os.open(os.readlink(f"/proc/{pid}/fd/0"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        return not termios.tcgetattr(fd)[3] & termios.ICANON
    finally:
        os.close(fd)


def _proc_field(pid, name, field):
    """The number after "field:" in /proc/PID/name, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/{name}") as proc:
            for line in proc:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def wait_read_and_idle(pid, before, timeout):
    """Waits until keyprobe has read more than before bytes (/proc's rchar: after its
    start it reads only the terminal) and has then gone to sleep twice with nothing more
    read: once on its escape wait, which then ran out, and once between keys. So a key
    typed now is read alone, however late the terminal sent the bytes or keyprobe ran."""
    settled = {"read": before, "sleeps": None}

    def idle():
        read = _proc_field(pid, "io", "rchar")
        sleeps = _proc_field(pid, "status", "voluntary_ctxt_switches")
        if read is None or sleeps is None:
            return True  # ended: nothing to wait for
        if read != settled["read"]:
            settled.update(read=read, sleeps=sleeps)
        return settled["sleeps"] is not None and sleeps >= settled["sleeps"] + 2

    return xsession.wait_until(idle, timeout)


def check(display, name, keyprobe, presses):
    count = sum(len(codes) or len(SENTINEL_CODES) for _, codes in presses)
    out = os.path.join(display.home, f"{name}.out")
    pidfile = os.path.join(display.home, f"{name}.pid")
    open(out, "w").close()
    # The Wayland terminals run as another user, who may need a copy of keyprobe.
    keyprobe = getattr(display, "reachable", os.path.abspath)(keyprobe)
    # A cross build's keyprobe runs under its emulator, which the shell's exec becomes.
    emulator = os.environ.get("KEYPROBE_EMULATOR", "")
    script = f"echo $$ > '{pidfile}'; exec {emulator} '{keyprobe}' {count} > '{out}'"
    failures = []
    display.numlock(True)
    with display.terminal(name, ["sh", "-c", script]) as terminal:
        if not xsession.wait_until(lambda: os.path.exists(pidfile) and
                                   open(pidfile).read().strip(), START, step=0.05):
            raise RuntimeError(f"{name}: keyprobe did not start")
        pid = int(open(pidfile).read())
        got_lines = 0
        silent = 0
        for number, (keys, expected) in enumerate(presses):
            # keyprobe holds the terminal raw from its start to its end.
            if not xsession.wait_until(lambda: raw(pid), START if number == 0 else ANSWER):
                failures.append(f"{keys}: keyprobe is not waiting")
                break
            read = _proc_field(pid, "io", "rchar")
            display.key(keys)
            if not expected:
                # Bytes that are no key: the next key alone is read, and nothing before it.
                if not wait_read_and_idle(pid, read, ANSWER):
                    failures.append(f"{keys}: keyprobe read nothing, or never waited again")
                display.key(SENTINEL)
                keys, expected = f"{keys}, {SENTINEL}", SENTINEL_CODES
            # Every code the press must give: a code of a press comes on a line of its own.
            want = got_lines + len(expected)
            xsession.wait_until(lambda: line_count(out) >= want, ANSWER)
            lines = open(out).read().split("\n")[:-1]
            got = [int(code) for code in lines[got_lines:want]]
            got_lines = len(lines)
            verdict = "ok" if got == expected else "FAIL"
            print(f"{name:23} {keys:20} {' '.join(map(str, got)) or 'nothing':10}"
                  f" want {' '.join(map(str, expected)):10} {verdict}", flush=True)
            if got != expected:
                failures.append(f"{keys}: got {got or 'nothing'}, want {expected}")
            silent = 0 if got else silent + 1
            if silent == GIVE_UP:
                failures.append(f"gave up after {GIVE_UP} presses in a row that gave nothing")
                break
        if not failures and not xsession.wait_until(lambda: terminal.poll() is not None, START):
            failures.append("keyprobe did not end after its last key")
    return failures


def skip_reason(name):
    """Why the terminal cannot run here, or None."""
    if name in FROM_FIXTURE and not os.path.exists(os.path.join(FIXTURES, f"{name}.txt")):
        return "not recorded yet"
    missing = xsession.missing_programs([name])
    return f"not installed: {' '.join(missing)}" if missing else None


def main():
    if sys.argv[1:] == ["--list"]:
        for name in LIVE:
            print(name, xsession.TERMINALS[name]["group"], skip_reason(name) or "", sep="\t")
        return 0
    keyprobe, fixture_codes = map(os.path.abspath, sys.argv[1:3])
    names = sys.argv[3:] or LIVE
    failures = []
    ran = []
    started = time.monotonic()
    with xsession.sessions() as session_for:
        for name in names:
            reason = skip_reason(name)
            if reason:
                print(f"skipped {name}: {reason}")
                continue
            presses = PRESSES.get(name) or fixture_presses(fixture_codes, name)
            begun = time.monotonic()
            try:
                found = check(session_for(name), name, keyprobe, presses)
            except RuntimeError as error:  # the terminal did not start, or keyprobe in it
                found = [str(error)]
            failures += [f"{name}: {failure}" for failure in found]
            print(f"{name}: {len(presses)} presses in {time.monotonic() - begun:.0f} s "
                  f"(recorded with {xsession.TERMINALS[name]['recorded']})", flush=True)
            ran.append(name)
    print(f"{len(ran)} terminals in {time.monotonic() - started:.0f} s")
    for failure in failures:
        print("FAILED", failure)
    if not ran:
        return SKIPPED
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
