#pragma once

#include <cstdint>

#include "report/keys/key_event.h"

namespace report {

// One input record: a key, or anything else the console delivers (mouse, size, focus).
struct InputRecord {
  bool isKey = false;
  keys::KeyEvent key;
};

// The console input mode, in Windows' terms. Mode 0 is raw: no line input, no echo, no
// processed keys.
using ConsoleMode = std::uint32_t;

// The console input device. The platform side opens it by name on construction and closes
// it on destruction; every operation reports failure instead of throwing.
class ConsoleInput {
 public:
  virtual bool getMode(ConsoleMode& mode) = 0;
  virtual bool setMode(ConsoleMode mode) = 0;
  // Blocks until one record is available.
  virtual bool readRecord(InputRecord& record) = 0;

 protected:
  ConsoleInput() = default;
  ConsoleInput(const ConsoleInput&) = default;
  ConsoleInput& operator=(const ConsoleInput&) = default;
  ~ConsoleInput() = default;
};

}  // namespace report
