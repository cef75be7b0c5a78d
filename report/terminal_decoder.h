#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "report/console_input.h"

namespace report {

// Turns the bytes that a terminal sends for one key press into the key record that the
// Windows console would deliver for it. It is fed one byte at a time and never needs a byte
// beyond the key press, so whatever follows stays unread for the next reader. After ESC
// (and inside a sequence) the reader waits a short while for more, and calls expire() when
// nothing came: a lone ESC is the Esc key.
class TerminalDecoder {
 public:
  enum class Status : std::uint8_t {
    kNeedMore,  // inside a key press
    kKey,       // a key press is complete: see key
    kIgnored,   // an unknown or malformed sequence ended
  };
  struct Result {
    Status status = Status::kNeedMore;
    KeyEvent key;
  };

  enum class Introducer : std::uint8_t { kCsi, kSs3, kLinux };  // ESC [, ESC O, ESC [ [

  // The longest key press read; a longer sequence is dropped.
  static constexpr std::size_t kMaxLength = 32;

  Result feed(unsigned char byte);
  Result expire();

  // True between key presses, when the reader may block without a time limit.
  bool idle() const { return state_ == State::kGround; }

 private:
  enum class State : std::uint8_t { kGround, kEscape, kSequence, kUtf8 };

  Result ground(unsigned char byte);
  Result sequence(unsigned char byte);
  Result utf8(unsigned char byte);
  Result finish(char finalByte);
  Result textKey(std::uint32_t codePoint, std::uint32_t state);
  Result key(KeyEvent event);
  Result ignore();

  // The fields that a key press uses: modifyOtherKeys puts its code point third. Of each
  // field the first sub-parameter, and of the modifiers kitty's event type after it.
  static constexpr std::size_t kMaxParameters = 3;
  static constexpr std::size_t kMaxSubParameters = 2;

  State state_ = State::kGround;
  bool alt_ = false;  // an ESC came before the key
  std::size_t length_ = 0;

  Introducer introducer_ = Introducer::kCsi;
  std::size_t sequenceLength_ = 0;
  std::array<std::array<std::uint32_t, kMaxSubParameters>, kMaxParameters> parameters_{};
  std::size_t parameterCount_ = 0;  // fields begun, stored or not
  std::size_t subParameter_ = 0;    // within the current field
  bool keySubParameters_ = false;   // a colon outside the modifiers field
  bool unsupported_ = false;        // private parameters or intermediate bytes

  std::uint32_t codePoint_ = 0;
  std::uint32_t smallest_ = 0;  // below this the encoding was overlong
  int continuations_ = 0;
};

}  // namespace report
