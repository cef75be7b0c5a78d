/*
 * Opens a console input device by name and reads its records one at a time. Switching into and out
 * of mode 0 goes through console_claim, and taken_ remembers that a give-back is still owed.
 */
#include "system_console.h"

#include <windows.h>

#include "console_claim.h"

namespace report::platform {

SystemConsole::SystemConsole(const char* name)
    : handle_(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr)) {}

SystemConsole::~SystemConsole() {
  // Before the handle closes, because giveBack still uses it.
  if (taken_) {
    console_claim::giveBack(found_);
  }
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
  }
}

bool SystemConsole::getMode(ConsoleMode& mode) {
  DWORD current = 0;
  if (!GetConsoleMode(handle_, &current)) {
    return false;
  }
  mode = current;
  return true;
}

bool SystemConsole::setMode(ConsoleMode mode) {
  if (mode == 0) {
    // Asking for mode 0 twice must not take twice: the second take would fail and overwrite found_
    // with the raw mode.
    if (!taken_) {
      DWORD found = 0;
      taken_ = console_claim::take(handle_, found);
      found_ = found;
    }
    return taken_;
  }
  if (!taken_) {
    return SetConsoleMode(handle_, mode) != FALSE;
  }
  taken_ = false;
  return console_claim::giveBack(mode);
}

bool SystemConsole::readRecord(InputRecord& record) {
  INPUT_RECORD input{};
  DWORD count = 0;
  if (!ReadConsoleInputA(handle_, &input, 1, &count)) {
    return false;
  }
  // Mouse, focus and resize events also return true, as a reset record.
  record = {};
  if (count == 1 && input.EventType == KEY_EVENT) {
    const KEY_EVENT_RECORD& key = input.Event.KeyEvent;
    record.isKey = true;
    record.key = {key.bKeyDown != FALSE, key.wVirtualKeyCode, key.uChar.AsciiChar,
                  key.dwControlKeyState};
  }
  return true;
}

}  // namespace report::platform
