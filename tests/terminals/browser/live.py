#!/usr/bin/env python3
"""keyprobe in the browser terminals, live: live.py KEYPROBE FIXTURE_CODES [xtermjs] [hterm]

tests/terminals/live_test.py with the browser terminals added: each gets every press of its
recorded fixture whose bytes no other press of it sent, and keyprobe must print the codes
fixture_codes gives for it.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browsers  # noqa: E402
import live_test  # noqa: E402 (tests/terminals/live_test.py)

if __name__ == "__main__":
    if len(sys.argv) == 3:
        sys.argv += list(browsers.TERMINALS)
    sys.exit(live_test.main())
