#!/usr/bin/env python3
"""Key-wait figures of `rectangle` at a pseudo-terminal.

The program runs with the pseudo-terminal as its controlling terminal and standard streams.
Once it has put the terminal in raw mode, a key is written to the master side and the time
to the program's exit is taken:

  Esc     a lone ESC byte; the program first waits its escape wait to be sure no sequence
          follows, so this is the escape wait plus the cost of ending;
  letter  the byte 'x', which ends the wait at once;
  idle    the processor time the program uses while it waits for a second.

usage: bench/key_wait.py [--runs N] [--idle SECONDS] [RECTANGLE]
Without RECTANGLE, bench/startup.sh --build-only builds one.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

ESC_GOAL_MS = 50.0
LETTER_GOAL_MS = 1.0
IDLE_GOAL_TICKS = 0

# Generous, only so that a program that never reaches raw mode or never ends cannot hang
# the run.
DEADLINE_S = 5.0

HERE = pathlib.Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(HERE.parent / "tests"))
import rig  # noqa: E402


class Failure(Exception):
    pass


class Run(rig.PtyChild):
    """One run of the program on a fresh pseudo-terminal."""

    def __init__(self, path):
        super().__init__([path], size=None)

    def wait_raw(self):
        deadline = time.monotonic() + DEADLINE_S
        while not self.raw():
            if self.ended():
                raise Failure("the program ended before it switched the terminal to raw mode")
            if time.monotonic() > deadline:
                raise Failure(f"no raw mode after {DEADLINE_S} s")
            time.sleep(0.0002)
        # The report waits in the master's buffer; keeping it read means it can never fill.
        self.read()

    def press(self, key):
        """Writes the key, waits for the exit; the seconds in between and the rusage."""
        start = time.perf_counter()
        self.write(key)
        ready = self.ended(DEADLINE_S)
        elapsed = time.perf_counter() - start
        if not ready:
            raise Failure(f"still running {DEADLINE_S} s after the key {key!r}")
        status = self.poll()
        self.read()
        if status != 0:
            raise Failure(f"ended with status {status}; output {bytes(self.output)!r}")
        if b"rettangolo" not in self.output:
            raise Failure(f"no report at the terminal: {bytes(self.output)!r}")
        return elapsed, self.rusage


def proc_fields(pid, name):
    return (pathlib.Path("/proc") / str(pid) / name).read_text().split()


def cpu_ticks(pid):
    # utime and stime are fields 14 and 15; the name in field 2 may hold spaces.
    stat = (pathlib.Path("/proc") / str(pid) / "stat").read_text()
    fields = stat[stat.rindex(")") + 2 :].split()
    return int(fields[11]) + int(fields[12])


def cpu_nanoseconds(pid):
    # Time on a processor, in nanoseconds, where the kernel keeps scheduler statistics.
    try:
        return int(proc_fields(pid, "schedstat")[0])
    except (OSError, IndexError, ValueError):
        return None


def latencies(path, key, runs):
    samples = []
    for _ in range(runs):
        with Run(path) as run:
            run.wait_raw()
            samples.append(run.press(key)[0] * 1e3)
    return samples


def percentile(sorted_samples, p):
    position = p / 100 * (len(sorted_samples) - 1)
    low = int(position)
    high = min(low + 1, len(sorted_samples) - 1)
    return sorted_samples[low] + (sorted_samples[high] - sorted_samples[low]) * (position - low)


def verdict(met):
    return "met" if met else "MISSED"


def report_latency(name, samples, goal_ms):
    ordered = sorted(samples)
    median = statistics.median(ordered)
    print(
        f"{name:<8} {median:9.3f} {percentile(ordered, 10):9.3f} {percentile(ordered, 90):9.3f}"
        f" {ordered[0]:9.3f} {ordered[-1]:9.3f}   <= {goal_ms:g} ms {verdict(median <= goal_ms)}"
    )


def idle_cost(path, seconds):
    with Run(path) as run:
        run.wait_raw()
        ticks_at_raw = cpu_ticks(run.pid)
        ns_at_raw = cpu_nanoseconds(run.pid)
        time.sleep(seconds)
        ticks = cpu_ticks(run.pid)
        ns = cpu_nanoseconds(run.pid)
        _, usage = run.press(b"x")
    return ticks, ticks - ticks_at_raw, ns, ns_at_raw, usage


def build():
    result = subprocess.run(
        [str(HERE / "startup.sh"), "--build-only"], check=True, stdout=subprocess.PIPE, text=True
    )
    return result.stdout.strip().splitlines()[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("rectangle", nargs="?", help="the executable (default: build one)")
    parser.add_argument("--runs", type=int, default=30, help="runs per key (default 30)")
    parser.add_argument("--idle", type=float, default=1.0, help="seconds of idle wait")
    args = parser.parse_args()
    path = os.path.abspath(args.rectangle or build())

    tick_ms = 1e3 / os.sysconf("SC_CLK_TCK")
    print(f"{path}: key wait at a pseudo-terminal, {args.runs} runs per key")
    print("from the key's write to the program's exit, in milliseconds:")
    print(f"{'key':<8} {'median':>9} {'p10':>9} {'p90':>9} {'min':>9} {'max':>9}   goal")
    report_latency("Esc", latencies(path, b"\x1b", args.runs), ESC_GOAL_MS)
    report_latency("letter", latencies(path, b"x", args.runs), LETTER_GOAL_MS)

    ticks, idle_ticks, ns, ns_at_raw, usage = idle_cost(path, args.idle)
    print()
    print(f"processor time of a run that waits {args.idle:g} s for its key:")
    print(
        f"  /proc/<pid>/stat utime+stime just before the key: {ticks} ticks "
        f"({idle_ticks} of them during the wait; 1 tick = {tick_ms:g} ms)"
        f"   goal {IDLE_GOAL_TICKS} ticks {verdict(ticks <= IDLE_GOAL_TICKS)}"
    )
    if ns is not None:
        print(f"  on a processor during the wait (schedstat): {(ns - ns_at_raw) / 1e3:.1f} us")
        print(f"  on a processor from the fork to the key, exec included: {ns / 1e3:.1f} us")
    print(
        f"  rusage of the whole run: user {usage.ru_utime * 1e3:.3f} ms, "
        f"system {usage.ru_stime * 1e3:.3f} ms, "
        f"{usage.ru_nvcsw} voluntary and {usage.ru_nivcsw} involuntary context switches"
    )
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"key_wait.py: {failure}", file=sys.stderr)
        sys.exit(2)
