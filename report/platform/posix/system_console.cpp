#include "system_console.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

#include "terminal_claim.h"
#include "terminal_encoding.h"

namespace report::platform {

namespace {

// Keeps the terminal off 0, 1 and 2, so that it can never stand in for a closed standard
// stream, and within what select() can wait on.
int openAboveStandardStreams(const char* name) {
  int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
  }
  if (fd >= FD_SETSIZE) {
    close(fd);
    fd = -1;
  }
  return fd;
}

bool readByte(int fd, unsigned char& byte) {
  for (;;) {
    const ssize_t count = read(fd, &byte, 1);
    if (count == 1) {
      return true;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    return false;  // end of file (hung up) or an error
  }
}

enum class Readiness { kReady, kTimedOut, kFailed };

// select(), not poll(): poll() does not work on terminal devices everywhere (macOS).
Readiness waitReadable(int fd, std::chrono::milliseconds timeout) {
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval limit{static_cast<time_t>(timeout.count() / 1000),
                  static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    const int count = select(fd + 1, &readable, nullptr, nullptr, &limit);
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
    : fd_(openAboveStandardStreams(name)), decoder_(terminalEncoding()) {}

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
  for (;;) {
    // Between key presses the read blocks; inside one it waits only the escape wait.
    const Readiness readiness =
        decoder_.idle() ? Readiness::kReady : waitReadable(fd_, kEscapeWait);
    keys::TerminalDecoder::Result result;
    if (readiness == Readiness::kFailed) {
      return false;
    }
    if (readiness == Readiness::kTimedOut) {
      result = decoder_.expire();
    } else {
      unsigned char byte = again_.value_or(0);
      if (!again_ && !readByte(fd_, byte)) {
        return false;
      }
      again_.reset();
      result = decoder_.feed(byte);
      if (result.again) {
        again_ = byte;
      }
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
