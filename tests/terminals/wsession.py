"""A Wayland desktop of its own for the terminals that need one (foot): a headless sway.

sway runs as the unprivileged user nobody (uid and gid 65534, no other groups) when this
script runs as root, else as the script's own user, in a folder of this script's own, with
a configuration that binds no key, so that every key reaches the focused window. The
terminals run as that user too. Keys come from a virtual keyboard (zwp_virtual_keyboard_v1)
that this module speaks to sway over its socket: the keymap is the US one, compiled by
xkbcomp, and NumLock stays locked, as on a user's desktop. Each press is a real key event
for sway, which sends it on to the focused window as it would a keyboard's.

Its Display has the interface of xsession.Display; importing this module adds it to
xsession's, as the "wayland" kind of session of terminals.tsv, so that record.py and
live_test.py drive both.
"""
import array
import contextlib
import json
import os
import pwd
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import xsession

TOOLS = ["sway", "swaymsg", "xkbcomp"]
USER = 65534  # nobody, and nogroup
AS_ROOT = os.geteuid() == 0

# sway's headless backend, drawn in software, with no input device of the machine's.
SWAY_ENV = {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": "1"}
# No key bindings, no bar, no X server: every key goes to the window.
SWAY_CONFIG = "xwayland disable\nfocus_follows_mouse no\n"
KEYMAP = """xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us" };
};
"""

# The real modifiers' masks, in XKB's fixed order.
SHIFT, CONTROL, MOD1, MOD2 = 1 << 0, 1 << 2, 1 << 3, 1 << 4
NUMLOCK = MOD2
MODIFIERS = {"shift": ("Shift_L", SHIFT), "ctrl": ("Control_L", CONTROL),
             "alt": ("Alt_L", MOD1)}


def spawn_as_user(argv, **kwargs):
    """A child of this script's (rig.spawn) as the unprivileged user when this is root."""
    return xsession.spawn(argv, user=USER if AS_ROOT else None, **kwargs)


def _janitor(folder):
    """A child that removes the folder once this script is gone, however it went: sway's
    sockets and the terminals' files are not left behind after a SIGKILL."""
    code = ("import shutil, signal, sys, time\n"
            "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})\n"
            "signal.sigwait({signal.SIGTERM})\n"
            "time.sleep(0.5)\n"
            "shutil.rmtree(sys.argv[1], ignore_errors=True)\n")
    return xsession.spawn([sys.executable, "-c", code, folder],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def compile_keymap(folder):
    """The US keymap as one self-contained text, and its keysyms' evdev key codes."""
    source = os.path.join(folder, "keymap.xkb")
    compiled = os.path.join(folder, "keymap-compiled.xkb")
    with open(source, "w") as out:
        out.write(KEYMAP)
    subprocess.run(["xkbcomp", "-w", "0", "-xkb", source, compiled], check=True,
                   capture_output=True, timeout=30)
    with open(compiled) as keymap:
        text = keymap.read()
    numbers = {name: int(number) for name, number in
               re.findall(r"^\s*<(\w+)>\s*=\s*(\d+)\s*;", text, re.MULTILINE)}
    codes = {}
    for name, keysym in re.findall(
            r"key\s+<(\w+)>\s*\{(?:[^}]*?symbols\[Group1\]\s*=)?\s*\[\s*(\w+)", text):
        if name in numbers:
            # evdev numbers keys 8 below XKB
            codes.setdefault(keysym, numbers[name] - 8)
    return text.encode() + b"\0", codes


class Wire:
    """The Wayland wire protocol on a Unix socket: requests out, events in."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def request(self, target, opcode, *args, fds=()):
        body = b""
        for arg in args:
            if isinstance(arg, str):
                data = arg.encode() + b"\0"
                body += struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)
            else:
                body += struct.pack("=I", arg)
        header = struct.pack("=II", target, (8 + len(body)) << 16 | opcode)
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] \
            if fds else []
        self.socket.sendmsg([header + body], ancillary)

    def event(self):
        """The next event: object, opcode and the bytes of its arguments."""
        while len(self.buffer) < 8 or len(self.buffer) < self._size():
            data = self.socket.recv(65536)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += data
        size = self._size()
        target, word = struct.unpack_from("=II", self.buffer)
        args, self.buffer = self.buffer[8:size], self.buffer[size:]
        return target, word & 0xFFFF, args

    def _size(self):
        return struct.unpack_from("=I", self.buffer, 4)[0] >> 16

    def roundtrip(self, on_event=lambda target, opcode, args: None):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.request(1, 0, callback)  # wl_display.sync
        while True:
            target, opcode, args = self.event()
            if target == 1 and opcode == 0:  # wl_display.error
                object_id, code = struct.unpack_from("=II", args)
                length = struct.unpack_from("=I", args, 8)[0]
                message = args[12:12 + length - 1].decode(errors="replace")
                raise RuntimeError(f"Wayland error on object {object_id}, code {code}: "
                                   f"{message}")
            if target == callback:  # wl_callback.done
                return
            on_event(target, opcode, args)


def _string(args, offset):
    length = struct.unpack_from("=I", args, offset)[0]
    return args[offset + 4:offset + 4 + length - 1].decode(), offset + 4 + length + (
        -length % 4)


class VirtualKeyboard:
    """A keyboard of the seat, made by zwp_virtual_keyboard_manager_v1."""

    def __init__(self, path, keymap, codes):
        self.wire = Wire(path)
        self.codes = codes
        registry = self.wire.new_id()
        self.wire.request(1, 1, registry)  # wl_display.get_registry
        globals_ = {}

        def on_global(target, opcode, args):
            if target == registry and opcode == 0:  # wl_registry.global
                name = struct.unpack_from("=I", args)[0]
                interface, _ = _string(args, 4)
                globals_.setdefault(interface, name)

        self.wire.roundtrip(on_global)
        for interface in ("wl_seat", "zwp_virtual_keyboard_manager_v1"):
            if interface not in globals_:
                raise RuntimeError(f"the compositor offers no {interface}")
        seat, manager = self.wire.new_id(), self.wire.new_id()
        # wl_registry.bind: an id of an interface that the request names itself
        self.wire.request(registry, 0, globals_["wl_seat"], "wl_seat", 1, seat)
        self.wire.request(registry, 0, globals_["zwp_virtual_keyboard_manager_v1"],
                          "zwp_virtual_keyboard_manager_v1", 1, manager)
        self.keyboard = self.wire.new_id()
        self.wire.request(manager, 0, seat, self.keyboard)  # create_virtual_keyboard
        fd = os.memfd_create("keymap", os.MFD_CLOEXEC)
        try:
            os.write(fd, keymap)
            self.wire.request(self.keyboard, 0, 1, len(keymap), fds=[fd])  # keymap, XKB_V1
        finally:
            os.close(fd)
        self.locked = NUMLOCK
        self.modifiers(0)
        self.wire.roundtrip()
        self.started = time.monotonic()

    def close(self):
        self.wire.socket.close()

    def _time(self):
        return int((time.monotonic() - self.started) * 1000) & 0xFFFFFFFF

    def modifiers(self, depressed):
        self.wire.request(self.keyboard, 2, depressed, 0, self.locked, 0)

    def key(self, keysym, pressed):
        if keysym not in self.codes:
            raise ValueError(f"no key types {keysym} on this keymap")
        self.wire.request(self.keyboard, 1, self._time(), self.codes[keysym], int(pressed))

    def press(self, keyspec):
        """One press in xdotool's notation (ctrl+alt+Left): the modifiers go down, the key
        goes down and up, the modifiers go up, each with the state a keyboard would give."""
        *held, keysym = keyspec.split("+")
        depressed = 0
        for name in held:
            modifier, mask = MODIFIERS[name.lower()]
            self.key(modifier, True)
            depressed |= mask
            self.modifiers(depressed)
        self.key(keysym, True)
        self.key(keysym, False)
        for name in reversed(held):
            modifier, mask = MODIFIERS[name.lower()]
            self.key(modifier, False)
            depressed &= ~mask
            self.modifiers(depressed)
        self.wire.roundtrip()

    def set_numlock(self, on):
        self.locked = NUMLOCK if on else 0
        self.modifiers(0)
        self.wire.roundtrip()


class Display:
    """A headless sway with a virtual keyboard, NumLock on; stopped on exit."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="terminals-wayland-")
        self.user = pwd.getpwuid(USER if AS_ROOT else os.getuid()).pw_name
        self.processes = []
        self.sway = None
        self.keyboard = None
        self.janitor = None

    def __enter__(self):
        xsession.rig.stop_on_signals()
        try:
            self.janitor = _janitor(self.home)
            self._start_sway()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.keyboard is not None:
            self.keyboard.close()
        for process in reversed(self.processes):
            xsession.stop_process(process)
        if self.sway is not None:
            xsession.stop_process(self.sway)
        if self.janitor is not None:
            xsession.stop_process(self.janitor)
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def _start_sway(self):
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.mkdir(os.path.join(self.home, "config"))
        config = os.path.join(self.home, "sway.config")
        with open(config, "w") as out:
            out.write(SWAY_CONFIG)
        keymap, codes = compile_keymap(self.home)
        self._give_to_user()
        log = open(os.path.join(self.home, "sway.log"), "w")
        self.sway = spawn_as_user(["sway", "--config", config],
                                  env=self.environment(SWAY_ENV, wayland=False),
                                  stdout=log, stderr=log, cwd=self.home)
        sockets = lambda: [name for name in os.listdir(self.runtime)  # noqa: E731
                           if name.startswith("wayland-") and not name.endswith(".lock")]
        ipc = lambda: [name for name in os.listdir(self.runtime)  # noqa: E731
                       if name.startswith("sway-ipc.")]
        if not xsession.wait_until(lambda: self.sway.poll() is not None or
                                   (sockets() and ipc()), xsession.START, step=0.05) or \
                self.sway.poll() is not None:
            raise RuntimeError(f"sway did not start (see {log.name})")
        self.wayland_display = sockets()[0]
        self.swaysock = os.path.join(self.runtime, ipc()[0])
        self.keyboard = VirtualKeyboard(os.path.join(self.runtime, self.wayland_display),
                                        keymap, codes)

    def _give_to_user(self):
        """The folder and what is in it belong to the terminals' user; this script, as
        root, still reads and writes them."""
        if not AS_ROOT:
            return
        for folder, dirs, files in os.walk(self.home):
            for name in [folder, *(os.path.join(folder, entry) for entry in dirs + files)]:
                with contextlib.suppress(FileNotFoundError):
                    os.chown(name, USER, USER, follow_symlinks=False)

    def environment(self, extra=None, wayland=True):
        # Only what a desktop session gives: no user configuration, a UTF-8 locale.
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home,
               "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "USER": self.user, "LOGNAME": self.user}
        if wayland:
            env["WAYLAND_DISPLAY"] = self.wayland_display
        env.update(extra or {})
        return env

    def numlock_on(self):
        return self.keyboard.locked == NUMLOCK

    def numlock(self, on):
        self.keyboard.set_numlock(on)

    def key(self, keys):
        """Types one press into the focused window, as a real key event of the seat."""
        self.keyboard.press(keys)

    def reachable(self, path):
        """The path of a file that the terminals' user can run or read: the file itself
        when every folder above it lets that user through, else a copy here."""
        path = os.path.abspath(path)
        if not AS_ROOT or path.startswith(self.home + os.sep):
            return path
        folder = os.path.dirname(path)
        while True:
            if not os.stat(folder).st_mode & 0o001:
                copy = os.path.join(self.home, "bin", os.path.basename(path))
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                shutil.copy2(path, copy)
                self._give_to_user()
                return copy
            if folder == "/":
                return path
            folder = os.path.dirname(folder)

    def _command(self, command):
        # This script's Python may live where the user cannot go (a home of root's).
        return [("python3" if arg == sys.executable else
                 self.reachable(arg) if os.path.isfile(arg) else arg) for arg in command]

    @contextlib.contextmanager
    def terminal(self, name, command):
        """Starts the terminal running command, waits until its window has the focus."""
        setup = xsession.TERMINALS[name]
        title = f"terminals-{name}-{os.getpid()}"
        command = self._command(command)
        self._give_to_user()
        log = open(os.path.join(self.home, f"{name}.log"), "w")
        process = spawn_as_user(setup["argv"](title, command),
                                env=self.environment(setup.get("env")),
                                stdout=log, stderr=log, cwd=self.home)
        self.processes.append(process)
        try:
            if not xsession.wait_until(lambda: process.poll() is None and
                                       self._focused(process.pid), xsession.START, step=0.1):
                raise RuntimeError(f"{name}: no focused window (see {log.name})")
            yield process
        finally:
            xsession.stop_process(process)
            self.processes.remove(process)

    def _focused(self, pid):
        found = subprocess.run(["swaymsg", "-s", self.swaysock, "-r", "-t", "get_tree"],
                               capture_output=True, text=True, timeout=10)
        if found.returncode != 0:
            return False
        nodes = [json.loads(found.stdout)]
        while nodes:
            node = nodes.pop()
            if node.get("pid") == pid and node.get("focused"):
                return True
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return False


xsession.SESSION_TOOLS["wayland"] = TOOLS
xsession.TYPED["wayland"] = "key events of a virtual keyboard under a headless sway"
xsession.SESSIONS["wayland"] = Display
