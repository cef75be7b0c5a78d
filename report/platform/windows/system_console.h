#pragma once

#include "report/console_input.h"

namespace report::platform {

// The Windows console input device, opened by name.
class SystemConsole final : public ConsoleInput {
 public:
  static constexpr const char* kDefaultName = "CONIN$";

  // Nothing looks at the outcome here: without a console the handle is invalid and the
  // first mode call fails.
  explicit SystemConsole(const char* name = kDefaultName);
  ~SystemConsole();
  SystemConsole(const SystemConsole&) = delete;
  SystemConsole& operator=(const SystemConsole&) = delete;

  bool getMode(ConsoleMode& mode) override;
  // Mode 0 takes the console through console_claim; any other mode, once it is taken, gives
  // it back with that mode.
  bool setMode(ConsoleMode mode) override;
  bool readRecord(InputRecord& record) override;

 private:
  void* handle_;  // a HANDLE, kept out of this header
  bool taken_ = false;
  ConsoleMode found_ = 0;
};

}  // namespace report::platform
