/*
 * Turns console key records into the int codes of a one-key wait, reading with the console in mode
 * 0. A record that carries a character gives that byte; one without is looked up in the chart by
 * virtual key, then by modifier. An extended key takes two calls: the first returns 0 and leaves
 * the code in pending_, the next hands it over without touching the console.
 */
#include "report/key_wait.h"

#include <algorithm>

#include "report/keys/key_chart.h"

namespace report {

using keys::ChartRow;
using keys::KeyCode;
using keys::KeyEvent;
using keys::kKeyChart;
namespace key_code = keys::key_code;
namespace key_state = keys::key_state;
namespace vk = keys::vk;

namespace {

// Bytes from 0x80 up come out negative: 0xE8 gives -24.
constexpr int asSignedByte(std::uint8_t byte) {
  return static_cast<std::int8_t>(byte);
}

const ChartRow* findKey(std::uint16_t virtualKey) {
  const auto* row = std::find_if(kKeyChart.begin(), kKeyChart.end(),
                                 [&](const ChartRow& key) { return key.virtualKey == virtualKey; });
  return row == kKeyChart.end() ? nullptr : row;
}

// Alt wins over Ctrl, and Ctrl over Shift. A letter with no modifier gives the record's own
// character, which is zero by the time the table is asked.
KeyCode codeFor(const ChartRow& key, const KeyEvent& event) {
  const std::uint32_t state = event.controlKeyState;
  if ((state & key_state::kAlt) != 0) {
    return key.alt;
  }
  if ((state & key_state::kCtrl) != 0) {
    return key.ctrl;
  }
  if ((state & key_state::kShift) != 0) {
    return key.shift;
  }
  if (key.virtualKey >= vk::kA && key.virtualKey <= vk::kZ) {
    return key_code::ch(static_cast<std::uint8_t>(event.character));
  }
  return key.plain;
}

}  // namespace

int KeyWait::waitForKey() {
  if (pending_) {
    // Returned unsigned, unlike a single-byte key: 133 stays 133 here, not -123.
    const std::uint8_t code = *pending_;
    pending_.reset();
    return code;
  }
  ConsoleMode saved = 0;
  if (!console_.getMode(saved) || !console_.setMode(0)) {
    return -1;
  }
  int result = readKey();
  // The saved mode is put back even when the read failed; if that fails, -1 replaces the key.
  if (!console_.setMode(saved)) {
    result = -1;
  }
  return result;
}

int KeyWait::readKey() {
  for (;;) {
    InputRecord record;
    if (!console_.readRecord(record)) {
      return -1;
    }
    const KeyEvent& event = record.key;
    if (!record.isKey || !event.keyDown) {
      continue;
    }
    if (event.character != 0) {
      return asSignedByte(static_cast<std::uint8_t>(event.character));
    }
    const ChartRow* key = findKey(event.virtualKeyCode);
    if (key == nullptr) {
      continue;
    }
    const KeyCode code = codeFor(*key, event);
    // A key with no code under this modifier does not end the wait.
    if (!code.present) {
      continue;
    }
    if (code.extended) {
      pending_ = code.value;
      return 0;
    }
    return asSignedByte(code.value);
  }
}

}  // namespace report
