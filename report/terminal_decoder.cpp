#include "report/terminal_decoder.h"

#include <algorithm>
#include <initializer_list>

namespace report {

namespace {

using namespace key_state;

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;

// One past the last code point: every larger number means as little, and ten times the cap
// still fits, so a long run of digits never wraps onto a key.
constexpr std::uint32_t kLargestParameter = 0x110000;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
// xterm's and kitty's modifier parameter is 1 plus eight bits.
constexpr std::uint32_t kLargestModifier = 1 + 0xFF;
// kitty's event types are press 1, repeat 2 and release 3; a missing one is a press.
constexpr std::uint32_t kRepeatEvent = 2;

// The control bytes that are a key's own byte: that key, not Ctrl with a letter.
struct OwnByteKey {
  unsigned char byte;
  std::uint16_t virtualKey;
  char character;
};
constexpr OwnByteKey kOwnByteKeys[] = {
    {0x09, vk::kTab, '\t'},
    {0x0D, vk::kReturn, '\r'},
    {kEsc, vk::kEscape, static_cast<char>(kEsc)},
    {kDel, vk::kBack, 0x08},
};

// The printable ASCII characters that are not letters, on a US keyboard. A character is
// the key that types it without Shift when there is one, so the main keyboard's rows come
// first for the characters that the keypad types too.
struct CharacterKey {
  char plain;
  char shifted;
  std::uint16_t virtualKey;
};
constexpr CharacterKey kCharacterKeys[] = {
    {'0', ')', vk::k0 + 0},    {'1', '!', vk::k0 + 1},     {'2', '@', vk::k0 + 2},
    {'3', '#', vk::k0 + 3},    {'4', '$', vk::k0 + 4},     {'5', '%', vk::k0 + 5},
    {'6', '^', vk::k0 + 6},    {'7', '&', vk::k0 + 7},     {'8', '*', vk::k0 + 8},
    {'9', '(', vk::k0 + 9},    {' ', ' ', vk::kSpace},     {'-', '_', vk::kOemMinus},
    {'=', '+', vk::kOemPlus},  {'[', '{', vk::kOem4},      {']', '}', vk::kOem6},
    {'\\', '|', vk::kOem5},    {';', ':', vk::kOem1},      {'\'', '"', vk::kOem7},
    {',', '<', vk::kOemComma}, {'.', '>', vk::kOemPeriod}, {'/', '?', vk::kOem2},
    {'`', '~', vk::kOem3},     {'*', '*', vk::kMultiply},  {'+', '+', vk::kAdd},
};

// The key that types a printable ASCII character.
KeyEvent printable(char c) {
  if (c >= 'a' && c <= 'z') {
    return {true, static_cast<std::uint16_t>(c - 'a' + 'A'), c, 0};
  }
  if (c >= 'A' && c <= 'Z') {
    return {true, static_cast<std::uint16_t>(c), c, kShift};
  }
  for (const bool shifted : {false, true}) {
    for (const CharacterKey& key : kCharacterKeys) {
      if ((shifted ? key.shifted : key.plain) == c) {
        return {true, key.virtualKey, c, shifted ? kShift : 0};
      }
    }
  }
  return {true, 0, c, 0};
}

// The key of a byte below 0x80 (ESC itself only once the wait for more has run out).
KeyEvent asciiKey(unsigned char byte) {
  for (const OwnByteKey& own : kOwnByteKeys) {
    if (own.byte == byte) {
      return {true, own.virtualKey, own.character, 0};
    }
  }
  if (byte < 0x20) {
    // Any other control character is Ctrl with the key of the character 0x40 above it;
    // NUL is Ctrl+2 and carries no character.
    KeyEvent event = printable(static_cast<char>(byte + 0x40));
    event.character = static_cast<char>(byte);
    event.controlKeyState = kLeftCtrl;
    return event;
  }
  return printable(static_cast<char>(byte));
}

constexpr bool isCodePoint(std::uint32_t codePoint) {
  return codePoint <= kLastCodePoint && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

// The console's single-byte code page here is Latin-1; what it lacks becomes '?'.
constexpr char consoleCharacter(std::uint32_t codePoint) {
  return codePoint <= 0xFF ? static_cast<char>(codePoint) : '?';
}

// What a key types with Shift, when a sequence adds Shift to it: 0 lets the key table
// decide, and a character with no key of the table stays as it is.
char shiftedCharacter(const KeyEvent& event) {
  const char c = event.character;
  if (c >= 'a' && c <= 'z') {
    return static_cast<char>(c - 'a' + 'A');
  }
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.plain == c && key.virtualKey == event.virtualKeyCode) {
      return key.shifted;
    }
  }
  return event.virtualKeyCode == 0 ? c : 0;
}

// The key sequences, one row a key. Letter finals take no number; '~' finals are numbered.
struct Sequence {
  TerminalDecoder::Introducer introducer;
  char finalByte;
  std::uint32_t number;
  std::uint16_t virtualKey;
  std::uint32_t state;  // modifiers implied by the sequence itself
};
using enum TerminalDecoder::Introducer;
constexpr Sequence kSequences[] = {
    {kCsi, 'A', 0, vk::kUp, 0},
    {kCsi, 'B', 0, vk::kDown, 0},
    {kCsi, 'C', 0, vk::kRight, 0},
    {kCsi, 'D', 0, vk::kLeft, 0},
    {kCsi, 'H', 0, vk::kHome, 0},
    {kCsi, 'F', 0, vk::kEnd, 0},
    {kCsi, 'P', 0, vk::kF1 + 0, 0},
    {kCsi, 'Q', 0, vk::kF1 + 1, 0},
    {kCsi, 'R', 0, vk::kF1 + 2, 0},
    {kCsi, 'S', 0, vk::kF1 + 3, 0},
    {kCsi, 'Z', 0, vk::kTab, kShift},
    // The keypad's centre key without NumLock, or with Shift under NumLock, is keypad 5
    // with Shift, as every keypad key without NumLock is that key with Shift.
    {kCsi, 'E', 0, vk::kNumpad0 + 5, kShift},
    {kSs3, 'E', 0, vk::kNumpad0 + 5, kShift},
    {kSs3, 'A', 0, vk::kUp, 0},
    {kSs3, 'B', 0, vk::kDown, 0},
    {kSs3, 'C', 0, vk::kRight, 0},
    {kSs3, 'D', 0, vk::kLeft, 0},
    {kSs3, 'H', 0, vk::kHome, 0},
    {kSs3, 'F', 0, vk::kEnd, 0},
    {kSs3, 'P', 0, vk::kF1 + 0, 0},
    {kSs3, 'Q', 0, vk::kF1 + 1, 0},
    {kSs3, 'R', 0, vk::kF1 + 2, 0},
    {kSs3, 'S', 0, vk::kF1 + 3, 0},
    // rxvt: Shift and Ctrl with the arrows
    {kCsi, 'a', 0, vk::kUp, kShift},
    {kCsi, 'b', 0, vk::kDown, kShift},
    {kCsi, 'c', 0, vk::kRight, kShift},
    {kCsi, 'd', 0, vk::kLeft, kShift},
    {kSs3, 'a', 0, vk::kUp, kLeftCtrl},
    {kSs3, 'b', 0, vk::kDown, kLeftCtrl},
    {kSs3, 'c', 0, vk::kRight, kLeftCtrl},
    {kSs3, 'd', 0, vk::kLeft, kLeftCtrl},
    // VT100 application keypad, which a program before this one may have left on
    {kSs3, 'p', 0, vk::kNumpad0 + 0, 0},
    {kSs3, 'q', 0, vk::kNumpad0 + 1, 0},
    {kSs3, 'r', 0, vk::kNumpad0 + 2, 0},
    {kSs3, 's', 0, vk::kNumpad0 + 3, 0},
    {kSs3, 't', 0, vk::kNumpad0 + 4, 0},
    {kSs3, 'u', 0, vk::kNumpad0 + 5, 0},
    {kSs3, 'v', 0, vk::kNumpad0 + 6, 0},
    {kSs3, 'w', 0, vk::kNumpad0 + 7, 0},
    {kSs3, 'x', 0, vk::kNumpad0 + 8, 0},
    {kSs3, 'y', 0, vk::kNumpad0 + 9, 0},
    {kSs3, 'j', 0, vk::kMultiply, 0},
    {kSs3, 'k', 0, vk::kAdd, 0},
    {kSs3, 'm', 0, vk::kSubtract, 0},
    {kSs3, 'n', 0, vk::kDecimal, 0},
    {kSs3, 'o', 0, vk::kDivide, 0},
    {kSs3, 'M', 0, vk::kReturn, 0},
    // Linux console
    {kLinux, 'A', 0, vk::kF1 + 0, 0},
    {kLinux, 'B', 0, vk::kF1 + 1, 0},
    {kLinux, 'C', 0, vk::kF1 + 2, 0},
    {kLinux, 'D', 0, vk::kF1 + 3, 0},
    {kLinux, 'E', 0, vk::kF1 + 4, 0},
    // VT220 numbered keys; 1 and 4 (Linux) and 7 and 8 (rxvt) are Home and End
    {kCsi, '~', 1, vk::kHome, 0},
    {kCsi, '~', 2, vk::kInsert, 0},
    {kCsi, '~', 3, vk::kDelete, 0},
    {kCsi, '~', 4, vk::kEnd, 0},
    {kCsi, '~', 5, vk::kPrior, 0},
    {kCsi, '~', 6, vk::kNext, 0},
    {kCsi, '~', 7, vk::kHome, 0},
    {kCsi, '~', 8, vk::kEnd, 0},
    {kCsi, '~', 11, vk::kF1 + 0, 0},
    {kCsi, '~', 12, vk::kF1 + 1, 0},
    {kCsi, '~', 13, vk::kF1 + 2, 0},
    {kCsi, '~', 14, vk::kF1 + 3, 0},
    {kCsi, '~', 15, vk::kF1 + 4, 0},
    {kCsi, '~', 17, vk::kF1 + 5, 0},
    {kCsi, '~', 18, vk::kF1 + 6, 0},
    {kCsi, '~', 19, vk::kF1 + 7, 0},
    {kCsi, '~', 20, vk::kF1 + 8, 0},
    {kCsi, '~', 21, vk::kF1 + 9, 0},
    {kCsi, '~', 23, vk::kF1 + 10, 0},
    {kCsi, '~', 24, vk::kF1 + 11, 0},
    // rxvt: Shift with F3 to F10 (with F1 and F2 it sends F11 and F12)
    {kCsi, '~', 25, vk::kF1 + 2, kShift},
    {kCsi, '~', 26, vk::kF1 + 3, kShift},
    {kCsi, '~', 28, vk::kF1 + 4, kShift},
    {kCsi, '~', 29, vk::kF1 + 5, kShift},
    {kCsi, '~', 31, vk::kF1 + 6, kShift},
    {kCsi, '~', 32, vk::kF1 + 7, kShift},
    {kCsi, '~', 33, vk::kF1 + 8, kShift},
    {kCsi, '~', 34, vk::kF1 + 9, kShift},
    // kitty's numbers for the keypad, which it sends with Ctrl by default. Its keypad
    // navigation keys are the digits without NumLock, so those digits with Shift.
    {kCsi, 'u', 57399, vk::kNumpad0 + 0, 0},
    {kCsi, 'u', 57400, vk::kNumpad0 + 1, 0},
    {kCsi, 'u', 57401, vk::kNumpad0 + 2, 0},
    {kCsi, 'u', 57402, vk::kNumpad0 + 3, 0},
    {kCsi, 'u', 57403, vk::kNumpad0 + 4, 0},
    {kCsi, 'u', 57404, vk::kNumpad0 + 5, 0},
    {kCsi, 'u', 57405, vk::kNumpad0 + 6, 0},
    {kCsi, 'u', 57406, vk::kNumpad0 + 7, 0},
    {kCsi, 'u', 57407, vk::kNumpad0 + 8, 0},
    {kCsi, 'u', 57408, vk::kNumpad0 + 9, 0},
    {kCsi, 'u', 57409, vk::kDecimal, 0},
    {kCsi, 'u', 57410, vk::kDivide, 0},
    {kCsi, 'u', 57411, vk::kMultiply, 0},
    {kCsi, 'u', 57412, vk::kSubtract, 0},
    {kCsi, 'u', 57413, vk::kAdd, 0},
    {kCsi, 'u', 57414, vk::kReturn, 0},
    {kCsi, 'u', 57417, vk::kNumpad0 + 4, kShift},  // left
    {kCsi, 'u', 57418, vk::kNumpad0 + 6, kShift},  // right
    {kCsi, 'u', 57419, vk::kNumpad0 + 8, kShift},  // up
    {kCsi, 'u', 57420, vk::kNumpad0 + 2, kShift},  // down
    {kCsi, 'u', 57421, vk::kNumpad0 + 9, kShift},  // page up
    {kCsi, 'u', 57422, vk::kNumpad0 + 3, kShift},  // page down
    {kCsi, 'u', 57423, vk::kNumpad0 + 7, kShift},  // home
    {kCsi, 'u', 57424, vk::kNumpad0 + 1, kShift},  // end
    {kCsi, 'u', 57425, vk::kNumpad0 + 0, kShift},  // insert
    {kCsi, 'u', 57426, vk::kDecimal, kShift},      // delete
    {kCsi, '~', 57427, vk::kNumpad0 + 5, kShift},  // the centre key
};

// kitty numbers the keys that type no character in the private use area; those that the
// table lacks (F13 and up, media keys, Caps Lock, modifier keys alone) are no key of ours.
constexpr std::uint32_t kFunctionalFirst = 0xE000;
constexpr std::uint32_t kFunctionalLast = 0xF8FF;

// The sequences that carry a number: which field holds it, under what final it is looked
// up, and the modifiers that the final implies. rxvt ends a numbered key with its modifiers
// in place of '~'; kitty and fixterms end a code point (or kitty's key number) with 'u', and
// xterm's modifyOtherKeys sends the same as 27 ; modifiers ; code point '~'.
struct NumberedForm {
  char finalByte;
  std::uint32_t lead;  // the first field's number that the form needs, 0 for any
  std::size_t numberField;
  char lookedUpAs;
  std::uint32_t state;
};
constexpr NumberedForm kNumberedForms[] = {
    {'~', 27, 2, 'u', 0},
    {'~', 0, 0, '~', 0},
    {'$', 0, 0, '~', kShift},
    {'^', 0, 0, '~', kLeftCtrl},
    {'@', 0, 0, '~', kLeftCtrl | kShift},
    {'u', 0, 0, 'u', 0},
};

// xterm's modifier parameter is 1 plus these bits.
// Super, Hyper and Meta have no part in a console key record (Windows reports no Windows
// key either), and Caps Lock and NumLock are not held keys: their bits are left out.
struct ModifierBit {
  std::uint32_t bit;
  std::uint32_t state;
};
constexpr ModifierBit kModifierBits[] = {{1, kShift}, {2, kLeftAlt}, {4, kLeftCtrl}};

// The lead bytes of UTF-8: how many bytes follow, the lead's share of the code point, and
// the smallest code point that needs this many bytes (below it the encoding is overlong).
struct Utf8Lead {
  unsigned char first;
  unsigned char last;
  int continuations;
  unsigned char payload;
  std::uint32_t smallest;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 1, 0x1F, 0x80},
    {0xE0, 0xEF, 2, 0x0F, 0x800},
    {0xF0, 0xF4, 3, 0x07, 0x10000},
};

constexpr bool isFinal(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || byte == '$';
}

}  // namespace

TerminalDecoder::Result TerminalDecoder::feed(unsigned char byte) {
  if (++length_ > kMaxLength) {
    return ignore();
  }
  switch (state_) {
    case State::kGround:
      return ground(byte);
    case State::kEscape:
      if (byte == kEsc) {
        alt_ = true;  // ESC ESC: Alt with whatever the second ESC starts
        return {};
      }
      if (byte == '[' || byte == 'O') {
        // The parameters are still as a new key press starts them.
        state_ = State::kSequence;
        introducer_ = byte == '[' ? kCsi : kSs3;
        return {};
      }
      alt_ = true;
      return ground(byte);
    case State::kSequence:
      return sequence(byte);
    case State::kUtf8:
      return utf8(byte);
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::expire() {
  switch (state_) {
    case State::kGround:
      return {};
    case State::kEscape:
      return key(asciiKey(kEsc));
    case State::kSequence:
      if (sequenceLength_ == 0 && introducer_ != kLinux) {
        // ESC [ or ESC O alone: Alt with that character
        alt_ = true;
        return key(printable(introducer_ == kCsi ? '[' : 'O'));
      }
      return ignore();
    case State::kUtf8:
      return ignore();
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::ground(unsigned char byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    return {};
  }
  if (byte < 0x80) {
    return key(asciiKey(byte));
  }
  // A UTF-8 lead byte, or a byte that cannot start a character.
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (byte >= lead.first && byte <= lead.last) {
      state_ = State::kUtf8;
      continuations_ = lead.continuations;
      codePoint_ = byte & lead.payload;
      smallest_ = lead.smallest;
      return {};
    }
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::utf8(unsigned char byte) {
  if ((byte & 0xC0u) != 0x80u) {
    return ignore();
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
  if (--continuations_ > 0) {
    return {};
  }
  if (codePoint_ < smallest_ || !isCodePoint(codePoint_)) {
    return ignore();
  }
  return key({true, 0, consoleCharacter(codePoint_), 0});
}

TerminalDecoder::Result TerminalDecoder::sequence(unsigned char byte) {
  const bool first = sequenceLength_++ == 0;
  if (first && byte == '[' && introducer_ == kCsi) {
    introducer_ = kLinux;
    sequenceLength_ = 0;
    return {};
  }
  if (byte >= '0' && byte <= '9') {
    parameterCount_ = std::max<std::size_t>(parameterCount_, 1);
    if (parameterCount_ <= kMaxParameters && subParameter_ < kMaxSubParameters) {
      std::uint32_t& parameter = parameters_[parameterCount_ - 1][subParameter_];
      parameter = std::min(parameter * 10 + (byte - '0'), kLargestParameter);
    }
    return {};
  }
  if (byte == ';') {
    parameterCount_ = std::max<std::size_t>(parameterCount_, 1) + 1;
    subParameter_ = 0;
    return {};
  }
  if (byte == ':') {
    parameterCount_ = std::max<std::size_t>(parameterCount_, 1);
    ++subParameter_;
    keySubParameters_ = keySubParameters_ || parameterCount_ != 2;
    return {};
  }
  if (isFinal(byte)) {
    return finish(static_cast<char>(byte));
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    unsupported_ = true;  // private markers and intermediates: no key of ours
    return {};
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::finish(char finalByte) {
  // Sub-parameters belong to kitty's form, and to the modifiers field, whose second one is
  // the event type: a release is no key press.
  if (unsupported_ || (keySubParameters_ && finalByte != 'u') || parameters_[1][1] > kRepeatEvent) {
    return ignore();
  }
  const std::uint32_t modifier = parameterCount_ >= 2 ? parameters_[1][0] : 1;
  if (modifier > kLargestModifier) {
    return ignore();
  }
  std::uint32_t state = 0;
  for (const ModifierBit& bit : kModifierBits) {
    if (modifier > 0 && ((modifier - 1) & bit.bit) != 0) {
      state |= bit.state;
    }
  }
  std::uint32_t number = 0;  // letter finals take none
  for (const NumberedForm& form : kNumberedForms) {
    if (introducer_ == kCsi && form.finalByte == finalByte &&
        (form.lead == 0 || form.lead == parameters_[0][0]) &&
        form.numberField < std::max<std::size_t>(parameterCount_, 1)) {
      number = parameters_[form.numberField][0];
      finalByte = form.lookedUpAs;
      state |= form.state;
      break;
    }
  }
  for (const Sequence& row : kSequences) {
    if (row.introducer == introducer_ && row.finalByte == finalByte && row.number == number) {
      return key({true, row.virtualKey, 0, row.state | state});
    }
  }
  if (finalByte == 'u' && introducer_ == kCsi) {
    return textKey(number, state);
  }
  return ignore();
}

// A key named by its code point: the key that types that character, with the modifiers.
// It keeps a character only with no Ctrl or Alt, as the console gives one; otherwise the
// key table decides.
TerminalDecoder::Result TerminalDecoder::textKey(std::uint32_t codePoint, std::uint32_t state) {
  if (codePoint == 0 || !isCodePoint(codePoint) ||
      (codePoint >= kFunctionalFirst && codePoint <= kFunctionalLast)) {
    return ignore();
  }
  KeyEvent event = codePoint < 0x80 ? asciiKey(static_cast<unsigned char>(codePoint))
                                    : KeyEvent{true, 0, consoleCharacter(codePoint), 0};
  if ((state & kShift) != 0 && (event.controlKeyState & kShift) == 0) {
    event.character = shiftedCharacter(event);
  }
  if ((state & (kCtrl | kAlt)) != 0) {
    event.character = 0;
  }
  event.controlKeyState |= state;
  return key(event);
}

TerminalDecoder::Result TerminalDecoder::key(KeyEvent event) {
  if (alt_) {
    event.controlKeyState |= kLeftAlt;
    event.character = 0;
  }
  *this = TerminalDecoder();
  return {Status::kKey, event};
}

TerminalDecoder::Result TerminalDecoder::ignore() {
  *this = TerminalDecoder();
  return {Status::kIgnored, {}};
}

}  // namespace report
