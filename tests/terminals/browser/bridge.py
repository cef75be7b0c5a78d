#!/usr/bin/env python3
"""A terminal that runs in a web page: bridge.py PAGE TITLE -- COMMAND...
                                       bridge.py --version PAGE

Serves PAGE (xtermjs or hterm, a page of this folder) on 127.0.0.1 and opens it in
Chromium, in a tab of a browser window as a user has it, under the X display of DISPLAY;
the page's title is TITLE. Once the page's terminal takes keys, COMMAND starts at a pty
whose controlling terminal it is; the bytes the terminal sends for a key (a POST to /keys)
go to the pty, and what COMMAND writes comes back to the page (a long poll of /screen).
Runs until COMMAND ends or it gets SIGTERM, also after Chromium has gone (a key of
Chromium's own may close its window), so that COMMAND keeps its terminal; then stops
Chromium and COMMAND.

Chromium reaches nothing but this server: every host name fails to resolve but 127.0.0.1,
no proxy, a profile of its own that is thrown away, none of its background services.
"""
import hashlib
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import rig  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = {"xtermjs": "xtermjs.html", "hterm": "hterm.html"}
CACHE = os.environ.get("BROWSER_TERMINALS_CACHE", os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
    "rectangle-browser-terminals"))
POLL = 5  # seconds a poll of the output waits for some
SIZE = (24, 80)

CHROMIUM_FLAGS = [
    "--no-sandbox",  # as root, which the rigs are
    "--no-first-run", "--no-default-browser-check", "--disable-default-apps",
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-proxy-server",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-domain-reliability", "--disable-breakpad", "--disable-extensions",
    "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider",
    "--metrics-recording-only", "--password-store=basic", "--use-mock-keychain",
    "--enable-logging=stderr",  # the page's errors, in the terminal's log
    "--disable-gpu", "--window-position=0,0", "--window-size=1000,700",
]


def modules():
    """The npm packages of package-lock.json, installed by setup.sh in a folder named by
    the lock's hash."""
    with open(os.path.join(HERE, "package-lock.json"), "rb") as lock:
        digest = hashlib.sha256(lock.read()).hexdigest()[:16]
    return os.path.join(CACHE, digest, "node_modules")


class Pty:
    """COMMAND at a pty of its own (tests/rig.py), its output kept for the page."""

    def __init__(self, command):
        self.child = rig.PtyChild(command, env=dict(os.environ, TERM="xterm-256color"),
                                  size=SIZE, start=False)
        self.output = bytearray()
        self.changed = threading.Condition()
        self.process = None
        self.wanted = threading.Event()
        self.started = threading.Event()

    def start(self):
        self.process = self.child.start()
        threading.Thread(target=self._read, daemon=True).start()
        self.started.set()

    def _read(self):
        while True:
            got = self.child.read(0.1)
            if got:
                with self.changed:
                    self.output += got
                    self.changed.notify_all()
            elif self.child.ended():
                return

    def write(self, data):
        if self.process is not None:
            self.child.write(data)

    def since(self, start):
        with self.changed:
            self.changed.wait_for(lambda: len(self.output) > start, POLL)
            return bytes(self.output[start:])

    def stop(self):
        if self.process is not None:
            rig.stop_process(self.process)


def handler(page, title, pty, root):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def _answer(self, body, kind="application/octet-stream"):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/screen":
                start = int(urllib.parse.parse_qs(url.query).get("from", ["0"])[0])
                self._answer(pty.since(start))
            elif url.path == "/":
                with open(os.path.join(HERE, PAGES[page]), encoding="utf-8") as html:
                    self._answer(html.read().replace("@TITLE@", title).encode(), "text/html")
            elif url.path == "/bridge.js":
                with open(os.path.join(HERE, "bridge.js"), "rb") as script:
                    self._answer(script.read(), "text/javascript")
            elif url.path.startswith("/npm/"):
                path = os.path.realpath(os.path.join(root, url.path[len("/npm/"):]))
                if not path.startswith(root + os.sep) or not os.path.isfile(path):
                    self.send_error(404)
                    return
                kind = {".js": "text/javascript", ".css": "text/css"}.get(
                    os.path.splitext(path)[1], "application/octet-stream")
                with open(path, "rb") as served:
                    self._answer(served.read(), kind)
            else:
                self.send_error(404)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            if self.path == "/keys":
                pty.write(body)
            elif self.path == "/ready":
                # Started by the main thread, whose end is the child's death signal: a
                # request's thread ends with the request.
                pty.wanted.set()
                pty.started.wait(10)
            else:
                self.send_error(404)
                return
            self._answer(b"")

    return Handler


class Stop(Exception):
    pass


def stop(signum, frame):
    raise Stop()


def version(page):
    """The page's terminal and Chromium, by their versions."""
    package = {"xtermjs": "@xterm/xterm", "hterm": "hterm-umdjs"}[page]
    with open(os.path.join(modules(), package, "package.json"), encoding="utf-8") as about:
        found = f"{package} {json.load(about)['version']}"
    if page == "hterm":  # the package's own number is not hterm's
        with open(os.path.join(modules(), package, "dist", "index.js"), encoding="utf-8") as js:
            number = re.search(r"'hterm/changelog/version', 'text/plain',\s*'([^']+)'", js.read())
        found += f" (hterm {number.group(1)})" if number else ""
    chromium = subprocess.run(["chromium", "--version"], capture_output=True, text=True,
                              timeout=30).stdout.strip()
    return f"{page}: {found} in {chromium}"


def main():
    if sys.argv[1:2] == ["--version"] and sys.argv[2:3] and sys.argv[2] in PAGES:
        print(version(sys.argv[2]))
        return
    if len(sys.argv) < 5 or sys.argv[1] not in PAGES or sys.argv[3] != "--":
        sys.exit(f"usage: bridge.py {'|'.join(PAGES)} TITLE -- COMMAND...")
    page, title, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    root = os.path.realpath(modules())
    if not os.path.isdir(root):
        sys.exit(f"bridge.py: no {root}: tests/terminals/browser/setup.sh installs it")
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, stop)
    pty = Pty(command)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             handler(page, title, pty, root))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="chromium-profile-")
    chromium = None
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        chromium = rig.spawn(
            ["chromium", *CHROMIUM_FLAGS, f"--user-data-dir={profile}", "--new-window", url])
        # Like a terminal's window, done when COMMAND is.
        while pty.process is None or pty.process.poll() is None:
            if pty.process is None and pty.wanted.wait(0.1):
                pty.start()
            elif pty.process is not None:
                time.sleep(0.1)
    except Stop:
        pass
    finally:
        if chromium is not None:
            rig.stop_process(chromium, timeout=10)
        pty.stop()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
