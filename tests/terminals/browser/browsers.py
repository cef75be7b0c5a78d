"""The terminals that run in a web page in Chromium (bridge.py), as terminals of the X
session: importing this module adds them to xsession's, so that record.py and live_test.py
drive them as they drive the others. Keys are real X key events into Chromium's window.

Chromium keeps some keys for itself whatever the page does with them; those that open or
close a window (Ctrl+N, Ctrl+T, Ctrl+W, Ctrl+F4, Alt+F4) are typed last, after which the
keys go to another window or none, and send nothing to the page. F11, which hterm leaves to
Chromium, makes the window fill the screen, where Chromium keeps none of those: it is typed
twice, so that the keys after it find the window as it was.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import xsession  # noqa: E402

BRIDGE = os.path.join(HERE, "bridge.py")
# bridge.py runs in the terminal's environment, whose HOME is empty: the npm packages' cache
# is named here, from the user's.
os.environ.setdefault("BROWSER_TERMINALS_CACHE", os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
    "rectangle-browser-terminals"))
CHROMIUM_KEEPS = ["ctrl+n", "ctrl+t", "ctrl+w", "ctrl+F4", "alt+F4"]


def _in_chromium(name):
    """The row of terminals.tsv, with what a page in Chromium adds to it."""
    setup = dict(xsession.TERMINALS[name])
    setup.update({
        "argv": lambda title, command: [sys.executable, BRIDGE, name, title, "--", *command],
        "switches": CHROMIUM_KEEPS,
        # F11 fills the screen, where Chromium gives the page the keys it keeps otherwise.
        "undo": {"F11": "F11"},
        "version": [sys.executable, BRIDGE, "--version", name],
        "recorder": "tests/terminals/browser/record.sh",
    })
    return setup


TERMINALS = {name: _in_chromium(name) for name, setup in xsession.TERMINALS.items()
             if setup["group"] == "browser"}

xsession.TERMINALS.update(TERMINALS)
