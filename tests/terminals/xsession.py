"""An X display of its own with the terminal emulators under test, for the scripts here.

Xvfb runs with -noreset, so the keyboard map and NumLock survive each terminal's
connection. Keys are typed with xdotool through XTEST into the focused window: that is a
real key event, which xterm takes (it ignores events sent with XSendEvent).
"""
import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

# What each terminal runs under: one line a terminal, its defaults unless said otherwise.
# LIBGL_ALWAYS_SOFTWARE lets kitty draw with no graphics card.
TERMINALS = {
    "xterm": {
        "program": "xterm",
        "argv": lambda title, command: ["xterm", "-title", title, "-e", *command],
        "about": "xterm, its defaults (8-bit meta: Alt sets the high bit)",
    },
    "xterm-meta-esc": {
        "program": "xterm",
        "argv": lambda title, command: [
            "xterm", "-xrm", "XTerm*metaSendsEscape: true", "-title", title, "-e", *command],
        "about": "xterm with XTerm*metaSendsEscape: true (Alt sends ESC first)",
    },
    "xterm-modify-other-keys": {
        "program": "xterm",
        "argv": lambda title, command: [
            "xterm", "-xrm", "XTerm*modifyOtherKeys: 2", "-title", title, "-e", *command],
        "about": "xterm with XTerm*modifyOtherKeys: 2 (CSI 27 ; modifiers ; code ~)",
    },
    "urxvt": {
        "program": "urxvt",
        # Meta-s would start the scrollback search and take the keys after it.
        "argv": lambda title, command: [
            "urxvt", "-pe", "-searchable-scrollback", "-title", title, "-e", *command],
        "about": "rxvt-unicode, its defaults but for the scrollback search on Meta-s",
    },
    "kitty": {
        "program": "kitty",
        "argv": lambda title, command: ["kitty", "--config", "NONE", "--title", title, *command],
        "env": {"LIBGL_ALWAYS_SOFTWARE": "1"},
        "about": "kitty --config NONE (its defaults), drawn in software",
    },
}

TOOLS = ["Xvfb", "xdotool", "xset"]


def missing_programs(terminals):
    wanted = TOOLS + sorted({TERMINALS[name]["program"] for name in terminals})
    return [program for program in wanted if shutil.which(program) is None]


def version(name):
    program = TERMINALS[name]["program"]
    argv = {"xterm": ["xterm", "-version"], "urxvt": ["urxvt", "-help"],
            "kitty": ["kitty", "--version"]}[program]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=20)
    lines = (done.stdout + done.stderr).strip().splitlines()
    return lines[0].strip() if lines else program


def wait_until(condition, timeout, step=0.01):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def _own_session_that_dies_with_us():
    """Runs in the child: a session of its own, and SIGTERM when this script dies, even by
    SIGKILL (a test timeout), so that no display server or terminal outlives it."""
    os.setsid()
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def spawn(argv, **kwargs):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                            preexec_fn=_own_session_that_dies_with_us, **kwargs)


def stop_process(process, timeout=5):
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class Display:
    """Xvfb on the first free display from :97, with NumLock on; stopped on exit."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="terminals-")
        self.processes = []
        self.xvfb = None
        self.number = None

    def __enter__(self):
        # The terminals are stopped on any fatal signal too, through the finally clauses.
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(signum, _raise_interrupt)
        try:
            self._start_xvfb()
            self.numlock(True)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop_process(process)
        if self.xvfb is not None:
            stop_process(self.xvfb)
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def _start_xvfb(self):
        for number in range(97, 200):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            log = open(os.path.join(self.home, f"xvfb-{number}.log"), "w")
            xvfb = spawn(["Xvfb", f":{number}", "-noreset", "-nolisten", "tcp",
                          "-screen", "0", "1280x1024x24"], stdout=log, stderr=log)
            socket = f"/tmp/.X11-unix/X{number}"
            if wait_until(lambda: xvfb.poll() is not None or os.path.exists(socket), 10) and \
                    xvfb.poll() is None:
                self.xvfb, self.number = xvfb, number
                self.env = {"DISPLAY": f":{number}"}
                if wait_until(lambda: self.run(["xset", "q"], check=False).returncode == 0, 10):
                    return
            stop_process(xvfb)
        raise RuntimeError("no X display could be started")

    def environment(self, extra=None):
        env = dict(os.environ)
        # No user configuration, no other display; a UTF-8 locale.
        env.update(self.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("XENVIRONMENT", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra or {})
        return env

    def run(self, argv, check=True):
        return subprocess.run(argv, env=self.environment(), capture_output=True, text=True,
                              check=check, timeout=30)

    def numlock_on(self):
        return "Num Lock:    on" in self.run(["xset", "q"]).stdout

    def numlock(self, on):
        if self.numlock_on() != on:
            self.run(["xdotool", "key", "Num_Lock"])
        if not wait_until(lambda: self.numlock_on() == on, 5):
            raise RuntimeError("NumLock could not be set")

    def key(self, keys):
        """Types one press into the focused window, as a real key event (XTEST)."""
        self.run(["xdotool", "key", keys])

    @contextlib.contextmanager
    def terminal(self, name, command):
        """Starts the terminal running command, waits for its window and focuses it."""
        setup = TERMINALS[name]
        title = f"terminals-{name}-{os.getpid()}"
        log = open(os.path.join(self.home, f"{name}.log"), "w")
        process = spawn(setup["argv"](title, command), env=self.environment(setup.get("env")),
                        stdout=log, stderr=log)
        self.processes.append(process)
        try:
            window = wait_until(lambda: self._window(title), 60, step=0.1)
            if not window:
                raise RuntimeError(f"{name}: no window (see {log.name})")
            self.run(["xdotool", "windowfocus", "--sync", window])
            yield process
        finally:
            stop_process(process)
            self.processes.remove(process)

    def _window(self, title):
        found = self.run(["xdotool", "search", "--name", f"^{title}$"], check=False)
        windows = found.stdout.split()
        return windows[0] if found.returncode == 0 and windows else None


class Interrupted(Exception):
    pass


def _raise_interrupt(signum, frame):
    raise Interrupted(f"signal {signum}")
