#!/usr/bin/env python3
"""Host-side helpers of .ci/fresh-debian.sh.

  fresh_debian.py archive RELEASE SOURCES_OUT
      Prints the Debian archive that this host's apt sources name, to debootstrap RELEASE
      from, and writes to SOURCES_OUT the host's Debian entries (the release, its updates
      and its security archive) for RELEASE, as a deb822 .sources file.

  fresh_debian.py at-terminal TIMEOUT COMMAND...
      Runs COMMAND at a new pseudo-terminal, as its controlling terminal, the way a user
      runs the README's run command: it waits for the report, types a key once the
      terminal is in raw mode, and checks the exit status and that the terminal's
      settings (stty -g) are the same afterwards.
"""

import glob
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import rig  # noqa: E402

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def deb822_stanzas(text):
    """Yields each stanza of a deb822 file as a dict of lower-cased field names."""
    stanza, field = {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if stanza:
                yield stanza
            stanza, field = {}, None
        elif line[0] in " \t" and field:
            stanza[field] += " " + line.strip()
        elif ":" in line:
            field, value = line.split(":", 1)
            field = field.strip().lower()
            stanza[field] = value.strip()


def host_entries():
    """Yields (uri, suite, components) for each binary package source apt reads here."""
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            for stanza in deb822_stanzas(f.read()):
                if stanza.get("enabled", "yes").lower() == "no":
                    continue
                if "deb" not in stanza.get("types", "").split():
                    continue
                for uri in stanza.get("uris", "").split():
                    for suite in stanza.get("suites", "").split():
                        yield uri, suite, stanza.get("components", "main").split()
    lists = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
    for path in lists:
        if not os.path.exists(path):
            continue
        with open(path) as f:
            for line in f:
                line = re.sub(r"\[[^]]*\]", " ", line.split("#", 1)[0]).split()
                if len(line) >= 3 and line[0] == "deb":
                    yield line[1], line[2], line[3:] or ["main"]


def archive(release, sources_out):
    with open("/etc/os-release") as f:
        host_release = re.search(r"^VERSION_CODENAME=(\S+)", f.read(), re.M)
    host_release = host_release.group(1) if host_release else release
    # The host's own release, its updates and its security archive, by suite name.
    suffixes = ("", "-updates", "-security")
    entries = [(uri.rstrip("/"), suite[len(host_release):], components)
               for uri, suite, components in host_entries()
               if suite in [host_release + s for s in suffixes]]
    main = [uri for uri, suffix, _ in entries if suffix == ""]
    if not main:
        sys.exit(f"No Debian archive for {host_release} in this host's apt sources")
    with open(sources_out, "w") as out:
        for uri, suffix, components in entries:
            out.write(f"Types: deb\nURIs: {uri}\nSuites: {release}{suffix}\n"
                      f"Components: {' '.join(components)}\nSigned-By: {KEYRING}\n\n")
    print(main[0])


def stty(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, text=True,
                          check=True).stdout.strip()


def at_terminal(timeout, command):
    report = rig.report_lines()
    with rig.PtyChild(command, start=False) as child:
        before = stty(child.slave)
        child.start()
        deadline = time.monotonic() + timeout
        typed = False
        while child.poll() is None:
            if time.monotonic() > deadline:
                child.close()
                sys.stdout.write(child.output.decode(errors="replace"))
                sys.exit(f"At the terminal: no end within {timeout} s")
            chunk = child.read(0.02)
            sys.stdout.buffer.write(chunk)
            sys.stdout.flush()
            lines = child.output.decode(errors="replace").replace("\r", "").splitlines()
            # The key goes in once the report is out and the wait has taken the terminal.
            if not typed and lines[-3:] == report and child.raw():
                child.write(b"k")
                typed = True
        # What the program wrote last may still be in the terminal.
        sys.stdout.buffer.write(child.read(0.1))
        sys.stdout.flush()
        after = stty(child.slave)
        status = child.returncode

    failures = []
    if not typed:
        failures.append("the three lines never stood alone at the end with the terminal "
                        "in raw mode, so no key was typed")
    if status != 0:
        failures.append(f"status {status}, not 0")
    if after != before:
        failures.append(f"terminal settings changed:\n  before {before}\n  after  {after}")
    if failures:
        sys.exit("At the terminal: " + "; ".join(failures))
    print(f"At the terminal: the three lines, a key typed, status 0, stty -g unchanged "
          f"({before})")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "archive":
        archive(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "at-terminal":
        at_terminal(float(sys.argv[2]), sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
