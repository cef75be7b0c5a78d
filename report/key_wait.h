#pragma once

#include <cstdint>
#include <optional>

#include "report/console_input.h"

namespace report {

// Waits for one key press on the console, in raw mode, and leaves the console's mode as it
// found it. An extended key gives 0 and then, on the next call, its scan code.
class KeyWait {
 public:
  explicit KeyWait(ConsoleInput& console) : console_(console) {}

  // The key's character as a signed byte, 0 for an extended key, or -1 when there is no
  // usable console.
  int waitForKey();

 private:
  int readKey();

  ConsoleInput& console_;
  std::optional<std::uint8_t> pending_;
};

}  // namespace report
