"""The IBM PC BIOS key chart as its documentation gives it (fixtures/bios_key_chart.txt):
the codes that the rigs expect of the key wait, written down apart from the program's own
table. A key's codes in a state are a list: one code, 0 and a scan code, or none."""
import os

CHART = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                     "bios_key_chart.txt")

# The chart's columns, as the fixtures name the shift states.
STATES = ["plain", "shift", "ctrl", "alt"]


def _codes(cell):
    """97 a character code (as the wait gives it, a signed byte), 0;59 an extended code,
    - none."""
    if cell == "-":
        return []
    if cell.startswith("0;"):
        return [0, int(cell[2:])]
    code = int(cell)
    return [code - 256 if code > 127 else code]


def read(path=CHART):
    """The chart's rows, in its order: (key, virtual-key code, {state: codes})."""
    rows = []
    with open(path) as chart:
        for number, line in enumerate(chart, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 2 + len(STATES):
                raise ValueError(f"{path}:{number}: not KEY VK PLAIN SHIFT CTRL ALT")
            key, vk, *cells = fields
            rows.append((key, int(vk, 16), dict(zip(STATES, map(_codes, cells)))))
    return rows


def codes(path=CHART):
    """The codes of each key in each state, by (key, state)."""
    return {(key, state): row[state] for key, _, row in read(path) for state in STATES}
