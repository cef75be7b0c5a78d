#pragma once

#include <windows.h>

namespace report::platform::console_claim {

// The one place that changes the console's input mode: it takes the console into mode 0 and
// gives back the mode it found. For as long as the console is taken a console control
// handler is installed: on any control event (Ctrl+Break, Ctrl+C should it arrive, close,
// logoff, shutdown) it puts the found mode back and leaves the event to the next handler,
// so that the system's default handling still ends the process at once.

// Takes the console input open on handle into mode 0, and tells the mode it found. False when
// the mode cannot be read or set; nothing is then left changed.
bool take(HANDLE console, DWORD& found);

// Puts the given mode back and removes the handler. False when the mode could not be set.
bool giveBack(DWORD mode);

// The installed handler: puts the found mode back if the console is taken, then returns
// FALSE. Also called directly by the tests, as Wine does not deliver every event.
BOOL WINAPI onControlEvent(DWORD event);

}  // namespace report::platform::console_claim
