#include "terminal_claim.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace report::platform::terminal_claim {

namespace {

enum class Role : unsigned char { kFatal, kStop, kContinue };

struct HandledSignal {
  int number;
  Role role;
};

// Every signal whose default action ends, stops or continues the process, but SIGKILL and
// SIGSTOP, which cannot be caught. The real-time signals are added at run time.
constexpr HandledSignal kSignals[] = {
    {SIGHUP, Role::kFatal},     {SIGINT, Role::kFatal},    {SIGQUIT, Role::kFatal},
    {SIGILL, Role::kFatal},     {SIGTRAP, Role::kFatal},   {SIGABRT, Role::kFatal},
    {SIGBUS, Role::kFatal},     {SIGFPE, Role::kFatal},    {SIGUSR1, Role::kFatal},
    {SIGSEGV, Role::kFatal},    {SIGUSR2, Role::kFatal},   {SIGPIPE, Role::kFatal},
    {SIGALRM, Role::kFatal},    {SIGTERM, Role::kFatal},   {SIGXCPU, Role::kFatal},
    {SIGXFSZ, Role::kFatal},    {SIGVTALRM, Role::kFatal}, {SIGPROF, Role::kFatal},
    {SIGSYS, Role::kFatal},
#ifdef __linux__
    {SIGSTKFLT, Role::kFatal},  {SIGPOLL, Role::kFatal},   {SIGPWR, Role::kFatal},
#endif
#ifdef SIGEMT
    {SIGEMT, Role::kFatal},
#endif
    {SIGTSTP, Role::kStop},     {SIGTTIN, Role::kStop},    {SIGTTOU, Role::kStop},
    {SIGCONT, Role::kContinue},
};

template <typename Visit>
void forEachSignal(Visit visit) {
  for (const HandledSignal& handled : kSignals) {
    visit(handled.number, handled.role);
  }
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    visit(number, Role::kFatal);
  }
#endif
}

// Shared with the handlers. The main line changes it only with every handled signal
// blocked, and the handlers block each other, so no two ever touch it at once.
int gFd = -1;
pid_t gGroup = 0;
termios gFound{};
termios gSet{};                        // as the terminal reported them once set
volatile sig_atomic_t gWanted = 0;     // the wait wants the terminal raw
volatile sig_atomic_t gApplied = 0;    // gSet is on it, and gFound is what to put back
volatile sig_atomic_t gContinued = 0;  // SIGCONT count, to tell a stop from none
bool gInstalled = false;               // the handlers, once for the whole run
bool gJustTaken = false;  // the take has just seen the foreground: no need to look again

// Non-canonical, no echo, no signal or flow-control keys, no CR or NL translation, 8 bits,
// one byte at a time. Output settings stay as they are.
termios rawFrom(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

// Everything below runs in handlers too: async-signal-safe calls only.

bool inForeground() {
  return tcgetpgrp(gFd) == gGroup;
}

// What a terminal driver keeps of the settings: the kernel need not echo back every bit that
// was set, so the comparison is with what it reported.
bool sameSettings(const termios& a, const termios& b) {
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) {
      return false;
    }
  }
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// TCSANOW, not TCSAFLUSH, every time: what was typed stays for the next reader.
bool apply() {
  termios found{};
  if (tcgetattr(gFd, &found) != 0) {
    return false;
  }
  const termios raw = rawFrom(found);
  termios set{};
  if (tcsetattr(gFd, TCSANOW, &raw) != 0 || tcgetattr(gFd, &set) != 0) {
    tcsetattr(gFd, TCSANOW, &found);  // a part may have been applied
    return false;
  }
  gFound = found;
  gSet = set;
  gApplied = 1;
  return true;
}

// Wherever the process stands now, the foreground, the background or a session that lost
// its terminal, with SIGTTOU blocked. Only while the terminal still has the settings this
// wait set: once another program changed them, they are that program's to put back.
bool release() {
  if (gApplied == 0) {
    return true;
  }
  gApplied = 0;
  termios now{};
  if (tcgetattr(gFd, &now) != 0) {
    return false;
  }
  return !sameSettings(now, gSet) || tcsetattr(gFd, TCSANOW, &gFound) == 0;
}

// After a stop, or SIGCONT alone: raw again, in the foreground only. A shell may have put
// its own settings back while the process was stopped, by SIGSTOP for one, which no handler
// sees: then the terminal is taken afresh, from the settings found now.
void resume() {
  if (gWanted == 0 || !inForeground()) {
    return;
  }
  termios now{};
  if (gApplied != 0 && tcgetattr(gFd, &now) == 0 && sameSettings(now, gSet)) {
    return;
  }
  gApplied = 0;
  apply();
}

void setAction(int number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

extern "C" void onFatal(int number) {
  release();
  setAction(number, SIG_DFL);
  raise(number);  // delivered, and fatal, once this handler returns and unblocks it
}

extern "C" void onStop(int number) {
  const int savedErrno = errno;
  release();
  struct sigaction byDefault{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction mine{};
  sigaction(number, &byDefault, &mine);
  raise(number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stops here, by the default action
  sigaction(number, &mine, nullptr);
  // Continued, or never stopped: an orphaned process group discards the stop.
  resume();
  errno = savedErrno;
}

extern "C" void onContinue(int /*number*/) {
  const int savedErrno = errno;
  gContinued = gContinued + 1;
  resume();
  errno = savedErrno;
}

sigset_t handledSignals() {
  sigset_t all;
  sigemptyset(&all);
  forEachSignal([&](int number, Role) { sigaddset(&all, number); });
  return all;
}

// Once, at the first take, and never removed: with the terminal given back, each handler
// does what the default action would (a fatal signal kills, a stop stops, a continue
// continues), so there is nothing to undo. One call a signal, which also tells what was
// there; a second only for a signal found ignored, which stays ignored. The signals are
// blocked meanwhile, and one that came is discarded when it is ignored again.
void install() {
  if (gInstalled) {
    return;
  }
  gInstalled = true;
  const sigset_t handled = handledSignals();
  forEachSignal([&](int number, Role role) {
    struct sigaction action{};
    action.sa_handler =
        role == Role::kFatal ? onFatal : (role == Role::kStop ? onStop : onContinue);
    action.sa_mask = handled;
    action.sa_flags = SA_RESTART;
    struct sigaction previous{};
    if (sigaction(number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN &&
        role != Role::kContinue) {
      sigaction(number, &previous, nullptr);  // an ignored SIGCONT still continues
    }
  });
}

// Blocks every handled signal for as long as it lives, so the main line and the handlers
// never touch the shared state at once.
class HandledSignalsBlocked {
 public:
  HandledSignalsBlocked() {
    const sigset_t handled = handledSignals();
    sigprocmask(SIG_BLOCK, &handled, &previous_);
  }
  ~HandledSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
  HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;

  // Lets the signals that were not blocked before in, for the length of one call.
  template <typename Call>
  void openFor(Call call) {
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &previous_, &blocked);
    call();
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
  }

 private:
  sigset_t previous_;
};

// Until the terminal is raw in the foreground. From the background it stops the job, as
// reading the terminal there would; the handlers take the terminal if the shell continues
// it in the foreground. False when it is not taken: hung up, never stopped (an orphaned
// process group, SIGTTIN ignored or blocked), or the settings would not change.
bool awaitForeground(HandledSignalsBlocked& blocked) {
  while (gApplied == 0) {
    const pid_t foreground = tcgetpgrp(gFd);
    if (foreground == gGroup) {
      if (apply()) {
        gJustTaken = true;
        return true;
      }
    } else if (foreground > 0) {
      const sig_atomic_t before = gContinued;
      blocked.openFor([] { kill(0, SIGTTIN); });
      if (gContinued != before) {
        continue;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

bool take(int fd) {
  HandledSignalsBlocked blocked;
  gFd = fd;
  gGroup = getpgrp();
  gWanted = 1;
  install();
  if (!awaitForeground(blocked)) {
    gWanted = 0;
    return false;
  }
  return true;
}

bool stillTaken() {
  // The common case, in one call; none right after the take, which has just looked. The
  // look is a snapshot either way: the poll after it waits unlooked for up to its timeout.
  if (gApplied != 0 && (std::exchange(gJustTaken, false) || inForeground())) {
    return true;
  }
  HandledSignalsBlocked blocked;
  if (!release()) {
    return false;
  }
  return awaitForeground(blocked);
}

// For the key reader only: a read of the handlers' count, nothing more.
unsigned continues() {
  return static_cast<unsigned>(gContinued);
}

bool giveBack() {
  HandledSignalsBlocked blocked;
  const bool restored = release();
  gWanted = 0;
  gApplied = 0;
  gJustTaken = false;
  return restored;
}

}  // namespace report::platform::terminal_claim
