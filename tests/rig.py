"""The children of the Python rigs, and what they check them against.

Every child runs in a session of its own, so that it is stopped with everything it started
(its process group), and gets SIGTERM from the kernel when the script dies, even by SIGKILL
(a test's timeout). On a normal exit, or on SIGTERM or SIGHUP to the script, the groups of
the children still running are stopped too; after a SIGKILL a watchdog does that, which
sees the script's end as the end of a pipe from it. A child that needs a terminal gets a new
pseudo-terminal as its controlling terminal and standard streams (PtyChild).

The scripts here, in .ci/ and in bench/ import it by its path:
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, os.path.join(REPO, "tests"))
    import rig
"""
import atexit
import contextlib
import ctypes
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time

TESTS = os.path.dirname(os.path.abspath(__file__))
# The program's standard output, byte for byte: the same on every platform, CR LF and all.
REPORT_FILE = os.path.join(TESTS, "fixtures", "report.txt")

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)
_running = {}  # pid: the child, while it may be running
_watchdog = None  # the pipe to the watchdog

# The watchdog: reads "+GROUP" and "-GROUP" lines, and once the pipe ends (the script is
# gone, however it went) stops the groups it still holds as stop_process does: SIGTERM,
# and SIGKILL to those still there 5 s later.
WATCHDOG = """
import os, signal, sys, time
groups = set()
for line in sys.stdin:
    (groups.add if line[0] == "+" else groups.discard)(int(line[1:]))
def there(group, signum):
    try:
        os.killpg(group, signum)
        return True
    except OSError:
        return False
groups = {group for group in groups if there(group, signal.SIGTERM)}
deadline = time.monotonic() + 5
while groups and time.monotonic() < deadline:
    time.sleep(0.05)
    groups = {group for group in groups if there(group, 0)}
for group in groups:
    there(group, signal.SIGKILL)
"""


def report():
    """The report's bytes."""
    with open(REPORT_FILE, "rb") as text:
        return text.read()


def report_lines():
    """The report's lines, without their ends."""
    return report().decode().splitlines()


class Interrupted(Exception):
    """SIGTERM or SIGHUP came: raised so that the with and finally blocks stop what they
    started."""


def _raise_interrupt(signum, frame):
    raise Interrupted(f"signal {signum}")


def stop_on_signals():
    """SIGTERM and SIGHUP raise Interrupted, so that the script stops its children on its way
    out. Only where the script keeps the default, which would end it with no clean-up."""
    for signum in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(signum) == signal.SIG_DFL:
            signal.signal(signum, _raise_interrupt)


def _watch(group, held=True):
    """Tells the watchdog, started the first time, of a group to stop or one that ended."""
    global _watchdog
    if _watchdog is None:
        read, _watchdog = os.pipe()
        # A session of its own, out of the way of the groups it stops and of the script's.
        subprocess.Popen([sys.executable, "-c", WATCHDOG], stdin=read, start_new_session=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(read)
    with contextlib.suppress(OSError):
        os.write(_watchdog, f"{'+' if held else '-'}{group}\n".encode())


def _ended(child):
    _running.pop(child.pid, None)
    _watch(child.pid, held=False)


def _in_child(parent, death_signal, user=None, terminal=False):
    """Runs in the child before its exec: the user, a session of its own, the controlling
    terminal on standard input, and the death signal. The death signal is set after the
    change of user, which clears it, and is checked against a parent that died first."""
    if user is not None:
        os.setgroups([])
        os.setgid(user)
        os.setuid(user)
    os.setsid()
    if terminal:
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    _libc.prctl(PR_SET_PDEATHSIG, death_signal)
    if os.getppid() != parent:
        os._exit(1)


def spawn(argv, user=None, death_signal=signal.SIGTERM, **kwargs):
    """Popen of argv, its standard input /dev/null unless given; as the uid and gid user
    when one is given (the script being root)."""
    stop_on_signals()
    parent = os.getpid()
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    process = subprocess.Popen(
        argv, preexec_fn=lambda: _in_child(parent, death_signal, user), **kwargs)
    _running[process.pid] = process
    _watch(process.pid)
    return process


def stop_process(process, timeout=5):
    """SIGTERM to the child's group, SIGKILL after timeout seconds; reaped."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    _ended(process)


@atexit.register
def _stop_all():
    for process in reversed(list(_running.values())):
        with contextlib.suppress(Exception):
            stop_process(process, timeout=2)


def wait_until(condition, timeout, step=0.01):
    """condition()'s first true value within timeout seconds, else its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class PtyChild:
    """argv at a new pseudo-terminal of rows x columns, which is its controlling terminal
    and its standard input, output and error. This side holds the master (master) and the
    slave (slave, for the terminal's settings); output keeps what was read from the master.
    wait() gives the exit code like Popen's, and keeps the child's rusage."""

    def __init__(self, argv, env=None, size=(24, 80), death_signal=signal.SIGTERM,
                 start=True):
        stop_on_signals()
        self.argv, self.env, self.death_signal = argv, env, death_signal
        self.master, self.slave = os.openpty()
        if size:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", *size, 0, 0))
        self.pid = self.pidfd = None
        self.output = bytearray()
        self.returncode = None
        self.rusage = None
        if start:
            self.start()

    def start(self):
        """Starts the child, for one made with start=False (to read the new terminal's
        settings first)."""
        parent = os.getpid()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(self.master)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.closerange(3, 256)
                _in_child(parent, self.death_signal, terminal=True)
                if self.env is None:
                    os.execvp(self.argv[0], self.argv)
                os.execvpe(self.argv[0], self.argv, self.env)
            finally:
                os._exit(127)
        self.pidfd = os.pidfd_open(self.pid)
        _running[self.pid] = self
        _watch(self.pid)
        return self

    def raw(self):
        """True once the terminal reads keys one at a time (canonical mode off)."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def read(self, timeout=0):
        """What the master gives within timeout seconds and then at once, added to output."""
        got = b""
        while select.select([self.master], [], [], timeout)[0]:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: the slave is closed everywhere else
                break
            if not chunk:
                break
            got += chunk
            timeout = 0
        self.output += got
        return got

    def write(self, data):
        os.write(self.master, data)

    def ended(self, timeout=0):
        """True once the child has ended, waiting up to timeout seconds for it."""
        return self.returncode is not None or bool(select.select([self.pidfd], [], [], timeout)[0])

    def poll(self):
        if self.returncode is None and self.ended():
            _, status, self.rusage = os.wait4(self.pid, 0)
            self.returncode = os.waitstatus_to_exitcode(status)
            _ended(self)
        return self.returncode

    def wait(self, timeout=None):
        if self.returncode is None and not select.select([self.pidfd], [], [], timeout)[0]:
            raise subprocess.TimeoutExpired(self.pid, timeout)
        return self.poll()

    def close(self):
        if self.pid is not None and self.returncode is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.pid, signal.SIGKILL)
            self.wait()
        for fd in (self.pidfd, self.master, self.slave):
            with contextlib.suppress(OSError, TypeError):
                os.close(fd)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
