"""The keys of the program's key table, as xdotool names them on a US keyboard.

The keypad keys are named by what they type with NumLock off: with NumLock on, which the
display sets, the same physical key types the digit, as a user's keypad does.
"""

KEYS = [
    ("Backspace", "BackSpace"), ("Tab", "Tab"), ("Enter", "Return"), ("Esc", "Escape"),
    ("Space", "space"),
    *[(str(digit), str(digit)) for digit in range(10)],
    *[(letter, letter.lower()) for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"],
    ("PgUp", "Prior"), ("PgDn", "Next"), ("End", "End"), ("Home", "Home"),
    ("Left", "Left"), ("Up", "Up"), ("Right", "Right"), ("Down", "Down"),
    ("Insert", "Insert"), ("Delete", "Delete"),
    ("KP0", "KP_Insert"), ("KP1", "KP_End"), ("KP2", "KP_Down"), ("KP3", "KP_Next"),
    ("KP4", "KP_Left"), ("KP5", "KP_Begin"), ("KP6", "KP_Right"), ("KP7", "KP_Home"),
    ("KP8", "KP_Up"), ("KP9", "KP_Prior"),
    ("KP*", "KP_Multiply"), ("KP+", "KP_Add"), ("KP-", "KP_Subtract"), ("KP.", "KP_Delete"),
    ("KP/", "KP_Divide"),
    *[(f"F{n}", f"F{n}") for n in range(1, 13)],
    ("\\", "backslash"), ("/", "slash"), ("-", "minus"), ("=", "equal"),
    ("[", "bracketleft"), ("]", "bracketright"), (";", "semicolon"), ("'", "apostrophe"),
    (",", "comma"), (".", "period"), ("`", "grave"),
]

# The state names of the fixtures, and the modifier xdotool holds for each.
STATES = [("plain", ""), ("shift", "shift+"), ("ctrl", "ctrl+"), ("alt", "alt+")]

KEYSYMS = dict(KEYS)


def press(key, state):
    """The xdotool key argument for one press of key in state."""
    return dict(STATES)[state] + KEYSYMS[key]
