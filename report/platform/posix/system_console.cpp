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

using Clock = MonotonicClock;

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

enum class ByteRead { kByte, kNone, kFailed };

ByteRead readByte(int fd, unsigned char& byte) {
  const ssize_t count = read(fd, &byte, 1);
  if (count == 1) {
    return ByteRead::kByte;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return ByteRead::kNone;  // a signal, or another reader took the byte
  }
  return ByteRead::kFailed;  // end of file (hung up) or an error
}

enum class Readiness { kReady, kTimedOut, kFailed };

// Until fd is readable or the deadline, on the monotonic clock: a signal caught meanwhile
// does not move the deadline.
Readiness waitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(),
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
      decoder_(fd_ >= 0 ? terminalEncoding() : keys::TerminalDecoder::Encoding::kUtf8) {}

SystemConsole::~SystemConsole() {
  if (taken_) {
    terminal_claim::giveBack();
  }
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool SystemConsole::getMode(ConsoleMode& mode) {
  if (fd_ < 0 || !isatty(fd_)) {
    return false;
  }
  mode = kFoundMode;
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
  static_assert(kEscapeWait <= kForegroundCheck);
  Clock::time_point escapeDeadline{};
  for (;;) {
    // Only in the foreground: a shell may have taken the terminal back for the next command.
    if (taken_ && !terminal_claim::stillTaken()) {
      return false;
    }
    // Between key presses the wait wakes only to look at the foreground again; inside one
    // it waits at most the escape wait, from the last byte. A byte handed back is in hand.
    const Readiness readiness =
        again_
            ? Readiness::kReady
            : waitReadable(fd_, decoder_.idle() ? Clock::now() + kForegroundCheck : escapeDeadline);
    keys::TerminalDecoder::Result result;
    if (readiness == Readiness::kFailed) {
      return false;
    }
    if (readiness == Readiness::kTimedOut) {
      if (decoder_.idle()) {
        continue;
      }
      result = decoder_.expire();
    } else {
      unsigned char byte = again_.value_or(0);
      if (!again_) {
        const ByteRead got = readByte(fd_, byte);
        if (got == ByteRead::kFailed) {
          return false;
        }
        if (got == ByteRead::kNone) {
          continue;
        }
      }
      again_.reset();
      result = decoder_.feed(byte);
      if (result.again) {
        again_ = byte;
      }
      escapeDeadline = Clock::now() + kEscapeWait;
    }
    if (result.status != keys::TerminalDecoder::Status::kNeedMore) {
      // An ignored sequence comes back as a record that is not a key.
      record = result.status == keys::TerminalDecoder::Status::kKey ? InputRecord{true, result.key}
                                                                    : InputRecord{};
      return true;
    }
  }
}

}  // namespace report::platform
