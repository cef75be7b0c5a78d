#pragma once

#include <chrono>
#include <optional>

#include "report/console_input.h"
#include "report/keys/key_reader.h"

namespace report::platform {

// The controlling terminal as a console: raw mode through termios, key records decoded from
// the bytes it sends.
class SystemConsole final : public ConsoleInput {
 public:
  static constexpr const char* kDefaultName = "/dev/tty";
  // How long ESC waits for the rest of a sequence before it counts as the Esc key.
  static constexpr std::chrono::milliseconds kEscapeWait = keys::KeyReader::kEscapeWait;
  // How often a wait with nothing to read looks whether its process group still has the
  // terminal: nothing tells a process when its shell takes the terminal back. Once a
  // second gives a terminal left behind back soon enough and wakes an idle wait seldom; a
  // read from the background the terminal itself refuses (SIGTTIN).
  static constexpr std::chrono::milliseconds kForegroundCheck{1000};

  explicit SystemConsole(const char* name = kDefaultName);
  ~SystemConsole();
  SystemConsole(const SystemConsole&) = delete;
  SystemConsole& operator=(const SystemConsole&) = delete;

  // The terminal has two modes here: 0, raw, and the settings found when it was taken. In
  // the console's terms, which the key wait speaks, those are its cooked mode: processed
  // keys, line input and echo (Windows' ENABLE_PROCESSED_INPUT 0x1, ENABLE_LINE_INPUT 0x2,
  // ENABLE_ECHO_INPUT 0x4). getMode reports it, and setMode with it puts them back exactly.
  static constexpr ConsoleMode kProcessedInput = 0x0001;
  static constexpr ConsoleMode kLineInput = 0x0002;
  static constexpr ConsoleMode kEchoInput = 0x0004;
  static constexpr ConsoleMode kFoundSettings = kProcessedInput | kLineInput | kEchoInput;
  bool getMode(ConsoleMode& mode) override;
  bool setMode(ConsoleMode mode) override;
  bool readRecord(InputRecord& record) override;

 private:
  // The terminal device as the reader's byte source: poll or select, read, and the look at
  // the foreground before each wait.
  class Device final : public keys::ByteSource {
   public:
    explicit Device(const SystemConsole& console) : console_(console) {}
    Wait waitReadable(std::optional<Clock::time_point> deadline) override;
    std::optional<std::size_t> read(std::span<unsigned char> into) override;
    Clock::time_point now() const override;
    std::uint32_t continues() const override;

   private:
    const SystemConsole& console_;
  };

  int fd_ = -1;
  bool taken_ = false;
  keys::KeyReader reader_;
};

}  // namespace report::platform
