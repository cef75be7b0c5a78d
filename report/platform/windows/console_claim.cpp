#include "console_claim.h"

#include <atomic>

namespace report::platform::console_claim {

namespace {

// Shared with the handler, which the system runs on a thread of its own. Everything below
// the lock is read and written only while it is held, so a handler that comes while the
// wait takes or gives back the console waits for it to finish, and the mode it puts back is
// always the found one. The handle is closed only after giveBack, once nothing is taken.
std::atomic<bool> gLock{false};
HANDLE gConsole = INVALID_HANDLE_VALUE;
DWORD gFound = 0;
DWORD gSet = 0;  // mode 0, as the console reported it once set
bool gTaken = false;

class Locked {
 public:
  Locked() {
    while (gLock.exchange(true, std::memory_order_acquire)) {
      Sleep(0);
    }
  }
  ~Locked() { gLock.store(false, std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Only while the console still has the mode set here: a mode another program in the same
// console set since is that program's to put back. Called with the lock held.
bool putBack(DWORD mode) {
  gTaken = false;
  DWORD now = 0;
  if (!GetConsoleMode(gConsole, &now)) {
    return false;
  }
  return now != gSet || SetConsoleMode(gConsole, mode) != FALSE;
}

}  // namespace

BOOL WINAPI onControlEvent(DWORD /*event*/) {
  const Locked locked;
  if (gTaken) {
    putBack(gFound);
  }
  return FALSE;
}

bool take(HANDLE console, DWORD& found) {
  if (!GetConsoleMode(console, &found)) {
    return false;
  }
  // Installed before the mode changes, so that no event can find the console raw with no
  // handler to put it back.
  if (!SetConsoleCtrlHandler(onControlEvent, TRUE)) {
    return false;
  }
  bool taken = false;
  {
    const Locked locked;
    DWORD set = 0;
    if (!gTaken && SetConsoleMode(console, 0) && GetConsoleMode(console, &set)) {
      gConsole = console;
      gFound = found;
      gSet = set;
      gTaken = taken = true;
    }
  }
  if (!taken) {
    SetConsoleCtrlHandler(onControlEvent, FALSE);
  }
  return taken;
}

bool giveBack(DWORD mode) {
  bool restored = true;  // a handler may have put it back already
  {
    const Locked locked;
    if (gTaken) {
      restored = putBack(mode);
    }
  }
  SetConsoleCtrlHandler(onControlEvent, FALSE);
  return restored;
}

}  // namespace report::platform::console_claim
