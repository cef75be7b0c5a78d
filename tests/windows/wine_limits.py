"""Where keyprobe in Wine's consoles does not give the BIOS chart's codes, and why.

A cell's expected codes are the chart's (tests/fixtures/bios_key_chart.txt), but for Alt with a key that types a character
(not a keypad digit): the console puts that character in the record with Alt held, as
Windows' console does, and a character comes first in the key wait, so the wait gives it.

Every other cell where Wine gives something else is listed in READINGS, with the record of
the key going down (bKeyDown:wRepeatCount:wVirtualKeyCode:wVirtualScanCode:uChar:
dwControlKeyState, in hex, as in the fixtures; "none" when no record came) and the codes
keyprobe prints for it. The kinds:
- "wine": Wine delivers another record than Windows does. In the graphical console, Wine
  puts a character where Windows puts none: Ctrl with the keypad keys, Alt with the keypad
  digits (Windows composes a character code from them instead), Shift+Tab; and BS for
  Ctrl+Backspace, where Windows puts DEL. In the terminal console Wine has only the bytes
  the terminal sent, which for many presses are the bytes of another key (Ctrl+1 sends "1",
  Ctrl+Tab a tab, the keypad its digits whatever the modifiers); and it leaves the
  terminal's signal characters on (SIGNAL_BYTES).
- "no-row": the record is the one Windows delivers too, and the key wait ignores it: with
  NumLock on, Shift+keypad 5 is VK_CLEAR, which has no row in the table.
- "terminal": the terminal kept the key for itself and sent nothing (xterm scrolls on
  Shift+PgUp, and so on).
"""

# The signal characters of a terminal's default settings, which Wine's terminal console
# leaves on: a press that sends one gives no code, and the program ends (Wine 8: Ctrl+C,
# SIGINT, and Ctrl+\ or Ctrl+4, SIGQUIT) or goes on waiting (Wine 8: Ctrl+Z, SIGTSTP; Wine
# 10: SIGQUIT too). What each does is Wine's choice, and differs between its versions; a
# Wine that delivers the press as a key gives the table's codes, which is right. Such
# presses are typed last, each into a run of its own.
SIGNAL_BYTES = {"03": "SIGINT", "1c": "SIGQUIT", "1a": "SIGTSTP"}

READINGS = {
    "wineconsole": {
        ('Backspace', "ctrl"): ("wine", "1:1:08:0e:08:0028", [8]),
        ('Tab', "shift"): ("wine", "1:1:09:0f:09:0030", [9]),
        ('KP0', "ctrl"): ("wine", "1:1:60:52:30:0028", [48]),
        ('KP0', "alt"): ("wine", "1:1:60:52:30:0022", [48]),
        ('KP1', "ctrl"): ("wine", "1:1:61:4f:31:0028", [49]),
        ('KP1', "alt"): ("wine", "1:1:61:4f:31:0022", [49]),
        ('KP2', "alt"): ("wine", "1:1:62:50:32:0022", [50]),
        ('KP3', "ctrl"): ("wine", "1:1:63:51:1b:0028", [27]),
        ('KP3', "alt"): ("wine", "1:1:63:51:33:0022", [51]),
        ('KP4', "ctrl"): ("wine", "1:1:64:4b:1c:0028", [28]),
        ('KP4', "alt"): ("wine", "1:1:64:4b:34:0022", [52]),
        ('KP5', "ctrl"): ("wine", "1:1:65:4c:1d:0028", [29]),
        ('KP5', "alt"): ("wine", "1:1:65:4c:35:0022", [53]),
        ('KP6', "ctrl"): ("wine", "1:1:66:4d:1e:0028", [30]),
        ('KP6', "alt"): ("wine", "1:1:66:4d:36:0022", [54]),
        ('KP7', "ctrl"): ("wine", "1:1:67:47:1f:0028", [31]),
        ('KP7', "alt"): ("wine", "1:1:67:47:37:0022", [55]),
        ('KP8', "ctrl"): ("wine", "1:1:68:48:7f:0028", [127]),
        ('KP8', "alt"): ("wine", "1:1:68:48:38:0022", [56]),
        ('KP9', "ctrl"): ("wine", "1:1:69:49:39:0028", [57]),
        ('KP9', "alt"): ("wine", "1:1:69:49:39:0022", [57]),
        ('KP*', "ctrl"): ("wine", "1:1:6a:37:2a:0028", [42]),
        ('KP+', "ctrl"): ("wine", "1:1:6b:4e:2b:0028", [43]),
        ('KP-', "ctrl"): ("wine", "1:1:6d:4a:2d:0028", [45]),
        ('KP.', "ctrl"): ("wine", "1:1:6e:53:2e:0028", [46]),
        ('KP/', "ctrl"): ("wine", "1:1:6f:35:2f:0128", [47]),
        ('KP5', "shift"): ("no-row", "1:1:0c:4c:00:0030", []),
    },
    "wine-tty": {
        ('Backspace', "ctrl"): ("wine", "1:1:48:23:08:0008", [8]),
        ('Backspace', "alt"): ("wine", "1:1:08:0e:7f:000a", [127]),
        ('Tab', "shift"): ("wine", "1:1:09:0f:09:0010", [9]),
        ('Tab', "ctrl"): ("wine", "1:1:09:0f:09:0000", [9]),
        ('Enter', "ctrl"): ("wine", "1:1:0d:1c:0d:0000", [13]),
        ('Space', "ctrl"): ("wine", "1:1:32:03:00:0018", [0, 3]),
        ('0', "ctrl"): ("wine", "1:1:30:0b:30:0000", [48]),
        ('1', "ctrl"): ("wine", "1:1:31:02:31:0000", [49]),
        ('3', "ctrl"): ("wine", "1:1:1b:01:00:0000", [27]),
        ('5', "ctrl"): ("wine", "1:1:dd:1b:1d:0008", [29]),
        ('7', "ctrl"): ("wine", "1:1:bd:0c:1f:0018", [31]),
        ('8', "ctrl"): ("wine", "1:1:08:0e:08:0000", [8]),
        ('9', "ctrl"): ("wine", "1:1:39:0a:39:0000", [57]),
        ('C', "ctrl"): ("wine", "none", []),
        ('Z', "ctrl"): ("wine", "none", []),
        ('KP0', "ctrl"): ("wine", "1:1:30:0b:30:0000", [48]),
        ('KP0', "alt"): ("wine", "1:1:30:0b:30:0000", [48]),
        ('KP1', "ctrl"): ("wine", "1:1:31:02:31:0000", [49]),
        ('KP1', "alt"): ("wine", "1:1:31:02:31:0000", [49]),
        ('KP2', "ctrl"): ("wine", "1:1:32:03:32:0000", [50]),
        ('KP2', "alt"): ("wine", "1:1:32:03:32:0000", [50]),
        ('KP3', "ctrl"): ("wine", "1:1:33:04:33:0000", [51]),
        ('KP3', "alt"): ("wine", "1:1:33:04:33:0000", [51]),
        ('KP4', "ctrl"): ("wine", "1:1:34:05:34:0000", [52]),
        ('KP4', "alt"): ("wine", "1:1:34:05:34:0000", [52]),
        ('KP5', "shift"): ("wine", "1:1:db:1a:5b:0002", [91, 49, 59, 50, 69]),
        ('KP5', "ctrl"): ("wine", "1:1:35:06:35:0000", [53]),
        ('KP5', "alt"): ("wine", "1:1:35:06:35:0000", [53]),
        ('KP6', "ctrl"): ("wine", "1:1:36:07:36:0000", [54]),
        ('KP6', "alt"): ("wine", "1:1:36:07:36:0000", [54]),
        ('KP7', "ctrl"): ("wine", "1:1:37:08:37:0000", [55]),
        ('KP7', "alt"): ("wine", "1:1:37:08:37:0000", [55]),
        ('KP8', "ctrl"): ("wine", "1:1:38:09:38:0000", [56]),
        ('KP8', "alt"): ("wine", "1:1:38:09:38:0000", [56]),
        ('KP9', "ctrl"): ("wine", "1:1:39:0a:39:0000", [57]),
        ('KP9', "alt"): ("wine", "1:1:39:0a:39:0000", [57]),
        ('KP*', "ctrl"): ("wine", "1:1:38:09:2a:0010", [42]),
        ('KP+', "ctrl"): ("wine", "1:1:bb:0d:2b:0010", [43]),
        ('KP-', "ctrl"): ("wine", "1:1:bd:0c:2d:0000", [45]),
        ('KP.', "ctrl"): ("wine", "1:1:be:34:2e:0000", [46]),
        ('KP/', "ctrl"): ("wine", "1:1:bf:35:2f:0000", [47]),
        ('\\', "ctrl"): ("wine", "none", []),
        ('/', "ctrl"): ("wine", "1:1:bd:0c:1f:0018", [31]),
        ('-', "ctrl"): ("wine", "1:1:bd:0c:2d:0000", [45]),
        ('=', "ctrl"): ("wine", "1:1:bb:0d:3d:0000", [61]),
        (';', "ctrl"): ("wine", "1:1:ba:27:3b:0000", [59]),
        ("'", "ctrl"): ("wine", "1:1:de:28:27:0000", [39]),
        (',', "ctrl"): ("wine", "1:1:bc:33:2c:0000", [44]),
        ('.', "ctrl"): ("wine", "1:1:be:34:2e:0000", [46]),
        ('`', "ctrl"): ("wine", "1:1:32:03:00:0018", [0, 3]),
        ('Enter', "alt"): ("terminal", "none", []),
        ('PgUp', "shift"): ("terminal", "none", []),
        ('PgDn', "shift"): ("terminal", "none", []),
        ('Insert', "shift"): ("terminal", "none", []),
        ('KP+', "shift"): ("terminal", "none", []),
        ('KP-', "shift"): ("terminal", "none", []),
    },
}
