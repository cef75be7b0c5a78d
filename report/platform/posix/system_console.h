#pragma once

#include <chrono>
#include <optional>

#include "report/console_input.h"
#include "report/keys/terminal_decoder.h"

namespace report::platform {

// The controlling terminal as a console: raw mode through termios, key records decoded from
// the bytes it sends.
class SystemConsole final : public ConsoleInput {
 public:
  static constexpr const char* kDefaultName = "/dev/tty";
  // How long ESC waits for the rest of a sequence before it counts as the Esc key.
  static constexpr std::chrono::milliseconds kEscapeWait{30};
  // How often a wait with nothing to read looks whether its process group still has the
  // terminal: nothing tells a process when its shell takes the terminal back. Once a
  // second gives a terminal left behind back soon enough and wakes an idle wait seldom; a
  // read from the background the terminal itself refuses (SIGTTIN).
  static constexpr std::chrono::milliseconds kForegroundCheck{1000};

  explicit SystemConsole(const char* name = kDefaultName);
  ~SystemConsole();
  SystemConsole(const SystemConsole&) = delete;
  SystemConsole& operator=(const SystemConsole&) = delete;

  // The terminal has two modes here: 0, raw, and the settings found when it was taken,
  // which getMode reports as the console's cooked mode (line input, echo, processed keys) and
  // which setMode with that mode puts back exactly.
  static constexpr ConsoleMode kFoundMode = 0x0007;
  bool getMode(ConsoleMode& mode) override;
  bool setMode(ConsoleMode mode) override;
  bool readRecord(InputRecord& record) override;

 private:
  int fd_ = -1;
  bool taken_ = false;
  keys::TerminalDecoder decoder_;
  std::optional<unsigned char> again_;  // read, and the first byte of the next key press
};

}  // namespace report::platform
