#pragma once

namespace report::platform::terminal_claim {

// The one place that changes the terminal's settings: it takes the terminal into raw mode
// and gives back the settings it found there, but only while the terminal still has the
// ones it set: settings another program changed since are that program's to put back.
// Signal handlers, installed at the first take and kept, share it while the terminal is
// taken:
// - a stop (SIGTSTP, SIGTTIN, SIGTTOU) gives the terminal back, then stops the process;
// - a continue in the foreground takes it again, from the settings found then; in the
//   background it leaves the terminal alone until the process is in the foreground;
// - any other signal whose default ends the process gives it back, and the process then
//   dies by that signal.
// Once it is given back, they act as the default actions would. A signal that was ignored
// when the terminal was first taken stays ignored. The settings are
// taken only in the foreground, and given back wherever the process stands then: the
// foreground, the background, or a session that lost its terminal.

// Takes the terminal open on fd. In the background it first waits, stopped as a shell
// expects of a job that wants the terminal, until it is handed over. False when the
// terminal cannot be taken: its settings cannot be set, or the process cannot wait for it
// (SIGTTIN ignored or blocked, or an orphaned process group that no shell will ever bring
// to the foreground).
bool take(int fd);

// Before each read: true while the terminal is taken and the process group is its
// foreground group. A group moved to the background meanwhile (its shell took the terminal
// back) gives the terminal back, then waits for it again as take does; false when it
// cannot have it again.
bool stillTaken();

// How many SIGCONTs the handlers have seen: the key reader tells by it that a wait was
// made late by a stop.
unsigned continues();

// Puts the found settings back, if the terminal still has the ones set here. False when
// they could not be put back.
bool giveBack();

}  // namespace report::platform::terminal_claim
