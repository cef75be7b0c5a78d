"""Wine's two consoles, for typing real key presses into a Windows program.

- "wineconsole": Wine's graphical console, a window under Xvfb (the terminals' own display,
  NumLock on), typed into with xdotool as real X key events.
- "wine-tty": Wine's console on a Unix terminal: wine64 in a tmux pane, given the bytes
  that xterm sent for each key when it was typed into as real X key events (the terminal
  fixtures), which Wine then reads back into key records. tmux is the terminal, so that
  whatever Wine asks of it is answered.

Each session has a Wine prefix of its own, so that stopping its Wine processes touches no
other run; it runs one Windows program at a time with its standard output redirected to a
file, and is stopped, with everything it started, when it ends.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "terminals"))
sys.path.insert(0, os.path.join(HERE, ".."))
import keys  # noqa: E402
import rig  # noqa: E402
import xsession  # noqa: E402

sys.path.insert(0, os.path.join(HERE, ".."))
import bios_chart  # noqa: E402

sys.path.insert(0, HERE)
import wine_limits  # noqa: E402

CONSOLES = ["wineconsole", "wine-tty"]
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"

# Every cell of the BIOS chart: each key in each state, in the chart's order.
CELLS = [(key, state) for key, _, _ in bios_chart.read() for state in bios_chart.STATES]


def expected_codes(console, readings=True):
    """What keyprobe gives for each cell in the console: the BIOS chart's codes, but for Alt
    with a key that types a character (not a keypad digit), where the console puts that
    character in the record, as Windows' console does, and a character comes first; and
    but for the cells that wine_limits.READINGS lists, unless readings is False."""
    table = bios_chart.codes()
    expected = {}
    for key, state in CELLS:
        plain = table[(key, "plain")]
        keypad_digit = key.startswith("KP") and key[2:].isdigit()
        codes = table[(key, state)]
        if state == "alt" and len(plain) == 1 and not keypad_digit:
            codes = plain
        expected[(key, state)] = codes
    for cell, (_, _, codes) in wine_limits.READINGS[console].items() if readings else ():
        expected[cell] = codes
    return expected


def signal_keys(console):
    """The cells whose press the terminal turns into a signal, and the signal."""
    if console != "wine-tty":
        return {}
    return {cell: wine_limits.SIGNAL_BYTES[sent] for cell, sent in terminal_bytes().items()
            if sent in wine_limits.SIGNAL_BYTES}


def runs(console, cells=CELLS):
    """The cells in the runs of one program each: all of them in one run, but the signal
    keys, each last in a run of its own."""
    signals = signal_keys(console)
    return [[cell for cell in cells if cell not in signals],
            *[[cell] for cell in cells if cell in signals]]

ABOUT = {
    "wineconsole": "Wine's graphical console (wineconsole), under Xvfb, typed into with "
                   "xdotool (real X key events), NumLock on, US keyboard",
    "wine-tty": "Wine's console on a terminal: wine64 in a tmux pane (tmux -f /dev/null), "
                "given the bytes xterm sent for each key (tests/fixtures/terminals/"
                "xterm-meta-esc.txt)",
}

# What the terminal console is typed: the bytes that xterm sent for each key, as recorded
# from real X key events (Alt as an ESC prefix, the way most terminals send it), put into the
# pane as its input. None where xterm keeps the key for itself.
TERMINAL = "xterm-meta-esc"
TERMINAL_FIXTURE = os.path.join(HERE, "..", "fixtures", "terminals", f"{TERMINAL}.txt")


def terminal_bytes():
    sent = {}
    with open(TERMINAL_FIXTURE) as fixture:
        for line in fixture:
            if line.strip() and not line.startswith("#"):
                key, state, hex_bytes = line.split()[:3]
                sent[(key, state)] = None if hex_bytes == "none" else hex_bytes
    return sent


def missing_programs(console):
    wanted = [WINE, WINESERVER] + (xsession.SESSION_TOOLS["x"] if console == "wineconsole" else ["tmux"])
    return [program for program in wanted if shutil.which(program) is None]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_environment(prefix):
    return {"WINEPREFIX": os.path.abspath(prefix), "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml="}


class Session:
    """One console's session: start(argv, out) runs a Windows program in it. Its Wine prefix
    is made in its folder, or is prefix, made there the first time, for sessions that come
    one after the other."""

    def __init__(self, console, prefix=None):
        self.console = console
        self.home = tempfile.mkdtemp(prefix=f"{console}-")
        self.prefix = prefix or os.path.join(self.home, "wine")
        self.display = None
        self.tmux = None
        self.socket = os.path.join(self.home, "tmux")
        self.sent = terminal_bytes() if console == "wine-tty" else {}

    def __enter__(self):
        try:
            if self.console == "wineconsole":
                self.display = xsession.Display().__enter__()
            else:
                self._start_tmux()
            self._make_prefix()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self._stop_wine()
        if self.tmux is not None:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
            rig.stop_process(self.tmux)
        if self.display is not None:
            self.display.__exit__(None, None, None)
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def _make_prefix(self):
        if os.path.exists(os.path.join(self.prefix, "system.reg")):
            return
        made = subprocess.run([WINE, "wineboot"], env=self.environment(),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)
        if made.returncode != 0:
            raise RuntimeError(f"wineboot: {made.stdout}{made.stderr}")

    def environment(self):
        extra = wine_environment(self.prefix)
        if self.display is not None:
            return self.display.environment(extra)
        env = dict(os.environ, **extra)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def _stop_wine(self):
        env = self.environment()
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=env, capture_output=True, timeout=30)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], env=self.environment(),
                              capture_output=True, text=True, check=check, timeout=30)

    def _start_tmux(self):
        # In the foreground (-D), so that it dies with this script like the display does.
        self.tmux = rig.spawn(["tmux", "-S", self.socket, "-f", "/dev/null", "-D"],
                                   env=self.environment(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        if not rig.wait_until(lambda: os.path.exists(self.socket), xsession.START):
            raise RuntimeError("tmux did not start")

    @contextlib.contextmanager
    def start(self, argv, out):
        """Runs the Windows program argv (its path first) with standard output to out, in
        the console, and yields once it can be typed into."""
        open(out, "w").close()
        if self.console == "wineconsole":
            line = " ".join([windows_path(argv[0]), *argv[1:], ">", windows_path(out)])
            process, window = self._open_console(line)
            try:
                if not window:
                    raise RuntimeError(f"wineconsole: no window: {self._console_log()}")
                self.display.focus(window)
                self.display.numlock(True)
                yield process
            finally:
                rig.stop_process(process)
                self._stop_wine()
        else:
            quoted = " ".join("'" + word.replace("'", "'\\''") + "'" for word in argv)
            self._tmux("new-session", "-d", "-s", "wine", "-x", "120", "-y", "40",
                       f"exec {WINE} {quoted} > '{out}'")
            try:
                yield None
            finally:
                self._tmux("kill-session", "-t", "wine", check=False)
                self._stop_wine()

    def _open_console(self, line):
        """wineconsole running cmd /c line, and its window, or None. A console that ended
        before it showed a window is started once more: Wine's own start can fail so on a
        busy machine, and a program that fails by itself fails again."""
        for tries in (1, 2):
            log = open(os.path.join(self.home, "wineconsole.log"), "w")
            process = rig.spawn([WINE, "wineconsole", "cmd", "/c", line],
                                env=self.environment(), stdout=log, stderr=log)
            log.close()
            window = rig.wait_until(
                lambda: self._console_window() or (process.poll() is not None and "ended"),
                xsession.START, step=0.1)
            if window != "ended":
                return process, window
            print(f"wineconsole ended with status {process.returncode} before its window"
                  f" (try {tries}): {self._console_log()}", file=sys.stderr, flush=True)
            rig.stop_process(process)
            self._stop_wine()
        return process, None

    def _console_log(self):
        """The end of what wineconsole printed."""
        with open(os.path.join(self.home, "wineconsole.log"), errors="replace") as log:
            text = log.read()[-2000:].strip()
        return text or "it printed nothing"

    def _console_window(self):
        found = self.display.run(["xdotool", "search", "--onlyvisible", "--name", "cmd.exe"],
                                 check=False)
        windows = found.stdout.split()
        return windows[0] if found.returncode == 0 and windows else None

    def press(self, key, state, check=True):
        """Types the key in the state; False when there is nothing to type for it. With
        check False, a console that has closed is no error."""
        if self.console == "wineconsole":
            self.display.key(keys.press(key, state))
            return True
        sent = self.sent.get((key, state))
        if sent is None:
            return False
        self._tmux("send-keys", "-t", "wine", "-H",
                   *[sent[i:i + 2] for i in range(0, len(sent), 2)], check=check)
        return True


def wait_quiet(path, seen, quiet=0.2, timeout=3.0):
    """Waits until path has more lines than seen and then none more for quiet seconds; gives
    its lines."""
    deadline = time.monotonic() + timeout
    last_count, last_change = seen, time.monotonic()
    while time.monotonic() < deadline:
        lines = open(path).read().split("\n")[:-1]
        if len(lines) != last_count:
            last_count, last_change = len(lines), time.monotonic()
        elif last_count > seen and time.monotonic() - last_change >= quiet:
            return lines
        time.sleep(0.01)
    return open(path).read().split("\n")[:-1]
