// The floors of the job in C: the report, then one byte read in raw mode at the controlling
// terminal, and the terminal restored; with no terminal the run ends after the report.
// Built twice. As it stands, the bare floor: nothing restores the terminal if a signal ends
// the wait. With FLOOR_SIGNALFD, the safe floor: every signal is blocked before the terminal
// changes and taken through a signalfd, so whatever comes, the terminal is restored first
// and the signal then acts as it would have (a stop stops, the rest end or are ignored).
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "report.h"

#ifdef FLOOR_SIGNALFD
#include <poll.h>
#include <sys/signalfd.h>

static void waitForKey(int tty, const struct termios* found, const struct termios* raw) {
  sigset_t every;
  sigfillset(&every);
  sigprocmask(SIG_BLOCK, &every, NULL);
  const int signals = signalfd(-1, &every, SFD_CLOEXEC);
  if (signals < 0 || tcsetattr(tty, TCSANOW, raw) != 0) {
    return;
  }
  for (;;) {
    struct pollfd ready[] = {{tty, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      break;
    }
    if (ready[0].revents != 0) {
      unsigned char byte;
      const ssize_t got = read(tty, &byte, 1);
      (void)got;
      break;
    }
    struct signalfd_siginfo info;
    if (read(signals, &info, sizeof info) != (ssize_t)sizeof info) {
      break;
    }
    // The terminal back, the signal's own action, and raw mode again if the program lives.
    tcsetattr(tty, TCSANOW, found);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, (int)info.ssi_signo);
    raise((int)info.ssi_signo);
    sigprocmask(SIG_UNBLOCK, &one, NULL);
    sigprocmask(SIG_BLOCK, &one, NULL);
    tcsetattr(tty, TCSANOW, raw);
  }
  tcsetattr(tty, TCSANOW, found);
}
#else
static void waitForKey(int tty, const struct termios* found, const struct termios* raw) {
  if (tcsetattr(tty, TCSANOW, raw) == 0) {
    unsigned char byte;
    const ssize_t got = read(tty, &byte, 1);
    (void)got;
    tcsetattr(tty, TCSANOW, found);
  }
}
#endif

int main(void) {
  if (writeReport() != 0) {
    return 1;
  }
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    return 0;
  }
  struct termios found;
  if (tcgetattr(tty, &found) == 0) {
    struct termios raw = found;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    waitForKey(tty, &found, &raw);
  }
  close(tty);
  return 0;
}
