"""The program's key table, read from its source, and the presses a fixture can check live.

report/extended_keys.h holds one row a key, in the order of keys.KEYS: its codes plain,
with Shift, with Ctrl and with Alt.
"""
import os
import re

import keys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "..", "report", "extended_keys.h")
FIXTURES = os.path.join(HERE, "..", "fixtures", "terminals")

_CODE = r"(ch\((?:0x[0-9A-Fa-f]+|'(?:\\.|[^'])')\)|ex\(0x[0-9A-Fa-f]+\)|none)"
_ROW = re.compile(r"^\s*\{[^,]+,\s*" + r",\s*".join([_CODE] * 4) + r"\}", re.MULTILINE)


def _codes(code):
    """A key wait's codes for one cell: a character as a signed byte, 0 and a scan code, or
    none."""
    if code == "none":
        return []
    value = code[3:-1]
    number = int(value, 16) if value.startswith("0x") else ord(
        value[1:-1].encode().decode("unicode_escape"))
    if code.startswith("ex"):
        return [0, number]
    return [number - 256 if number > 127 else number]


def table():
    """{(key, state): codes} for every cell of the table."""
    with open(TABLE) as source:
        rows = _ROW.findall(source.read())
    if len(rows) != len(keys.KEYS):
        raise RuntimeError(f"{TABLE}: {len(rows)} rows, want {len(keys.KEYS)}")
    return {(key, state): _codes(row[column])
            for (key, _), row in zip(keys.KEYS, rows)
            for column, (state, _) in enumerate(keys.STATES)}


def unshared_presses(name):
    """The presses of the terminal's fixture whose bytes no other press sent, as xdotool key
    arguments with the codes the table gives them."""
    codes = table()
    presses = []
    with open(os.path.join(FIXTURES, f"{name}.txt")) as fixture:
        for line in fixture:
            fields = line.split()
            if not fields or fields[0] == "#" or line.startswith("#"):
                continue
            key, state, sent, *mark = fields
            if sent != "none" and not mark and codes[key, state]:
                presses.append((keys.press(key, state), codes[key, state]))
    return presses
