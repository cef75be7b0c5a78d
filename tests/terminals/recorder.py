#!/usr/bin/env python3
"""Logs the bytes a terminal sends, run inside the terminal: recorder.py LOG CONTROL.

The terminal is put in raw mode (no echo, no line input, no signal keys) and nothing is
written to it, so the terminal sends what it sends by default. LOG receives one line an
event, flushed at once:
    ready                 raw mode is on
    mark LABEL            the driver's next key press starts here (LABEL has no spaces)
    bytes NANOSECONDS HEX what one read() returned, with the monotonic time it came
    end                   the terminal's settings are back
CONTROL is a FIFO the driver writes "mark LABEL" and "quit" lines to.
"""
import os
import select
import signal
import sys
import termios
import time


class Stop(Exception):
    pass


def raw(settings):
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = settings
    iflag &= ~(termios.IXON | termios.ICRNL | termios.INLCR | termios.IGNCR | termios.ISTRIP)
    lflag &= ~(termios.ICANON | termios.ECHO | termios.ECHONL | termios.ISIG | termios.IEXTEN)
    cc = list(cc)
    cc[termios.VMIN] = 1
    cc[termios.VTIME] = 0
    return [iflag, oflag, cflag, lflag, ispeed, ospeed, cc]


def stop(signum, frame):
    raise Stop()


def main():
    log_path, control_path = sys.argv[1], sys.argv[2]
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
        signal.signal(signum, stop)
    tty = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    # Read and write, so that opening never waits for the driver and never sees end of file.
    control = os.open(control_path, os.O_RDWR | os.O_NONBLOCK)
    with open(log_path, "a", buffering=1) as log:
        found = termios.tcgetattr(tty)
        try:
            termios.tcsetattr(tty, termios.TCSANOW, raw(found))
            log.write("ready\n")
            pending = b""
            while True:
                readable, _, _ = select.select([tty, control], [], [])
                if tty in readable:
                    chunk = os.read(tty, 4096)
                    if not chunk:
                        break
                    log.write(f"bytes {time.monotonic_ns()} {chunk.hex()}\n")
                if control in readable:
                    pending += os.read(control, 4096)
                    *lines, pending = pending.split(b"\n")
                    for line in lines:
                        if line == b"quit":
                            raise Stop()
                        log.write(line.decode() + "\n")
        except Stop:
            pass
        finally:
            termios.tcsetattr(tty, termios.TCSANOW, found)
            log.write("end\n")


if __name__ == "__main__":
    main()
