"""The IBM PC BIOS key chart as its documentation gives it (fixtures/bios_key_chart.txt):
the codes that the rigs expect of the key wait, written down apart from the program's own
table. A key's codes in a state are a list: one code, 0 and a scan code, or none. It rejects
what tests/bios_chart.cpp rejects (fixtures/bad_chart_lines.txt, bios_chart_test.py)."""
import os
import re

CHART = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                     "bios_key_chart.txt")

# The chart's columns, as the fixtures name the shift states.
STATES = ["plain", "shift", "ctrl", "alt"]

# A virtual-key code: 0x and two hex digits, 0x01 to 0xFE. A code in decimal, 1 to 255:
# ASCII digits with no sign and no leading zero.
_VIRTUAL_KEY = re.compile(r"0x[0-9A-Fa-f]{2}")
_CODE = r"[1-9][0-9]{0,2}"
_CELL = re.compile(rf"-|(0;)?({_CODE})")


def _virtual_key(word):
    if not _VIRTUAL_KEY.fullmatch(word) or not 0 < int(word, 16) < 0xFF:
        return None
    return int(word, 16)


def _codes(cell):
    """97 a character code (as the wait gives it, a signed byte), 0;59 an extended code,
    - none; None for anything else."""
    match = _CELL.fullmatch(cell)
    if not match:
        return None
    if cell == "-":
        return []
    code = int(match.group(2))
    if code > 255:
        return None
    if match.group(1):
        return [0, code]
    return [code - 256 if code > 127 else code]


def read(path=CHART):
    """The chart's rows, in its order: (key, virtual-key code, {state: codes})."""
    rows = []
    with open(path, encoding="utf-8") as chart:
        for number, line in enumerate(chart, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            # Split on blanks as the C++ reader does; a line of blanks alone has no fields.
            fields = line.split()
            row = None
            if len(fields) == 2 + len(STATES):
                key, vk, *cells = fields
                codes = [_codes(cell) for cell in cells]
                vk = _virtual_key(vk)
                if vk is not None and None not in codes:
                    row = (key, vk, dict(zip(STATES, codes)))
            if row is None:
                raise ValueError(f"{path}:{number}: not KEY VK PLAIN SHIFT CTRL ALT")
            rows.append(row)
    return rows


def codes(path=CHART):
    """The codes of each key in each state, by (key, state)."""
    return {(key, state): row[state] for key, _, row in read(path) for state in STATES}
