#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "report/keys/key_event.h"

namespace report::keys {

// A control sequence as it is read, up to its final byte.
struct ControlSequence {
  // ESC [, ESC O, and the two that begin with CSI: ESC [ [ (the Linux console's function
  // keys) and ESC [ O (terminology's SS3 with modifiers, or alone a focus-out report).
  enum class Introducer : std::uint8_t { kCsi, kSs3, kCsiBracket, kCsiO };

  // The fields that a key press uses: modifyOtherKeys puts its code point third. Of each
  // field the first sub-parameter, and of the modifiers kitty's event type after it.
  static constexpr std::size_t kMaxFields = 3;
  static constexpr std::size_t kMaxSubParameters = 2;

  Introducer introducer = Introducer::kCsi;
  std::size_t length = 0;  // bytes after the introducer
  std::array<std::array<std::uint32_t, kMaxSubParameters>, kMaxFields> fields{};
  std::size_t fieldCount = 0;     // fields begun, stored or not
  std::size_t subParameter = 0;   // within the current field
  bool keySubParameters = false;  // a colon outside the modifiers field
  bool unsupported = false;       // private parameters, intermediates, or too long a key

  // The first sub-parameter of a field, or `absent` when the sequence has no such field.
  std::uint32_t field(std::size_t index, std::uint32_t absent) const {
    return index < std::min(fieldCount, kMaxFields) ? fields[index][0] : absent;
  }
};

// Turns the bytes that a terminal sends for one key press into the key record that the
// Windows console would deliver for it. It is fed one byte at a time and never needs a byte
// beyond the key press, so whatever follows stays unread for the next reader. After ESC
// (and inside a sequence) the reader waits a short while for more, and calls expire() when
// nothing came: a lone ESC is the Esc key.
//
// What a terminal sends that is not a key (a report that a program asked for, or a mouse
// event that a program left on) is read to its end and ignored, so that none of it is typed.
// Where the start of such a report is also a key by itself (ESC ] is Alt+], ESC [ M is st's
// Ctrl+Delete), that key is the fallback: the escape wait running out gives it, and any byte
// that arrives before then belongs to the report. A bracketed paste, which a program may have
// left on, is one key press: its first character's, once the paste ends (or a gap of the
// escape wait comes in it).
class TerminalDecoder {
 public:
  // What the terminal sends for a character beyond ASCII: UTF-8, one byte (a terminal in
  // ISO-8859-1, and 8-bit meta there), or the characters of several bytes of a legacy
  // locale (EUC-JP, GB18030, Big5, Shift_JIS), which a CharacterReader tells.
  enum class Encoding : std::uint8_t { kUtf8, kSingleByte, kMultiByte };

  // Of the bytes of one character so far, from its first: whether more must come, and once
  // complete, its code point. The platform supplies it, as only the locale knows.
  struct CharacterStep {
    enum class Kind : std::uint8_t { kMore, kComplete, kInvalid };
    Kind kind = Kind::kInvalid;
    std::uint32_t codePoint = 0;
  };
  using CharacterReader = CharacterStep (*)(std::span<const unsigned char> bytes);
  // The longest character of a multi-byte encoding (GB18030's are four bytes).
  static constexpr std::size_t kMaxCharacterBytes = 8;

  enum class Status : std::uint8_t {
    kNeedMore,  // inside a key press
    kKey,       // a key press is complete: see key
    kIgnored,   // an unknown or malformed sequence ended
  };
  struct Result {
    Status status = Status::kNeedMore;
    KeyEvent key;
    // The byte just fed is no part of this key press but the first of the next one (it
    // broke a UTF-8 character): the reader feeds it again.
    bool again = false;
  };

  explicit TerminalDecoder(Encoding encoding = Encoding::kUtf8, CharacterReader reader = nullptr)
      : encoding_(reader != nullptr || encoding != Encoding::kMultiByte ? encoding
                                                                        : Encoding::kSingleByte),
        reader_(reader) {}

  // The longest key press read; a longer sequence is no key, and is read to its end.
  static constexpr std::size_t kMaxLength = 32;

  Result feed(unsigned char byte);
  Result expire();

  // True between key presses, when the reader may block without a time limit.
  bool idle() const { return state_ == State::kGround; }

  // The most bytes that may be read at once. One, so that nothing past the key press is
  // taken from the next reader; inside a paste as many as cannot complete its end beyond
  // the part of it already matched.
  static constexpr std::size_t kLongestRead = 6;  // the paste's end, ESC [ 2 0 1 ~
  std::size_t safeReadLength() const {
    return state_ == State::kPaste ? kLongestRead - pasteEndMatched_ : 1;
  }

 private:
  enum class State : std::uint8_t {
    kGround,
    kEscape,
    kSequence,
    kMouse,         // the three values of a normal mouse report
    kString,        // OSC, DCS, APC, PM or SOS, up to BEL or ST
    kStringEscape,  // an ESC inside one: ST if a backslash follows
    kUtf8,
    kMultiByte,  // a character of the CharacterReader's, begun
    kPaste,      // up to CSI 201 ~
  };
  // How far a UTF-8 character has come.
  enum class Utf8Step : std::uint8_t { kMore, kComplete, kBroken, kInvalid };
  // Of a paste's text, only its first character matters.
  enum class PasteText : std::uint8_t { kNone, kFirstCharacter, kRest };

  Result ground(unsigned char byte);
  Result escape(unsigned char byte);
  Result sequence(unsigned char byte);
  Result mouse(unsigned char byte);
  Result string(unsigned char byte);
  Result stringEscape(unsigned char byte);
  Result utf8(unsigned char byte);
  Result multiByte(unsigned char byte);
  // Adds a byte to the multi-byte character so far, and asks the reader what it is now.
  CharacterStep readCharacter(unsigned char byte);
  bool pasteCharacter(unsigned char byte);
  Result paste(unsigned char byte);
  void pasteText(unsigned char byte);
  void pasteEndWasText();
  bool beginUtf8(unsigned char byte);
  Utf8Step continueUtf8(unsigned char byte);
  Result finish(char finalByte);
  // Starts over, as if the bytes so far had never come, at a byte that begins the next key
  // press.
  Result restartAt(unsigned char byte);
  Result deliver(std::optional<KeyEvent> event);
  Result key(KeyEvent event);
  Result ignore();

  Encoding encoding_;
  CharacterReader reader_;
  State state_ = State::kGround;
  bool alt_ = false;  // an ESC came before the key
  std::size_t length_ = 0;
  // What the bytes so far are if nothing more comes within the escape wait.
  std::optional<KeyEvent> fallback_;

  ControlSequence sequence_;

  int mouseValues_ = 0;
  bool mouseLead_ = false;  // the last value's byte may be the lead of a two-byte one

  std::size_t pasteEndMatched_ = 0;  // bytes of CSI 201 ~ so far
  PasteText pasteText_ = PasteText::kNone;

  std::uint32_t codePoint_ = 0;
  std::uint32_t smallest_ = 0;  // below this the encoding was overlong
  int continuations_ = 0;

  std::array<unsigned char, kMaxCharacterBytes> characterBytes_{};
  std::size_t characterLength_ = 0;
};

}  // namespace report::keys
