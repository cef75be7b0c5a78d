#include "output_wait.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

namespace report::platform {

// select(), which works on terminal devices everywhere, and standard output may be one:
// poll() does not on macOS, where the terminal's input is waited for with select() too. A
// terminal that hangs up counts as writable; the next write says so.
bool waitUntilOutputWritable() {
  for (;;) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(STDOUT_FILENO, &writable);
    const int count = select(STDOUT_FILENO + 1, nullptr, &writable, nullptr, nullptr);
    if (count > 0) {
      return true;
    }
    if (count < 0 && errno != EINTR) {
      return false;
    }
  }
}

}  // namespace report::platform
