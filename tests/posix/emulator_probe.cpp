// The least a program can do at a terminal: take it out of canonical mode, read one key, put
// the settings back, exit 0. Run under a cross build's emulator, what happens to it shows
// that emulator's limits, since nothing in it handles or ignores a signal by itself. With a
// command line, it executes that instead, as a program that starts another does. With
// --masking, it blocks and unblocks every signal over and over instead of reading, as a
// program does around its changes to the terminal: a signal that comes meanwhile still ends
// it by its default action, once unblocked.
//
// usage: emulator_probe [--masking | PROGRAM [ARGUMENT...]]
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

int main(int argc, char* argv[]) {
  const bool masking = argc == 2 && std::string_view(argv[1]) == "--masking";
  if (argc > 1 && !masking) {
    execv(argv[1], argv + 1);
    return 127;
  }
  termios found{};
  if (tcgetattr(STDIN_FILENO, &found) != 0) {
    return 2;
  }
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    return 2;
  }
  if (masking) {
    sigset_t all;
    sigfillset(&all);
    for (;;) {
      sigprocmask(SIG_BLOCK, &all, nullptr);
      sigprocmask(SIG_UNBLOCK, &all, nullptr);
    }
  }
  // A read that a signal interrupts is tried again, as the program does.
  char key = 0;
  ssize_t got = 0;
  do {
    got = read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
  return got == 1 ? 0 : 3;
}
