"""An X display of its own with the terminal emulators under test, for the scripts here.

Xvfb runs with -noreset, so the keyboard map and NumLock survive each terminal's
connection. Keys are typed with xdotool through XTEST into the focused window: that is a
real key event, which xterm takes (it ignores events sent with XSendEvent).
"""
import contextlib
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import rig  # noqa: E402
# The scripts here start and stop their children through these.
from rig import Interrupted, spawn, stop_process, wait_until  # noqa: E402,F401

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "terminals.tsv")
COLUMNS = ["name", "group", "session", "packages", "live", "program", "command", "version",
           "recorded", "env", "options", "about"]


def _argv(words):
    """The command line of a row: {title} the title, {command} the command's words."""
    return lambda title, command: [
        part for word in words
        for part in (command if word == "{command}" else [word.replace("{title}", title)])]


def _setup(row):
    """A row of the table as the scripts use it."""
    setup = dict(row)
    setup["packages"] = row["packages"].split(",")
    setup["argv"] = _argv(shlex.split(row["command"]))
    setup["version"] = shlex.split(row["version"])
    setup["env"] = dict(word.split("=", 1) for word in row["env"].split() if word != "-")
    options = [word for word in row["options"].split() if word != "-"]
    setup["find"] = "class" if "by-class" in options else "title"
    setup["one_word"] = "one-word" in options
    setup["dbus"] = "dbus" in options
    setup["first_start"] = next((word.split("=", 1)[1] for word in options
                                 if word.startswith("first-start=")), None)
    setup["switches"] = [word.split("=", 1)[1] for word in options if word.startswith("switch=")]
    return setup


def read_table(path=TABLE):
    """The terminals of the table, by name, in its order."""
    terminals = {}
    with open(path) as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != len(COLUMNS):
                raise ValueError(f"{path}:{number}: {len(fields)} columns, want {len(COLUMNS)}")
            terminals[fields[0]] = _setup(dict(zip(COLUMNS, fields)))
    return terminals


# What each terminal runs under: one row a terminal in terminals.tsv.
TERMINALS = read_table()

# The programs each kind of display session takes, and how it types.
SESSION_TOOLS = {"x": ["Xvfb", "xdotool", "xset"]}
TYPED = {"x": "real X key events under Xvfb"}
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
    return TERMINALS[name]["session"]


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
    done = subprocess.run(setup["version"], capture_output=True, text=True, timeout=20,
                          env=environment)
    lines = [line.strip() for line in (done.stdout + done.stderr).splitlines()]
    # The first line that names a version, past any warnings.
    named = [line for line in lines if re.search(r"\d+\.\d+", line) and "display" not in line]
    found = (named or lines or [setup["program"]])[0].lstrip("# ").replace("Version: ", "")
    return found if name.split("-")[0] in found.lower() else f"{name} {found}"


START = 60  # seconds for a server, a window or a setting to come, however busy the machine


def _line(fd, timeout):
    """The first line written to fd within timeout seconds, without its end; what came
    before the writer closed it, or nothing."""
    got = b""
    deadline = time.monotonic() + timeout
    while not got.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 64)
        if not chunk:
            break
        got += chunk
    return got.decode(errors="replace").strip()


class Display:
    """Xvfb on a display number it chose itself, with NumLock on; stopped on exit.

    The server takes the first number whose every socket it can make (-displayfd). A
    number free in this root's /tmp may still be another root's: the abstract socket of a
    number, which a client tries first, is one for the whole machine, shared by every
    chroot."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="terminals-")
        self.processes = []
        self.xvfb = None
        self.number = None

    def __enter__(self):
        # The terminals are stopped on any fatal signal too, through the finally clauses.
        rig.stop_on_signals()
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
        log = open(os.path.join(self.home, "xvfb.log"), "w")
        chosen, told = os.pipe()
        try:
            self.xvfb = spawn(["Xvfb", "-displayfd", str(told), "-noreset", "-nolisten", "tcp",
                               "-screen", "0", "1280x1024x24"], stdout=log, stderr=log,
                              pass_fds=[told])
            os.close(told)
            told = None
            number = _line(chosen, START)
        finally:
            for fd in (chosen, told):
                if fd is not None:
                    os.close(fd)
        if not number.isdigit():
            raise RuntimeError(f"Xvfb gave no display number (see {log.name})")
        self.number = int(number)
        self.env = {"DISPLAY": f":{number}"}
        if not wait_until(lambda: self.run(["xset", "q"], check=False).returncode == 0, START):
            raise RuntimeError(f"display :{number} does not answer (see {log.name})")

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
        if not wait_until(lambda: self.numlock_on() == on, START):
            raise RuntimeError("NumLock could not be set")

    def focus(self, window):
        """Gives the window the keyboard. With no window manager a new window may not be
        viewable yet, and then X refuses the focus: try again for a while."""
        def focused():
            return self.run(["xdotool", "windowfocus", "--sync", window],
                            check=False).returncode == 0
        if not wait_until(focused, START, step=0.2):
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
            window = wait_until(lambda: self._window(setup, title), START, step=0.1)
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
            if not wait_until(lambda: os.path.exists(config), START, step=0.1):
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
            if not wait_until(lambda: bus.poll() is not None or os.path.exists(socket), START) or \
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
