// Writes every key record the console delivers, in the raw mode the key wait reads it in, one
// line a record, in hex: key down (1) or up (0), repeat count, virtual-key code, scan code,
// character in the console's code page, control-key state. It runs until it is ended; the
// console is given back its mode on every control event too, as the program does.
#include <windows.h>

#include <cstdio>

#include "console_claim.h"

int main() {
  const HANDLE console =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD found = 0;
  if (!report::platform::console_claim::take(console, found)) {
    std::fprintf(stderr, "key_recorder: no console\n");
    return 1;
  }
  for (;;) {
    INPUT_RECORD input{};
    DWORD count = 0;
    if (!ReadConsoleInputA(console, &input, 1, &count)) {
      break;
    }
    if (count != 1 || input.EventType != KEY_EVENT) {
      continue;
    }
    const KEY_EVENT_RECORD& key = input.Event.KeyEvent;
    std::printf("%d %x %02x %02x %02x %04lx\n", key.bKeyDown ? 1 : 0, key.wRepeatCount,
                key.wVirtualKeyCode, key.wVirtualScanCode,
                static_cast<unsigned char>(key.uChar.AsciiChar),
                static_cast<unsigned long>(key.dwControlKeyState));
    std::fflush(stdout);
  }
  report::platform::console_claim::giveBack(found);
  return 0;
}
