#!/usr/bin/env python3
"""What a bracketed paste with no end costs `rectangle` at a pseudo-terminal.

Once the program has put the terminal in raw mode, ESC [ 200 ~ and SIZE bytes of text are
written to the master side and nothing more: the paste ends at the gap of the escape wait
after its last byte. With --then TEXT, the paste's end ESC [ 201 ~ and TEXT follow, as a
command typed after the paste. Prints the program's user and system time, and what it left
unread in the terminal, which is the shell's: nothing, or exactly TEXT.

usage: bench/paste.py [--size BYTES] [--runs N] [--then TEXT] RECTANGLE
"""

import argparse
import fcntl
import os
import pathlib
import struct
import sys
import termios
import threading

DEADLINE_S = 120.0  # only so that a program that never ends cannot hang the run

HERE = pathlib.Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(HERE.parent / "tests"))
import rig  # noqa: E402


def one_paste(program, size, then):
    with rig.PtyChild([program]) as child:
        if not rig.wait_until(child.raw, 5):
            sys.exit("the program never put the terminal in raw mode")
        data = b"\x1b[200~" + b"x" * size
        if then is not None:
            data += b"\x1b[201~" + then.encode()
        data = memoryview(data)

        def send():
            view = data
            while view:
                try:
                    view = view[os.write(child.master, view):]
                except OSError:
                    return

        writer = threading.Thread(target=send, daemon=True)
        writer.start()
        while not child.ended(0.05):
            child.read()  # so that the report never blocks the program
        status = child.wait(DEADLINE_S)
        writer.join(1)
        left = struct.unpack("i", fcntl.ioctl(child.slave, termios.FIONREAD, b"\0" * 4))[0]
        return status, child.rusage.ru_utime, child.rusage.ru_stime, left


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=1 << 20)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--then", help="the paste's end and this text after it")
    parser.add_argument("program")
    args = parser.parse_args()
    end = "no end marker" if args.then is None else f"its end, then {len(args.then)} bytes"
    print(f"paste of {args.size} bytes, {end}")
    for run in range(args.runs):
        status, user, system, left = one_paste(args.program, args.size, args.then)
        print(f"  run {run + 1}: exit {status}, user {user:.3f} s, system {system:.3f} s, "
              f"cpu {user + system:.3f} s, left unread {left}")


if __name__ == "__main__":
    main()
