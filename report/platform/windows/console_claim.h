#pragma once

#include <windows.h>

namespace report::platform::console_claim {

// The one place that changes the console's input mode: it takes the console into mode 0 and
// gives back the mode it found, but only while the console still has mode 0 as set here: a
// mode another program in the same console set since is that program's to put back. For as
// long as the console is taken a console control handler is installed: on any control event
// (Ctrl+Break, Ctrl+C should it arrive, close, logoff, shutdown) it gives the console back
// so and leaves the event to the next handler, so that the system's default handling still
// ends the process at once.

// Takes the console input open on handle into mode 0, and tells the mode it found. False when
// the mode cannot be read or set; nothing is then left changed.
bool take(HANDLE console, DWORD& found);

// Puts the given mode back, if the console is still in mode 0 as taken, and removes the
// handler. False when the mode could not be set.
bool giveBack(DWORD mode);

// The installed handler: gives the console back as giveBack does, with the found mode, then
// returns FALSE. Also called directly by the tests, as Wine does not deliver every event.
BOOL WINAPI onControlEvent(DWORD event);

}  // namespace report::platform::console_claim
