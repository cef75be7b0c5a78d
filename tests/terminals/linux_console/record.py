#!/usr/bin/env python3
"""Records what the Linux console sends for every key of the key table in each state, and
checks keyprobe at that console against the table.

    tests/terminals/linux_console/record.sh     (fetches and builds what it needs, runs this)
    record.py --kernel VMLINUZ --busybox BUSYBOX --recorder CONSOLE_RECORDER \
              --keyprobe KEYPROBE --chart-codes CHART_CODES --work DIR [--fixture OUT] \
              [--accel tcg]

A Debian kernel boots in qemu from an initramfs of busybox, console_recorder and keyprobe
(all linked statically). Every press goes in through the emulated PS/2 keyboard with QMP's
send-key; console_recorder logs what the console's tty delivered and sends it back over the
first serial port (the kernel's own messages go to the second, DIR/boot-ACCEL.log). Then keyprobe
runs at the console, gets every press that sent something, and each cell is classed:
    right           keyprobe gave the table's codes
    terminal limit  the console kept the key (sent nothing), or sent the bytes of another
                    key with other codes, so that no reading can tell them apart
    decoder fault   the bytes were the key's own, and keyprobe gave something else
    set-up          the rig could not take the cell
"""
import argparse
import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import keys  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "..", "fixtures", "terminals", "linux-console.txt")

# qemu's key codes (QKeyCode) for the fixtures' key names, and for the modifiers of the states.
QCODES = {
    "Backspace": "backspace", "Tab": "tab", "Enter": "ret", "Esc": "esc", "Space": "spc",
    **{str(digit): str(digit) for digit in range(10)},
    **{letter: letter.lower() for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    "PgUp": "pgup", "PgDn": "pgdn", "End": "end", "Home": "home", "Left": "left", "Up": "up",
    "Right": "right", "Down": "down", "Insert": "insert", "Delete": "delete",
    **{f"KP{digit}": f"kp_{digit}" for digit in range(10)},
    "KP*": "kp_multiply", "KP+": "kp_add", "KP-": "kp_subtract", "KP.": "kp_decimal",
    "KP/": "kp_divide",
    **{f"F{n}": f"f{n}" for n in range(1, 13)},
    "\\": "backslash", "/": "slash", "-": "minus", "=": "equal", "[": "bracket_left",
    "]": "bracket_right", ";": "semicolon", "'": "apostrophe", ",": "comma", ".": "dot",
    "`": "grave_accent",
}
MODIFIERS = {"plain": [], "shift": ["shift"], "ctrl": ["ctrl"], "alt": ["alt"]}

# The console's own keys in its default keymap. Alt with F1..F12 and with Left and Right
# switch consoles (to one that is open: only VT 1 is, and console_recorder puts it back in
# front if a press moved it); they are typed last, so that nothing after them could land on
# another console. Ctrl+. is Compose: it holds the next character key, and two spaces after
# it give one space and leave the state clear (the presses after it, and what they gave).
SWITCHES = {*[(f"F{n}", "alt") for n in range(1, 13)], ("Left", "alt"), ("Right", "alt")}
RELEASES = {(".", "ctrl"): ([["spc"], ["spc"]], b" ")}
# Shift with PgUp and PgDn scroll the console back and forth, which leaves the next presses
# as they were.

FIRST_BYTE_WAIT = 1.0  # with nothing by then, the console sent nothing
QUIET = 0.2  # a press is over once nothing more came for this long (a key's hold is 0.1 s)
KEY_WAIT = 3.0  # for keyprobe's first code after a press
SENTINEL = ("a", [97])  # after a press that gave no code: the key that shows keyprobe reads on
# Booting to console_recorder takes some 8 s with TCG; KVM in a virtual machine that passes
# /dev/kvm on may be far slower than TCG, and is given up for TCG then.
BOOT_LIMIT = {"kvm": 30, "tcg": 300}


class Lines:
    """The lines that a socket delivers, read in a thread of their own."""

    def __init__(self, sock, log_path):
        self.sock = sock
        self.lines = queue.Queue()
        self.log = open(log_path, "w", buffering=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        partial = b""
        while True:
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                chunk = b""
            if not chunk:
                self.lines.put(None)
                return
            *complete, partial = (partial + chunk).split(b"\n")
            for line in complete:
                text = line.decode(errors="replace").rstrip("\r")
                self.log.write(f"{time.monotonic():.3f} {text}\n")
                self.lines.put(text)

    def next(self, timeout):
        """The next line, or None when none came within timeout."""
        try:
            line = self.lines.get(timeout=max(timeout, 0))
        except queue.Empty:
            return None
        if line is None:
            raise RuntimeError("the guest's serial port closed")
        return line

    def until(self, wanted, timeout, seen=None):
        """Reads lines until wanted(line); the others go to seen. False when it timed out."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(deadline - time.monotonic())
            if line is None:
                return False
            if wanted(line):
                return line
            if seen is not None:
                seen.append(line)


class Qmp:
    def __init__(self, path):
        self.sock = connect(path)
        self.file = self.sock.makefile("rw")
        self._reply()  # the greeting
        self.command("qmp_capabilities")

    def _reply(self):
        while True:
            line = self.file.readline()
            if not line:
                raise RuntimeError("qemu closed its QMP socket")
            message = json.loads(line)
            if "event" not in message:
                return message

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        reply = self._reply()
        if "error" in reply:
            raise RuntimeError(f"QMP {name}: {reply['error']}")
        return reply.get("return")

    def keys(self, *qcodes):
        self.command("send-key", keys=[{"type": "qcode", "data": q} for q in qcodes])


def connect(path, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise RuntimeError(f"qemu did not open {path}")
            time.sleep(0.05)


def cpio(entries, path):
    """A newc initramfs of (name, mode, data) entries; directories have data None."""
    with open(path, "wb") as out:
        for number, (name, mode, data) in enumerate([*entries, ("TRAILER!!!", 0, b"")], 1):
            data = data or b""
            encoded = name.encode() + b"\0"
            fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
            header = b"070701" + b"".join(b"%08x" % field for field in fields)
            out.write(header + encoded)
            out.write(b"\0" * (-(len(header) + len(encoded)) % 4))
            out.write(data)
            out.write(b"\0" * (-len(data) % 4))


INIT = b"""#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox mount -t devtmpfs dev /dev
export TERM=linux
/console_recorder /dev/tty1 /dev/ttyS0 /keyprobe
/bin/busybox poweroff -f
"""


def initramfs(args, path):
    def read(name):
        with open(name, "rb") as f:
            return f.read()

    cpio([("bin", 0o40755, None), ("proc", 0o40755, None), ("sys", 0o40755, None),
          ("dev", 0o40755, None), ("bin/busybox", 0o100755, read(args.busybox)),
          ("init", 0o100755, INIT), ("console_recorder", 0o100755, read(args.recorder)),
          ("keyprobe", 0o100755, read(args.keyprobe))], path)


def kvm_usable():
    try:
        os.close(os.open("/dev/kvm", os.O_RDWR))
        return True
    except OSError:
        return False


def boot(args, accel):
    """qemu with the guest, its QMP and its serial port, and console_recorder's ready line;
    the line is None when the guest did not get that far in time."""
    work = args.work
    qmp_path, serial_path = os.path.join(work, "qmp.sock"), os.path.join(work, "serial.sock")
    for stale in (qmp_path, serial_path):
        if os.path.exists(stale):
            os.unlink(stale)
    command = [
        "qemu-system-x86_64", "-machine", "pc", "-accel", accel,
        *(["-cpu", "host"] if accel == "kvm" else []), "-m", "256",
        "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot",
        "-kernel", args.kernel, "-initrd", os.path.join(work, "initramfs.cpio"),
        "-append", "console=ttyS1 loglevel=4 panic=-1 rdinit=/init",
        # The guest waits for the driver on the first serial port before it starts.
        "-chardev", f"socket,id=driver,path={serial_path},server=on,wait=on",
        "-serial", "chardev:driver",
        "-serial", f"file:{os.path.join(work, f'boot-{accel}.log')}",
        "-qmp", f"unix:{qmp_path},server=on,wait=off",
    ]
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    try:
        serial = Lines(connect(serial_path), os.path.join(work, f"serial-{accel}.log"))
        qmp = Qmp(qmp_path)
        ready = serial.until(lambda line: line.startswith("ready"), BOOT_LIMIT[accel])
    except RuntimeError:
        ready = None
    if not ready:
        stop(qemu)
        return None
    return qemu, qmp, serial, ready


def stop(qemu, timeout=0):
    try:
        qemu.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        qemu.kill()
        qemu.wait()


def record_press(qmp, serial, label, qcodes):
    serial.sock.sendall(f"mark {label}\n".encode())
    notes = []
    if not serial.until(lambda line: line == f"mark {label}", 60, notes):
        raise RuntimeError(f"the recorder did not take mark {label}")
    qmp.keys(*qcodes)
    sent = b""
    start = last = time.monotonic()
    while True:
        now = time.monotonic()
        wait = (last + QUIET if sent else start + FIRST_BYTE_WAIT) - now
        line = serial.next(wait)
        if line is None:
            return sent, notes
        if line.startswith("bytes "):
            sent += bytes.fromhex(line.split()[1])
            last = time.monotonic()
        else:
            notes.append(line)


def cells():
    return [(key, state) for state, _ in keys.STATES for key, _ in keys.KEYS]


def typing_order():
    """The cells in the order they are typed: the console switches last."""
    return sorted(cells(), key=lambda cell: cell in SWITCHES)


def record(qmp, serial):
    sent_by_cell, notes_by_cell = {}, {}
    for number, (key, state) in enumerate(typing_order()):
        sent, notes = record_press(qmp, serial, str(number), [*MODIFIERS[state], QCODES[key]])
        sent_by_cell[key, state] = sent
        if (key, state) in RELEASES:
            presses, wanted = RELEASES[key, state]
            released = b""
            for release, qcodes in enumerate(presses):
                extra, more = record_press(qmp, serial, f"{number}-release-{release}", qcodes)
                released += extra
                notes += more
            notes.append(f"let go with {len(presses)} presses, which gave {released.hex()}")
            if released != wanted:
                raise RuntimeError(f"{state} {key}: still held? the presses after it gave "
                                   f"{released.hex() or 'nothing'}, not {wanted.hex()}")
        notes_by_cell[key, state] = notes
        note = f" ({'; '.join(notes)})" if notes else ""
        print(f"{state} {key}: {sent.hex() or 'none'}{note}", flush=True)
    return sent_by_cell, notes_by_cell


def probe_press(qmp, serial, label, qcodes, late):
    """The codes keyprobe printed for one press, or None when it was not waiting. Codes that
    came only after the press before it was over go to late."""
    serial.sock.sendall(f"wait {label}\n".encode())
    seen = []
    answer = serial.until(lambda line: line.endswith(f"waiting {label}"), 30, seen)
    late += [int(line.split()[1]) for line in seen if line.startswith("code ")]
    if answer != f"waiting {label}":
        return None
    qmp.keys(*qcodes)
    codes = []
    deadline = time.monotonic() + KEY_WAIT
    while True:
        line = serial.next(deadline - time.monotonic())
        if line is None:
            break
        if line.startswith("code "):
            codes.append(int(line.split()[1]))
            # An extended key's scan code follows its 0; anything else only in error.
            deadline = time.monotonic() + (KEY_WAIT if codes == [0] else QUIET)
    return codes


def probe(qmp, serial, sent_by_cell):
    serial.sock.sendall(b"probe 1000000\n")
    if not serial.until(lambda line: line == "probing", 10):
        raise RuntimeError("keyprobe did not start")
    got = {}
    previous = None
    for number, (key, state) in enumerate(typing_order()):
        if not sent_by_cell[key, state]:
            continue  # the console kept it: keyprobe would wait on
        late = []
        codes = probe_press(qmp, serial, f"p{number}", [*MODIFIERS[state], QCODES[key]], late)
        if codes == []:
            # Bytes that are no key: the next key alone is read, and nothing before it.
            codes = probe_press(qmp, serial, f"p{number}-sentinel", [SENTINEL[0]], late)
            codes = None if codes is None or codes[-1:] != SENTINEL[1] else codes[:-1]
        if late and previous and got[previous] is not None:
            got[previous] += late
            print(f"keyprobe {previous[1]} {previous[0]}: then {late}", flush=True)
        got[key, state] = codes
        previous = key, state
        print(f"keyprobe {state} {key}: {codes}", flush=True)
    return got


def write_fixture(path, version, sent_by_cell):
    senders = {}
    for cell in cells():
        senders.setdefault(sent_by_cell[cell], []).append(cell)
    with open(path, "w") as out:
        out.write(f"# {version}: the Linux console (VT 1), its defaults: the kernel's default "
                  f"keymap, UTF-8, TERM=linux.\n")
        out.write("# Typed as PS/2 key events through qemu's send-key, NumLock on, US keyboard;\n")
        out.write("# re-recorded by tests/terminals/linux_console/record.sh.\n")
        out.write("# KEY STATE BYTES(hex, or none) [ambiguous: another press sent the same]\n")
        for cell in cells():
            sent = sent_by_cell[cell]
            mark = " ambiguous" if sent and len(senders[sent]) > 1 else ""
            out.write(f"{cell[0]} {cell[1]} {sent.hex() or 'none'}{mark}\n")


def chart(chart_codes, fixture):
    """KEY STATE -> the table's codes, from the fixture's presses."""
    listed = subprocess.run([chart_codes, fixture], capture_output=True, text=True,
                            check=True).stdout
    table = {}
    for line in listed.splitlines():
        key, state, codes = line.split()
        table[key, state] = [] if codes == "nothing" else [int(c) for c in codes.split(",")]
    return table


def classify(table, sent_by_cell, got):
    classes = {}
    for cell in cells():
        sent = sent_by_cell[cell]
        others = {tuple(table[other]) for other in cells()
                  if other != cell and sent and sent_by_cell[other] == sent}
        if not sent:
            # Right where the table has no codes for the cell either.
            classes[cell] = ("right", "") if not table[cell] else (
                "terminal limit", "kept by the console")
        elif got.get(cell) is None:
            classes[cell] = ("set-up", "keyprobe did not take it")
        elif got[cell] == table[cell]:
            classes[cell] = ("right", "")
        elif others - {tuple(table[cell])}:
            classes[cell] = ("terminal limit", "bytes of another key")
        else:
            classes[cell] = ("decoder fault", f"keyprobe gave {got[cell] or 'nothing'}")
    return classes


def describe(codes):
    return ",".join(map(str, codes)) or "nothing"


def report(table, sent_by_cell, got, classes):
    kinds = ["set-up", "right", "decoder fault", "terminal limit"]
    for kind in kinds:
        if kind == "right":
            continue
        listed = [cell for cell in cells() if classes[cell][0] == kind]
        if listed:
            print(f"\n{kind}:")
        for cell in listed:
            key, state = cell
            probed = "-" if got.get(cell) is None else describe(got[cell])
            print(f"  {state:5} {key:9} sent {sent_by_cell[cell].hex() or 'none':14} "
                  f"table {describe(table[cell]):8} keyprobe {probed:8} {classes[cell][1]}")
    counts = {kind: sum(1 for c in classes.values() if c[0] == kind) for kind in kinds}
    print("\n" + " | ".join(kinds))
    print(" | ".join(str(counts[kind]) for kind in kinds) + f"   of {len(classes)}")
    return counts


def main():
    parser = argparse.ArgumentParser()
    for name in ("kernel", "busybox", "recorder", "keyprobe", "chart-codes", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--fixture", default=FIXTURE)
    parser.add_argument("--accel", choices=["auto", "tcg"], default="auto",
                        help="auto: KVM where /dev/kvm opens and boots in time, else TCG")
    args = parser.parse_args()
    missing = set(QCODES) ^ {key for key, _ in keys.KEYS}
    if missing:
        sys.exit(f"no qemu key code known, or no such key: {sorted(missing)}")
    started = time.monotonic()
    os.makedirs(args.work, exist_ok=True)
    initramfs(args, os.path.join(args.work, "initramfs.cpio"))
    booted = None
    for accel in (["kvm"] if args.accel != "tcg" and kvm_usable() else []) + ["tcg"]:
        booted = boot(args, accel)
        if booted:
            break
        print(f"{accel}: the guest did not start console_recorder in {BOOT_LIMIT[accel]} s "
              f"(see {args.work}/boot-{accel}.log)", flush=True)
    if not booted:
        return 1
    qemu, qmp, serial, ready = booted
    try:
        print(f"booted with {accel.upper()} in {time.monotonic() - started:.1f} s: {ready}",
              flush=True)
        if "numlock-failed" in ready:
            raise RuntimeError("NumLock could not be set")
        begun = time.monotonic()
        sent_by_cell, notes = record(qmp, serial)
        recorded = time.monotonic() - begun
        # The kernel's uname: its name, release and version.
        write_fixture(args.fixture, ready.split(maxsplit=3)[3], sent_by_cell)
        print("wrote", os.path.relpath(args.fixture), flush=True)
        begun = time.monotonic()
        got = probe(qmp, serial, sent_by_cell)
        probed = time.monotonic() - begun
        serial.sock.sendall(b"quit\n")
        serial.until(lambda line: line == "end", 10)
    finally:
        stop(qemu, timeout=30)
    table = chart(args.chart_codes, args.fixture)
    classes = classify(table, sent_by_cell, got)
    noted = {cell: note for cell, note in notes.items() if note}
    if noted:
        print("\nthe console said, while recording:")
        for (key, state), note in noted.items():
            print(f"  {state} {key}: {'; '.join(note)}")
    counts = report(table, sent_by_cell, got, classes)
    print(f"\n{accel.upper()}: recorded in {recorded:.0f} s, keyprobe in {probed:.0f} s, "
          f"{time.monotonic() - started:.0f} s in all")
    return 1 if counts["set-up"] or counts["decoder fault"] else 0


if __name__ == "__main__":
    sys.exit(main())
