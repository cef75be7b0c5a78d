#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "report/keys/key_event.h"

namespace report::keys {

// Turns the bytes that a terminal sends for one key press into the key record that the
// Windows console would deliver for it. It is fed one byte at a time and never needs a byte
// beyond the key press, so whatever follows stays unread for the next reader. After ESC
// (and inside a sequence) the reader waits a short while for more, and calls expire() when
// nothing came: a lone ESC is the Esc key.
//
// What a terminal sends that is not a key (a report that a program asked for, or a mouse
// event that a program left on) is read to its end and ignored, so that none of it is typed.
// Where the start of such a report is also a key by itself (ESC ] is Alt+], ESC [ M is st's
// Ctrl+Delete), the key is held: the escape wait running out gives it, and any byte that
// arrives before then belongs to the report.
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

  // ESC [, ESC O, ESC [ [ (Linux console), ESC [ O (terminology's SS3 with modifiers)
  enum class Introducer : std::uint8_t { kCsi, kSs3, kLinux, kCsiSs3 };

  // The longest key press read; a longer sequence is no key, and is read to its end.
  static constexpr std::size_t kMaxLength = 32;

  Result feed(unsigned char byte);
  Result expire();

  // True between key presses, when the reader may block without a time limit.
  bool idle() const { return state_ == State::kGround; }

 private:
  enum class State : std::uint8_t {
    kGround,
    kEscape,
    kSequence,
    kMouse,         // the three bytes of a normal mouse report
    kString,        // OSC, DCS, APC, PM or SOS, up to BEL or ST
    kStringEscape,  // an ESC inside one: ST if a backslash follows
    kUtf8,
  };

  Result ground(unsigned char byte);
  Result escape(unsigned char byte);
  Result sequence(unsigned char byte);
  Result mouse();
  Result string(unsigned char byte);
  Result stringEscape(unsigned char byte);
  Result utf8(unsigned char byte);
  Result finish(char finalByte);
  std::optional<KeyEvent> sequenceKey(char finalByte) const;
  std::uint32_t field(std::size_t index, std::uint32_t absent) const;
  Result deliver(std::optional<KeyEvent> event);
  Result key(KeyEvent event);
  Result ignore();

  // The fields that a key press uses: modifyOtherKeys puts its code point third. Of each
  // field the first sub-parameter, and of the modifiers kitty's event type after it.
  static constexpr std::size_t kMaxParameters = 3;
  static constexpr std::size_t kMaxSubParameters = 2;

  State state_ = State::kGround;
  bool alt_ = false;  // an ESC came before the key
  std::size_t length_ = 0;
  // What the bytes so far are if nothing more comes within the escape wait.
  std::optional<KeyEvent> held_;

  Introducer introducer_ = Introducer::kCsi;
  std::size_t sequenceLength_ = 0;
  std::array<std::array<std::uint32_t, kMaxSubParameters>, kMaxParameters> parameters_{};
  std::size_t parameterCount_ = 0;  // fields begun, stored or not
  std::size_t subParameter_ = 0;    // within the current field
  bool keySubParameters_ = false;   // a colon outside the modifiers field
  bool unsupported_ = false;        // private parameters, intermediates, or too long a key

  int mouseBytes_ = 0;

  std::uint32_t codePoint_ = 0;
  std::uint32_t smallest_ = 0;  // below this the encoding was overlong
  int continuations_ = 0;
};

}  // namespace report::keys
