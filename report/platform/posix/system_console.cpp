#include "system_console.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/select.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <cerrno>

#include "monotonic_clock.h"
#include "terminal_claim.h"
#include "terminal_encoding.h"

namespace report::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the terminal off 0, 1 and 2, so that it can never stand in for a closed standard
// stream. Non-blocking: of two readers woken by one byte, the one that did not get it goes
// back to its wait instead of blocking in read() while the terminal changes hands.
int openAboveStandardStreams(const char* name) {
  int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
  }
#ifdef __APPLE__
  // select() can wait on nothing from FD_SETSIZE up. open() gives the lowest free number,
  // so there is no lower slot to move it to but the standard streams.
  if (fd >= FD_SETSIZE) {
    close(fd);
    fd = -1;
  }
#endif
  return fd;
}

enum class Readiness { kReady, kTimedOut, kFailed };

// Until fd is readable or the deadline, on the monotonic clock: a signal caught meanwhile
// does not move the deadline.
Readiness pollReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - monotonicNow()).count(),
                 std::chrono::milliseconds::rep{0});
#ifdef __APPLE__
    // select(), as poll() does not work on terminal devices there.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval limit{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
    const int count = select(fd + 1, &readable, nullptr, nullptr, &limit);
#else
    pollfd entry{fd, POLLIN, 0};
    const int count = poll(&entry, 1, static_cast<int>(left));
#endif
    if (count > 0) {
      return Readiness::kReady;  // or hung up: the read says which
    }
    if (count == 0) {
      return Readiness::kTimedOut;
    }
    if (errno != EINTR) {
      return Readiness::kFailed;
    }
  }
}

}  // namespace

SystemConsole::SystemConsole(const char* name)
    : fd_(openAboveStandardStreams(name)),
      // The locale is read only for a terminal there is: without one, start-up stays short.
      reader_(fd_ >= 0 ? terminalDecoder() : keys::TerminalDecoder()) {}

SystemConsole::~SystemConsole() {
  if (taken_) {
    terminal_claim::giveBack();
  }
  if (fd_ >= 0) {
    close(fd_);
  }
}

// The device open is a terminal: /dev/tty opens only for a process that has one, and any
// other that is none fails the take, whose first look at it is a terminal call.
bool SystemConsole::getMode(ConsoleMode& mode) {
  if (fd_ < 0) {
    return false;
  }
  mode = kFoundSettings;
  return true;
}

bool SystemConsole::setMode(ConsoleMode mode) {
  if (fd_ < 0) {
    return false;
  }
  if (mode == 0) {
    taken_ = taken_ || terminal_claim::take(fd_);
    return taken_;
  }
  if (!taken_) {
    return true;  // nothing was changed
  }
  taken_ = false;
  return terminal_claim::giveBack();
}

bool SystemConsole::readRecord(InputRecord& record) {
  Device device(*this);
  const std::optional<keys::Decoded> decoded = reader_.next(device);
  if (!decoded) {
    return false;
  }
  // A sequence that is no key comes back as a record that is not a key.
  record = decoded->isKey ? InputRecord{true, decoded->key} : InputRecord{};
  return true;
}

// Between key presses the wait wakes only to look at the foreground again; inside one it
// waits at most until the reader's deadline.
keys::ByteSource::Clock::time_point SystemConsole::Device::now() const {
  return monotonicNow();
}

keys::ByteSource::Wait SystemConsole::Device::waitReadable(
    std::optional<Clock::time_point> deadline) {
  static_assert(kEscapeWait <= kForegroundCheck);
  for (;;) {
    // Only in the foreground: a shell may have taken the terminal back for the next command.
    if (console_.taken_ && !terminal_claim::stillTaken()) {
      return Wait::kFailed;
    }
    const Clock::time_point check = monotonicNow() + kForegroundCheck;
    switch (pollReadable(console_.fd_, deadline ? std::min(*deadline, check) : check)) {
      case Readiness::kReady:
        return Wait::kReady;
      case Readiness::kFailed:
        return Wait::kFailed;
      case Readiness::kTimedOut:
        if (deadline && monotonicNow() >= *deadline) {
          return Wait::kTimedOut;
        }
        break;
    }
  }
}

std::optional<std::size_t> SystemConsole::Device::read(std::span<unsigned char> into) {
  const ssize_t count = ::read(console_.fd_, into.data(), into.size());
  if (count > 0) {
    return static_cast<std::size_t>(count);
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return 0;  // a signal, or another reader took the bytes
  }
  return std::nullopt;  // end of file (hung up) or an error
}

std::uint32_t SystemConsole::Device::continues() const {
  return terminal_claim::continues();
}

}  // namespace report::platform
