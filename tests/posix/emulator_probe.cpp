// The least a program can do at a terminal: take it out of canonical mode, read one key, put
// the settings back, exit 0. Run under a cross build's emulator, what happens to it shows
// that emulator's limits, since nothing in it handles or ignores a signal by itself.
#include <termios.h>
#include <unistd.h>

int main() {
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
  char key = 0;
  const ssize_t got = read(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
  return got == 1 ? 0 : 3;
}
