#include "report/terminal_decoder.h"

#include <algorithm>

namespace report {

namespace {

using namespace key_state;

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
constexpr std::uint16_t kLargestParameter = 9999;

// The printable ASCII characters that are not letters, on a US keyboard.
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
    {'`', '~', vk::kOem3},
};

// The key that types a printable ASCII character.
KeyEvent printable(char c) {
  if (c >= 'a' && c <= 'z') {
    return {true, static_cast<std::uint16_t>(c - 'a' + 'A'), c, 0};
  }
  if (c >= 'A' && c <= 'Z') {
    return {true, static_cast<std::uint16_t>(c), c, kShift};
  }
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.plain == c || key.shifted == c) {
      return {true, key.virtualKey, c, key.plain == c ? 0 : kShift};
    }
  }
  return {true, 0, c, 0};
}

// The key sequences, one row a key. Letter finals take no number; '~' finals are numbered.
struct Sequence {
  TerminalDecoder::Introducer introducer;
  char finalByte;
  std::uint16_t number;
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
};

// rxvt ends a numbered key with its modifiers in place of '~'.
struct NumberedFinal {
  char finalByte;
  std::uint32_t state;
};
constexpr NumberedFinal kNumberedFinals[] = {
    {'~', 0}, {'$', kShift}, {'^', kLeftCtrl}, {'@', kLeftCtrl | kShift}};

// xterm's modifier parameter is 1 plus these bits.
struct ModifierBit {
  std::uint16_t bit;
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
      return key({true, vk::kEscape, static_cast<char>(kEsc), 0});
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
  if (byte == kDel) {
    return key({true, vk::kBack, 0x08, 0});
  }
  if (byte < 0x20) {
    // A control character is Ctrl with the key of the character 0x40 above it; NUL is
    // Ctrl+2 and carries no character.
    KeyEvent event = printable(static_cast<char>(byte + 0x40));
    event.character = static_cast<char>(byte);
    event.controlKeyState = kLeftCtrl;
    return key(event);
  }
  if (byte < 0x80) {
    return key(printable(static_cast<char>(byte)));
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
  if (codePoint_ < smallest_ || codePoint_ > 0x10FFFF ||
      (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF)) {
    return ignore();
  }
  // The console's single-byte code page here is Latin-1; what it lacks becomes '?'.
  const char character = codePoint_ <= 0xFF ? static_cast<char>(codePoint_) : '?';
  return key({true, 0, character, 0});
}

TerminalDecoder::Result TerminalDecoder::sequence(unsigned char byte) {
  const bool first = sequenceLength_++ == 0;
  if (first && byte == '[' && introducer_ == kCsi) {
    introducer_ = kLinux;
    sequenceLength_ = 0;
    return {};
  }
  if (byte >= '0' && byte <= '9') {
    if (parameterCount_ == 0) {
      parameterCount_ = 1;
    }
    std::uint16_t& parameter = parameters_[parameterCount_ - 1];
    parameter = static_cast<std::uint16_t>(
        std::min<unsigned>(parameter * 10u + (byte - '0'), kLargestParameter));
    return {};
  }
  if (byte == ';') {
    parameterCount_ = std::min(std::max<std::size_t>(parameterCount_, 1) + 1, kMaxParameters);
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
  if (unsupported_) {
    return ignore();
  }
  std::uint32_t state = 0;
  std::uint16_t number = 0;
  for (const NumberedFinal& numbered : kNumberedFinals) {
    if (numbered.finalByte == finalByte) {
      state = numbered.state;
      number = parameters_[0];
      finalByte = '~';
    }
  }
  const std::uint16_t modifier = parameterCount_ >= 2 ? parameters_[1] : 1;
  for (const ModifierBit& bit : kModifierBits) {
    if (modifier > 0 && ((modifier - 1) & bit.bit) != 0) {
      state |= bit.state;
    }
  }
  for (const Sequence& row : kSequences) {
    if (row.introducer == introducer_ && row.finalByte == finalByte && row.number == number) {
      return key({true, row.virtualKey, 0, row.state | state});
    }
  }
  return ignore();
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
