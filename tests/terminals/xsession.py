"""An X display of its own with the terminal emulators under test, for the scripts here.

Xvfb runs with -noreset, so the keyboard map and NumLock survive each terminal's
connection. Keys are typed with xdotool through XTEST into the focused window: that is a
real key event, which xterm takes (it ignores events sent with XSendEvent).
"""
import contextlib
import ctypes
import os
import re
import shlex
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
    # The desktops' terminals, each with its defaults (an empty HOME). The Qt ones run on
    # X without a session bus; konsole --nofork stays this script's child.
    "konsole": {
        "program": "konsole",
        "argv": lambda title, command: ["konsole", "--nofork", "-e", *command],
        "find": "class",
        "env": {"QT_QPA_PLATFORM": "xcb"},
        "version": ["konsole", "--version"],
        "about": "konsole, its default profile and key table",
    },
    "qterminal": {
        "program": "qterminal",
        "argv": lambda title, command: ["qterminal", "-e", *command],
        "one_word": True,
        "find": "class",
        "env": {"QT_QPA_PLATFORM": "xcb"},
        "version": ["qterminal", "--version"],
        "about": "qterminal, its defaults",
    },
    "cool-retro-term": {
        "program": "cool-retro-term",
        "argv": lambda title, command: ["cool-retro-term", "-e", *command],
        "find": "class",
        "env": {"QT_QPA_PLATFORM": "xcb", "LIBGL_ALWAYS_SOFTWARE": "1"},
        "version": ["cool-retro-term", "--version"],
        "about": "cool-retro-term, its defaults, drawn in software",
    },
    "terminology": {
        "program": "terminology",
        "argv": lambda title, command: ["terminology", "--nowm", "-T", title, "-e", *command],
        "one_word": True,
        "env": {"ELM_ACCEL": "none", "ELM_ENGINE": "software_x11"},
        "first_start": "terminology/config/standard/base.cfg",
        # Alt+G switches a mode of its own, which changes what Alt with other keys sends.
        "switches": ["alt+g"],
        "version": ["terminology", "--version"],
        "about": "terminology, the configuration it writes on its first start, drawn in software",
    },
    "eterm": {
        "program": "Eterm",
        "argv": lambda title, command: ["Eterm", "-T", title, "-e", *command],
        "version": ["Eterm", "--version"],
        "about": "Eterm, its defaults",
    },
    "zutty": {
        "program": "zutty",
        "argv": lambda title, command: ["zutty", "-title", title, "-e", *command],
        "env": {"LIBGL_ALWAYS_SOFTWARE": "1"},
        "version": ["dpkg-query", "-W", "-f", "zutty ${Version}", "zutty"],
        "about": "zutty, its defaults, drawn in software",
    },
    "gnome-terminal": {
        "program": "gnome-terminal",
        # The window belongs to gnome-terminal-server, which the session bus starts.
        "argv": lambda title, command: ["gnome-terminal", "--wait", "--title", title,
                                        "--", *command],
        "find": "class",
        "dbus": True,
        "version": ["gnome-terminal", "--version"],
        "about": "gnome-terminal, its default profile",
    },
    "lxterminal": {
        "program": "lxterminal",
        "argv": lambda title, command: ["lxterminal", "--no-remote", "-t", title, "-e",
                                        *command],
        "one_word": True,
        "version": ["lxterminal", "--version"],
        "about": "lxterminal, its defaults",
    },
    "st": {
        "program": "st",
        "argv": lambda title, command: ["st", "-t", title, "-e", *command],
        "version": ["st", "-v"],
        "about": "st (stterm), its default key table",
    },
    # pterm: PuTTY's terminal and keyboard code, its defaults and two of its function-key
    # modes (PuTTY's "Linux" and "Xterm R6").
    "pterm": {
        "program": "pterm",
        "argv": lambda title, command: ["pterm", "-ut-", "-title", title, "-e", *command],
        "version": ["pterm", "--version"],
        "about": "pterm, its defaults (function keys ESC [ n ~)",
    },
    "pterm-linux": {
        "program": "pterm",
        "argv": lambda title, command: ["pterm", "-ut-", "-xrm", "pterm.LinuxFunctionKeys: 1",
                                        "-title", title, "-e", *command],
        "version": ["pterm", "--version"],
        "about": "pterm with pterm.LinuxFunctionKeys: 1 (the Linux console's function keys)",
    },
    "pterm-xterm-r6": {
        "program": "pterm",
        "argv": lambda title, command: ["pterm", "-ut-", "-xrm", "pterm.LinuxFunctionKeys: 2",
                                        "-title", title, "-e", *command],
        "version": ["pterm", "--version"],
        "about": "pterm with pterm.LinuxFunctionKeys: 2 (X11R6 xterm's function keys)",
    },
}

# The programs each kind of display session takes.
SESSION_TOOLS = {"x": ["Xvfb", "xdotool", "xset"]}
# What some terminals need beside them.
NEEDS = {"dbus": ["dbus-daemon"]}


def missing_programs(terminals):
    wanted = sorted({TERMINALS[name]["program"] for name in terminals})
    for kind in sorted({session_kind(name) for name in terminals}):
        wanted = SESSION_TOOLS[kind] + wanted
    for need, programs in NEEDS.items():
        if any(TERMINALS[name].get(need) for name in terminals):
            wanted += programs
    return [program for program in wanted if shutil.which(program) is None]


def session_kind(name):
    return TERMINALS[name].get("session", "x")


@contextlib.contextmanager
def sessions():
    """A function that gives the display session a terminal runs in, started the first time
    a terminal of its kind asks, and stopped with the others on exit. A session has home,
    environment(), terminal(), key(), numlock() and numlock_on(), as Display has."""
    with contextlib.ExitStack() as stack:
        started = {}

        def session_for(name):
            kind = session_kind(name)
            if kind not in started:
                started[kind] = stack.enter_context(SESSIONS[kind]())
            return started[kind]

        yield session_for


def version(name, environment=None):
    """The terminal's name and version, as it gives them (some need the display for that)."""
    setup = TERMINALS[name]
    argv = setup.get("version") or {
        "xterm": ["xterm", "-version"], "urxvt": ["urxvt", "-help"],
        "kitty": ["kitty", "--version"]}[setup["program"]]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=20, env=environment)
    lines = [line.strip() for line in (done.stdout + done.stderr).splitlines()]
    # The first line that names a version, past any warnings.
    named = [line for line in lines if re.search(r"\d+\.\d+", line) and "display" not in line]
    found = (named or lines or [setup["program"]])[0].lstrip("# ").replace("Version: ", "")
    return found if name.split("-")[0] in found.lower() else f"{name} {found}"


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


def _locked_by(number):
    try:
        with open(f"/tmp/.X{number}-lock") as lock:
            return int(lock.read().strip() or 0)
    except (OSError, ValueError):
        return None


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
            # Another script may have taken the same number a moment before: the display
            # is ours when the lock names our server.
            if wait_until(lambda: xvfb.poll() is not None or _locked_by(number) == xvfb.pid,
                          10) and xvfb.poll() is None:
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
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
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

    def focus(self, window):
        """Gives the window the keyboard. With no window manager a new window may not be
        viewable yet, and then X refuses the focus: try again for a while."""
        def focused():
            return self.run(["xdotool", "windowfocus", "--sync", window],
                            check=False).returncode == 0
        if not wait_until(focused, 20, step=0.2):
            raise RuntimeError(f"window {window} could not be focused")

    def key(self, keys):
        """Types one press into the focused window, as a real key event (XTEST)."""
        self.run(["xdotool", "key", keys])

    @contextlib.contextmanager
    def terminal(self, name, command):
        """Starts the terminal running command, waits for its window and focuses it."""
        setup = TERMINALS[name]
        with contextlib.ExitStack() as stack:
            env = self.environment(setup.get("env"))
            if setup.get("dbus"):
                env["DBUS_SESSION_BUS_ADDRESS"] = stack.enter_context(self._session_bus(name))
            if setup.get("first_start"):
                self._first_start(name, env)
            process, window = stack.enter_context(self._started(name, command, env))
            self.focus(window)
            yield process

    @contextlib.contextmanager
    def _started(self, name, command, env):
        setup = TERMINALS[name]
        title = f"terminals-{name}-{os.getpid()}"
        log = open(os.path.join(self.home, f"{name}.log"), "a")
        if setup.get("one_word"):
            command = [self._script(name, command)]
        process = spawn(setup["argv"](title, command), env=env, stdout=log, stderr=log)
        self.processes.append(process)
        owner = None
        try:
            window = wait_until(lambda: self._window(setup, title), 60, step=0.1)
            if not window:
                raise RuntimeError(f"{name}: no window (see {log.name})")
            owner = self._owner_elsewhere(window, process)
            yield process, window
        finally:
            stop_process(process)
            self.processes.remove(process)
            if owner is not None:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(owner, signal.SIGTERM)
                wait_until(lambda: not os.path.exists(f"/proc/{owner}"), 5)

    def _script(self, name, command):
        """The command as a script of its own, for a terminal that splits its -e argument
        at spaces, quotes and all."""
        path = os.path.join(self.home, f"{name}-command")
        with open(path, "w") as script:
            script.write(f"#!/bin/sh\nexec {' '.join(map(shlex.quote, command))}\n")
        os.chmod(path, 0o755)
        return path

    def _first_start(self, name, env):
        """A terminal that shows a panel on its first start, and writes its configuration
        once a click has closed it; until then it reads no key. That start is stopped: the
        test starts the terminal anew, with the configuration it wrote."""
        config = os.path.join(env["XDG_CONFIG_HOME"], TERMINALS[name]["first_start"])
        if os.path.exists(config):
            return
        with self._started(name, ["sleep", "60"], env) as (_, window):
            self.focus(window)
            self.run(["xdotool", "mousemove", "--window", window, "100", "100", "click", "1"])
            if not wait_until(lambda: os.path.exists(config), 30, step=0.1):
                raise RuntimeError(f"{name}: no configuration written in {config}")

    @contextlib.contextmanager
    def _session_bus(self, name):
        """A session bus of the terminal's own, stopped with it."""
        socket = os.path.join(self.home, f"{name}.bus")
        log = open(os.path.join(self.home, f"{name}-dbus.log"), "a")
        bus = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
                     f"--address=unix:path={socket}"], env=self.environment(), stdout=log,
                    stderr=log)
        self.processes.append(bus)
        try:
            if not wait_until(lambda: bus.poll() is not None or os.path.exists(socket), 10) or \
                    bus.poll() is not None:
                raise RuntimeError(f"{name}: no session bus (see {log.name})")
            yield f"unix:path={socket}"
        finally:
            stop_process(bus)
            self.processes.remove(bus)

    def _window(self, setup, title):
        # Some terminals change their title, or ignore the one asked for: their class then.
        how = ["--class", setup["program"]] if setup.get("find") == "class" else \
            ["--name", f"^{title}$"]
        found = self.run(["xdotool", "search", "--onlyvisible", *how], check=False)
        windows = found.stdout.split()
        return windows[-1] if found.returncode == 0 and windows else None

    def _owner_elsewhere(self, window, process):
        """The process that drew the window when it is not the one started, nor one of its
        children (gnome-terminal's server), so that it can be stopped with the terminal."""
        found = self.run(["xdotool", "getwindowpid", window], check=False)
        if found.returncode != 0 or not found.stdout.strip().isdigit():
            return None  # the window does not say (Eterm)
        pid = int(found.stdout)
        try:
            with open(f"/proc/{pid}/stat") as stat:
                session = int(stat.read().rsplit(")", 1)[1].split()[3])
        except OSError:
            return None
        return None if session == process.pid else pid


# The kinds of display session, by the name a terminal's "session" gives (X unless it says).
SESSIONS = {"x": Display}


class Interrupted(Exception):
    pass


def _raise_interrupt(signum, frame):
    raise Interrupted(f"signal {signum}")
