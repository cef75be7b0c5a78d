// The least a program can do at a terminal: take it out of canonical mode, read one key, put
// the settings back, exit 0. Run under a cross build's emulator, what happens to it shows
// that emulator's limits, since nothing in it handles or ignores a signal by itself. With a
// command line, it executes that instead, as a program that starts another does.
//
// usage: emulator_probe [PROGRAM [ARGUMENT...]]
#include <termios.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char* argv[]) {
  if (argc > 1) {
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
  // A read that a signal interrupts is tried again, as the program does.
  char key = 0;
  ssize_t got = 0;
  do {
    got = read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
  return got == 1 ? 0 : 3;
}
