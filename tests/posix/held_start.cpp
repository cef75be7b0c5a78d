// Starts a program only once told to, so that a test can change the terminal in between
// (stop its output, hang it up): reads one byte from standard input, then executes the rest
// of the command line in its place. With --nonblocking first, it sets O_NONBLOCK on the
// open file description of standard output, as another program sharing it may have.
//
// usage: held_start [--nonblocking] PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char* argv[]) {
  int first = 1;
  const bool nonblocking = argc > first && std::string_view(argv[first]) == "--nonblocking";
  if (nonblocking) {
    ++first;
  }
  if (first >= argc) {
    std::fputs("usage: held_start [--nonblocking] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (nonblocking) {
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) < 0) {
      std::perror("held_start: O_NONBLOCK");
      return 2;
    }
  }
  char go = 0;
  ssize_t count = 0;
  do {
    count = read(STDIN_FILENO, &go, 1);
  } while (count < 0 && errno == EINTR);
  if (count != 1) {
    std::fputs("held_start: no word to start\n", stderr);
    return 2;
  }
  execv(argv[first], argv + first);
  std::fprintf(stderr, "held_start: %s: %s\n", argv[first], std::strerror(errno));
  return 127;
}
