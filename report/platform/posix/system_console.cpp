#include "system_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

namespace report {

namespace {

// The settings found, for the signal handler to put back. Written before the handler is
// installed and read only by it.
int gFd = -1;
termios gFound{};

// The signals that end a process waiting at a terminal. A signal that was ignored when the
// wait began stays ignored.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction gPrevious[std::size(kFatalSignals)];
bool gInstalled[std::size(kFatalSignals)];

extern "C" void restoreAndDie(int signal) {
  tcsetattr(gFd, TCSANOW, &gFound);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered, and fatal, once this handler returns and unblocks it
}

void installRestore(int fd, const termios& found) {
  gFd = fd;
  gFound = found;
  struct sigaction handler {};
  handler.sa_handler = restoreAndDie;
  sigemptyset(&handler.sa_mask);
  for (int signal : kFatalSignals) {
    sigaddset(&handler.sa_mask, signal);
  }
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    gInstalled[i] = false;
    if (sigaction(kFatalSignals[i], nullptr, &gPrevious[i]) == 0 &&
        gPrevious[i].sa_handler != SIG_IGN) {
      gInstalled[i] = sigaction(kFatalSignals[i], &handler, nullptr) == 0;
    }
  }
}

void removeRestore() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (gInstalled[i]) {
      sigaction(kFatalSignals[i], &gPrevious[i], nullptr);
      gInstalled[i] = false;
    }
  }
}

// Non-canonical, no echo, no signal or flow-control keys, no CR or NL translation, 8 bits,
// one byte at a time. Output settings stay as they are.
termios rawFrom(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

// Keeps the terminal off 0, 1 and 2, so that it can never stand in for a closed standard
// stream.
int openAboveStandardStreams(const char* name) {
  int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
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

Readiness waitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int count = poll(&entry, 1, static_cast<int>(timeout.count()));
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

SystemConsole::SystemConsole(const char* name) : fd_(openAboveStandardStreams(name)) {}

SystemConsole::~SystemConsole() {
  if (raw_) {
    restore();
  }
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool SystemConsole::getMode(ConsoleMode& mode) {
  if (fd_ < 0 || tcgetattr(fd_, &found_) != 0) {
    return false;
  }
  haveFound_ = true;
  mode = kFoundMode;
  return true;
}

bool SystemConsole::setMode(ConsoleMode mode) {
  if (!haveFound_) {
    return false;
  }
  if (mode != 0) {
    return restore();
  }
  if (raw_) {
    return true;
  }
  installRestore(fd_, found_);
  const termios raw = rawFrom(found_);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    removeRestore();
    tcsetattr(fd_, TCSANOW, &found_);  // a part may have been applied
    return false;
  }
  raw_ = true;
  return true;
}

// TCSANOW, not TCSAFLUSH: what was typed after the key stays for the next reader.
bool SystemConsole::restore() {
  const bool restored = tcsetattr(fd_, TCSANOW, &found_) == 0;
  if (raw_) {
    removeRestore();
    raw_ = false;
  }
  return restored;
}

bool SystemConsole::readRecord(InputRecord& record) {
  for (;;) {
    // Between key presses the read blocks; inside one it waits only the escape wait.
    const Readiness readiness =
        decoder_.idle() ? Readiness::kReady : waitReadable(fd_, kEscapeWait);
    TerminalDecoder::Result result;
    if (readiness == Readiness::kFailed) {
      return false;
    }
    if (readiness == Readiness::kTimedOut) {
      result = decoder_.expire();
    } else {
      unsigned char byte = 0;
      if (!readByte(fd_, byte)) {
        return false;
      }
      result = decoder_.feed(byte);
    }
    if (result.status != TerminalDecoder::Status::kNeedMore) {
      // An ignored sequence comes back as a record that is not a key.
      record = result.status == TerminalDecoder::Status::kKey ? InputRecord{true, result.key}
                                                              : InputRecord{};
      return true;
    }
  }
}

}  // namespace report
