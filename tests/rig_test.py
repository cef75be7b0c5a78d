#!/usr/bin/env python3
"""The children of tests/rig.py end with the script, however it ends: rig_test.py

For each way a script ends (its own exit, an exception, SIGTERM, SIGHUP, SIGKILL) and each
kind of child (rig.spawn, rig.PtyChild, and rig.spawn of one that ignores SIGTERM, which
only SIGKILL stops), a script starts a shell that starts a sleep of its own, and this
checks that both are gone a few seconds after the script.
"""
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Seconds: the SIGKILL comes 5 s after the SIGTERM at the latest; the rest is room for a busy
# machine, on which a script's own end can take long too.
GONE_WITHIN = 30
SCRIPT_ENDS_WITHIN = 120

# The script: prints the shell's and the sleep's pids, then ends as told.
SCRIPT = """
import os, sys, time
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import rig
kind, end, out = sys.argv[2:5]
ignore = "trap '' TERM; " if kind == "stubborn" else ""
shell = ["sh", "-c", ignore + "sleep 300 & echo $! > " + out + "; wait"]
child = rig.PtyChild(shell) if kind == "pty" else rig.spawn(shell)
rig.wait_until(lambda: os.path.exists(out) and open(out).read().endswith("\\n"), 10)
print(child.pid, open(out).read().strip(), flush=True)
if end == "exit":
    sys.exit(0)
if end == "exception":
    raise RuntimeError("the script failed")
time.sleep(300)
"""

ENDS = {"exit": None, "exception": None, "SIGTERM": signal.SIGTERM,
        "SIGHUP": signal.SIGHUP, "SIGKILL": signal.SIGKILL}
KINDS = {"spawn": list(ENDS), "pty": list(ENDS), "stubborn": ["exit", "SIGKILL"]}


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def where(pid):
    """What the process is doing: its state and the kernel function it waits in."""
    try:
        with open(f"/proc/{pid}/status") as status:
            state = next(line.split(None, 1)[1].strip() for line in status
                         if line.startswith("State:"))
        with open(f"/proc/{pid}/wchan") as wchan:
            return f"state {state}, waiting in {wchan.read() or 'nothing'}"
    except (OSError, StopIteration):
        return "gone"


def check(kind, end, work):
    out = os.path.join(work, f"{kind}-{end}.pid")
    script = subprocess.Popen([sys.executable, "-c", SCRIPT, HERE, kind, end, out],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    pids = [int(word) for word in script.stdout.readline().split()]
    if len(pids) != 2:
        script.kill()
        script.wait()
        return "the script did not start its child"
    if ENDS[end] is not None:
        os.kill(script.pid, ENDS[end])
    try:
        script.wait(SCRIPT_ENDS_WITHIN)
    except subprocess.TimeoutExpired:
        state = where(script.pid)
        script.kill()
        script.wait()
        for pid in pids:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        return f"the script had not ended {SCRIPT_ENDS_WITHIN} s after: {state}"
    deadline = time.monotonic() + GONE_WITHIN
    while any(alive(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = [pid for pid in pids if alive(pid)]
    for pid in left:  # only the ones this test made
        os.kill(pid, signal.SIGKILL)
    return f"still running {GONE_WITHIN} s after: {left}" if left else None


def main():
    work = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"rig_test-{os.getpid()}")
    os.makedirs(work)
    failures = 0
    try:
        for kind, ends in KINDS.items():
            for end in ends:
                problem = check(kind, end, work)
                print(f"{kind:8} {end:9} {problem or 'ok'}", flush=True)
                failures += problem is not None
    finally:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
