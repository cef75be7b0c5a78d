#include "report/keys/terminal_decoder.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "report/keys/key_chart.h"

namespace report::keys {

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
// After ESC, BS is Alt+Backspace: the terminals whose Backspace sends BS (qterminal,
// cool-retro-term, terminology) send ESC BS for Alt with it. Alone it stays Ctrl+H, whose
// code is Backspace's too.
constexpr OwnByteKey kOwnBytesAfterEscape[] = {
    {0x08, vk::kBack, 0},
};

// The printable ASCII characters that are not letters, by the chart's plain and Shift
// columns (a US keyboard). A character is the key that types it without Shift when there is
// one, and of the keys that type it the main keyboard's before the keypad's, so the keypad
// gives only what the main keyboard types with Shift alone ('*' and '+').
struct CharacterKey {
  char plain;
  char shifted;  // 0 when Shift makes it type no character
  std::uint16_t virtualKey;
};

constexpr char typedCharacter(KeyCode code) {
  const bool letter =
      (code.value >= 'a' && code.value <= 'z') || (code.value >= 'A' && code.value <= 'Z');
  return code.present && !code.extended && code.value >= 0x20 && code.value < 0x7F && !letter
             ? static_cast<char>(code.value)
             : 0;
}

constexpr bool onKeypad(std::uint16_t virtualKey) {
  return virtualKey >= vk::kNumpad0 && virtualKey <= vk::kDivide;
}

constexpr std::size_t kCharacterKeyCount = static_cast<std::size_t>(
    std::count_if(kKeyChart.begin(), kKeyChart.end(),
                  [](const ChartRow& row) { return typedCharacter(row.plain) != 0; }));

constexpr std::array<CharacterKey, kCharacterKeyCount> kCharacterKeys = [] {
  std::array<CharacterKey, kCharacterKeyCount> keys{};
  std::size_t next = 0;
  for (const bool keypad : {false, true}) {
    for (const ChartRow& row : kKeyChart) {
      if (typedCharacter(row.plain) != 0 && onKeypad(row.virtualKey) == keypad) {
        keys[next++] = {typedCharacter(row.plain), typedCharacter(row.shift), row.virtualKey};
      }
    }
  }
  return keys;
}();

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

// A key typed after ESC: Alt with it. A key of the chart gives no character then, and its
// code comes from the chart; a character beyond ASCII has no row there, and the console's
// record for it keeps the character, which is then its code.
KeyEvent withAlt(KeyEvent event) {
  event.controlKeyState |= kLeftAlt;
  if (event.virtualKeyCode != 0) {
    event.character = 0;
  }
  return event;
}

// The tables that the keys are looked up in: each introducer's letter finals and numbers,
// and X keysyms.
enum class KeyTable : std::uint8_t { kCsiKeys, kSs3Keys, kLinuxKeys, kKeysyms };

// The key sequences, one row a key: table, final (or what it is looked up as), number.
struct KeyRow {
  KeyTable table;
  char finalByte;
  std::uint32_t number;
  std::uint16_t virtualKey;
  std::uint32_t state;  // modifiers implied by the sequence itself
};
constexpr KeyRow kKeyRows[] = {
    {KeyTable::kCsiKeys, 'A', 0, vk::kUp, 0},
    {KeyTable::kCsiKeys, 'B', 0, vk::kDown, 0},
    {KeyTable::kCsiKeys, 'C', 0, vk::kRight, 0},
    {KeyTable::kCsiKeys, 'D', 0, vk::kLeft, 0},
    {KeyTable::kCsiKeys, 'H', 0, vk::kHome, 0},
    {KeyTable::kCsiKeys, 'F', 0, vk::kEnd, 0},
    {KeyTable::kCsiKeys, 'Q', 0, vk::kF1 + 1, 0},
    {KeyTable::kCsiKeys, 'R', 0, vk::kF1 + 2, 0},
    {KeyTable::kCsiKeys, 'S', 0, vk::kF1 + 3, 0},
    {KeyTable::kCsiKeys, 'Z', 0, vk::kTab, kShift},
    // The keypad's centre key without NumLock, or with Shift under NumLock, is keypad 5
    // with Shift, as every keypad key without NumLock is that key with Shift.
    {KeyTable::kCsiKeys, 'E', 0, vk::kNumpad0 + 5, kShift},
    {KeyTable::kSs3Keys, 'E', 0, vk::kNumpad0 + 5, kShift},
    // pterm sends CSI G for it with Shift, and the Linux console without NumLock.
    {KeyTable::kCsiKeys, 'G', 0, vk::kNumpad0 + 5, kShift},
    {KeyTable::kSs3Keys, 'A', 0, vk::kUp, 0},
    {KeyTable::kSs3Keys, 'B', 0, vk::kDown, 0},
    {KeyTable::kSs3Keys, 'C', 0, vk::kRight, 0},
    {KeyTable::kSs3Keys, 'D', 0, vk::kLeft, 0},
    {KeyTable::kSs3Keys, 'H', 0, vk::kHome, 0},
    {KeyTable::kSs3Keys, 'F', 0, vk::kEnd, 0},
    {KeyTable::kSs3Keys, 'P', 0, vk::kF1 + 0, 0},
    {KeyTable::kSs3Keys, 'Q', 0, vk::kF1 + 1, 0},
    {KeyTable::kSs3Keys, 'R', 0, vk::kF1 + 2, 0},
    {KeyTable::kSs3Keys, 'S', 0, vk::kF1 + 3, 0},
    // rxvt: Shift and Ctrl with the arrows
    {KeyTable::kCsiKeys, 'a', 0, vk::kUp, kShift},
    {KeyTable::kCsiKeys, 'b', 0, vk::kDown, kShift},
    {KeyTable::kCsiKeys, 'c', 0, vk::kRight, kShift},
    {KeyTable::kCsiKeys, 'd', 0, vk::kLeft, kShift},
    {KeyTable::kSs3Keys, 'a', 0, vk::kUp, kLeftCtrl},
    {KeyTable::kSs3Keys, 'b', 0, vk::kDown, kLeftCtrl},
    {KeyTable::kSs3Keys, 'c', 0, vk::kRight, kLeftCtrl},
    {KeyTable::kSs3Keys, 'd', 0, vk::kLeft, kLeftCtrl},
    // st: editing functions (delete character, insert line, erase in line...) for Delete,
    // Insert, Home and End alone and with Shift or Ctrl; keypad 0, 1, 7 and . with Shift
    // send the same. xterm sends CSI P for F1 only with 1 ; modifiers before it.
    {KeyTable::kCsiKeys, 'P', 0, vk::kDelete, 0},
    {KeyTable::kCsiKeys, 'K', 2, vk::kDelete, kShift},
    {KeyTable::kCsiKeys, 'M', 0, vk::kDelete, kLeftCtrl},
    {KeyTable::kCsiKeys, 'h', 4, vk::kInsert, 0},
    {KeyTable::kCsiKeys, 'l', 4, vk::kInsert, kShift},
    {KeyTable::kCsiKeys, 'L', 0, vk::kInsert, kLeftCtrl},
    {KeyTable::kCsiKeys, 'J', 2, vk::kHome, kShift},
    {KeyTable::kCsiKeys, 'K', 0, vk::kEnd, kShift},
    {KeyTable::kCsiKeys, 'J', 0, vk::kEnd, kLeftCtrl},
    // VT100 application keypad, which a program before this one may have left on
    {KeyTable::kSs3Keys, 'p', 0, vk::kNumpad0 + 0, 0},
    {KeyTable::kSs3Keys, 'q', 0, vk::kNumpad0 + 1, 0},
    {KeyTable::kSs3Keys, 'r', 0, vk::kNumpad0 + 2, 0},
    {KeyTable::kSs3Keys, 's', 0, vk::kNumpad0 + 3, 0},
    {KeyTable::kSs3Keys, 't', 0, vk::kNumpad0 + 4, 0},
    {KeyTable::kSs3Keys, 'u', 0, vk::kNumpad0 + 5, 0},
    {KeyTable::kSs3Keys, 'v', 0, vk::kNumpad0 + 6, 0},
    {KeyTable::kSs3Keys, 'w', 0, vk::kNumpad0 + 7, 0},
    {KeyTable::kSs3Keys, 'x', 0, vk::kNumpad0 + 8, 0},
    {KeyTable::kSs3Keys, 'y', 0, vk::kNumpad0 + 9, 0},
    {KeyTable::kSs3Keys, 'j', 0, vk::kMultiply, 0},
    {KeyTable::kSs3Keys, 'k', 0, vk::kAdd, 0},
    {KeyTable::kSs3Keys, 'm', 0, vk::kSubtract, 0},
    {KeyTable::kSs3Keys, 'n', 0, vk::kDecimal, 0},
    {KeyTable::kSs3Keys, 'o', 0, vk::kDivide, 0},
    {KeyTable::kSs3Keys, 'M', 0, vk::kReturn, 0},
    // Linux console
    {KeyTable::kLinuxKeys, 'A', 0, vk::kF1 + 0, 0},
    {KeyTable::kLinuxKeys, 'B', 0, vk::kF1 + 1, 0},
    {KeyTable::kLinuxKeys, 'C', 0, vk::kF1 + 2, 0},
    {KeyTable::kLinuxKeys, 'D', 0, vk::kF1 + 3, 0},
    {KeyTable::kLinuxKeys, 'E', 0, vk::kF1 + 4, 0},
    // VT220 numbered keys; 1 and 4 (Linux) and 7 and 8 (rxvt) are Home and End
    {KeyTable::kCsiKeys, '~', 1, vk::kHome, 0},
    {KeyTable::kCsiKeys, '~', 2, vk::kInsert, 0},
    {KeyTable::kCsiKeys, '~', 3, vk::kDelete, 0},
    {KeyTable::kCsiKeys, '~', 4, vk::kEnd, 0},
    {KeyTable::kCsiKeys, '~', 5, vk::kPrior, 0},
    {KeyTable::kCsiKeys, '~', 6, vk::kNext, 0},
    {KeyTable::kCsiKeys, '~', 7, vk::kHome, 0},
    {KeyTable::kCsiKeys, '~', 8, vk::kEnd, 0},
    {KeyTable::kCsiKeys, '~', 11, vk::kF1 + 0, 0},
    {KeyTable::kCsiKeys, '~', 12, vk::kF1 + 1, 0},
    {KeyTable::kCsiKeys, '~', 13, vk::kF1 + 2, 0},
    {KeyTable::kCsiKeys, '~', 14, vk::kF1 + 3, 0},
    {KeyTable::kCsiKeys, '~', 15, vk::kF1 + 4, 0},
    {KeyTable::kCsiKeys, '~', 17, vk::kF1 + 5, 0},
    {KeyTable::kCsiKeys, '~', 18, vk::kF1 + 6, 0},
    {KeyTable::kCsiKeys, '~', 19, vk::kF1 + 7, 0},
    {KeyTable::kCsiKeys, '~', 20, vk::kF1 + 8, 0},
    {KeyTable::kCsiKeys, '~', 21, vk::kF1 + 9, 0},
    {KeyTable::kCsiKeys, '~', 23, vk::kF1 + 10, 0},
    {KeyTable::kCsiKeys, '~', 24, vk::kF1 + 11, 0},
    // hterm: Alt with F11 and F12
    {KeyTable::kCsiKeys, '~', 42, vk::kF1 + 10, kLeftAlt},
    {KeyTable::kCsiKeys, '~', 43, vk::kF1 + 11, kLeftAlt},
    // rxvt: Shift with F3 to F10 (with F1 and F2 it sends F11 and F12)
    {KeyTable::kCsiKeys, '~', 25, vk::kF1 + 2, kShift},
    {KeyTable::kCsiKeys, '~', 26, vk::kF1 + 3, kShift},
    {KeyTable::kCsiKeys, '~', 28, vk::kF1 + 4, kShift},
    {KeyTable::kCsiKeys, '~', 29, vk::kF1 + 5, kShift},
    {KeyTable::kCsiKeys, '~', 31, vk::kF1 + 6, kShift},
    {KeyTable::kCsiKeys, '~', 32, vk::kF1 + 7, kShift},
    {KeyTable::kCsiKeys, '~', 33, vk::kF1 + 8, kShift},
    {KeyTable::kCsiKeys, '~', 34, vk::kF1 + 9, kShift},
    // kitty's numbers for the keypad, which it sends with Ctrl by default. Its keypad
    // navigation keys are the digits without NumLock, so those digits with Shift.
    {KeyTable::kCsiKeys, 'u', 57399, vk::kNumpad0 + 0, 0},
    {KeyTable::kCsiKeys, 'u', 57400, vk::kNumpad0 + 1, 0},
    {KeyTable::kCsiKeys, 'u', 57401, vk::kNumpad0 + 2, 0},
    {KeyTable::kCsiKeys, 'u', 57402, vk::kNumpad0 + 3, 0},
    {KeyTable::kCsiKeys, 'u', 57403, vk::kNumpad0 + 4, 0},
    {KeyTable::kCsiKeys, 'u', 57404, vk::kNumpad0 + 5, 0},
    {KeyTable::kCsiKeys, 'u', 57405, vk::kNumpad0 + 6, 0},
    {KeyTable::kCsiKeys, 'u', 57406, vk::kNumpad0 + 7, 0},
    {KeyTable::kCsiKeys, 'u', 57407, vk::kNumpad0 + 8, 0},
    {KeyTable::kCsiKeys, 'u', 57408, vk::kNumpad0 + 9, 0},
    {KeyTable::kCsiKeys, 'u', 57409, vk::kDecimal, 0},
    {KeyTable::kCsiKeys, 'u', 57410, vk::kDivide, 0},
    {KeyTable::kCsiKeys, 'u', 57411, vk::kMultiply, 0},
    {KeyTable::kCsiKeys, 'u', 57412, vk::kSubtract, 0},
    {KeyTable::kCsiKeys, 'u', 57413, vk::kAdd, 0},
    {KeyTable::kCsiKeys, 'u', 57414, vk::kReturn, 0},
    {KeyTable::kCsiKeys, 'u', 57417, vk::kNumpad0 + 4, kShift},  // left
    {KeyTable::kCsiKeys, 'u', 57418, vk::kNumpad0 + 6, kShift},  // right
    {KeyTable::kCsiKeys, 'u', 57419, vk::kNumpad0 + 8, kShift},  // up
    {KeyTable::kCsiKeys, 'u', 57420, vk::kNumpad0 + 2, kShift},  // down
    {KeyTable::kCsiKeys, 'u', 57421, vk::kNumpad0 + 9, kShift},  // page up
    {KeyTable::kCsiKeys, 'u', 57422, vk::kNumpad0 + 3, kShift},  // page down
    {KeyTable::kCsiKeys, 'u', 57423, vk::kNumpad0 + 7, kShift},  // home
    {KeyTable::kCsiKeys, 'u', 57424, vk::kNumpad0 + 1, kShift},  // end
    {KeyTable::kCsiKeys, 'u', 57425, vk::kNumpad0 + 0, kShift},  // insert
    {KeyTable::kCsiKeys, 'u', 57426, vk::kDecimal, kShift},      // delete
    {KeyTable::kCsiKeys, '~', 57427, vk::kNumpad0 + 5, kShift},  // the centre key
    // The X keysyms of the keypad, which foot sends in modifyOtherKeys' form. The keypad
    // keys without NumLock are the digits with Shift; a keypad whose decimal key types a
    // comma names it the separator.
    {KeyTable::kKeysyms, 'u', 0xFF8D, vk::kReturn, 0},            // KP_Enter
    {KeyTable::kKeysyms, 'u', 0xFF95, vk::kNumpad0 + 7, kShift},  // KP_Home
    {KeyTable::kKeysyms, 'u', 0xFF96, vk::kNumpad0 + 4, kShift},  // KP_Left
    {KeyTable::kKeysyms, 'u', 0xFF97, vk::kNumpad0 + 8, kShift},  // KP_Up
    {KeyTable::kKeysyms, 'u', 0xFF98, vk::kNumpad0 + 6, kShift},  // KP_Right
    {KeyTable::kKeysyms, 'u', 0xFF99, vk::kNumpad0 + 2, kShift},  // KP_Down
    {KeyTable::kKeysyms, 'u', 0xFF9A, vk::kNumpad0 + 9, kShift},  // KP_Prior
    {KeyTable::kKeysyms, 'u', 0xFF9B, vk::kNumpad0 + 3, kShift},  // KP_Next
    {KeyTable::kKeysyms, 'u', 0xFF9C, vk::kNumpad0 + 1, kShift},  // KP_End
    {KeyTable::kKeysyms, 'u', 0xFF9D, vk::kNumpad0 + 5, kShift},  // KP_Begin
    {KeyTable::kKeysyms, 'u', 0xFF9E, vk::kNumpad0 + 0, kShift},  // KP_Insert
    {KeyTable::kKeysyms, 'u', 0xFF9F, vk::kDecimal, kShift},      // KP_Delete
    {KeyTable::kKeysyms, 'u', 0xFFAA, vk::kMultiply, 0},          // KP_Multiply
    {KeyTable::kKeysyms, 'u', 0xFFAB, vk::kAdd, 0},               // KP_Add
    {KeyTable::kKeysyms, 'u', 0xFFAC, vk::kDecimal, 0},           // KP_Separator
    {KeyTable::kKeysyms, 'u', 0xFFAD, vk::kSubtract, 0},          // KP_Subtract
    {KeyTable::kKeysyms, 'u', 0xFFAE, vk::kDecimal, 0},           // KP_Decimal
    {KeyTable::kKeysyms, 'u', 0xFFAF, vk::kDivide, 0},            // KP_Divide
    {KeyTable::kKeysyms, 'u', 0xFFB0, vk::kNumpad0 + 0, 0},       // KP_0
    {KeyTable::kKeysyms, 'u', 0xFFB1, vk::kNumpad0 + 1, 0},       // KP_1
    {KeyTable::kKeysyms, 'u', 0xFFB2, vk::kNumpad0 + 2, 0},       // KP_2
    {KeyTable::kKeysyms, 'u', 0xFFB3, vk::kNumpad0 + 3, 0},       // KP_3
    {KeyTable::kKeysyms, 'u', 0xFFB4, vk::kNumpad0 + 4, 0},       // KP_4
    {KeyTable::kKeysyms, 'u', 0xFFB5, vk::kNumpad0 + 5, 0},       // KP_5
    {KeyTable::kKeysyms, 'u', 0xFFB6, vk::kNumpad0 + 6, 0},       // KP_6
    {KeyTable::kKeysyms, 'u', 0xFFB7, vk::kNumpad0 + 7, 0},       // KP_7
    {KeyTable::kKeysyms, 'u', 0xFFB8, vk::kNumpad0 + 8, 0},       // KP_8
    {KeyTable::kKeysyms, 'u', 0xFFB9, vk::kNumpad0 + 9, 0},       // KP_9
};

// kitty numbers the keys that type no character in the private use area; those that the
// table lacks (F13 and up, media keys, Caps Lock, modifier keys alone) are no key of ours.
constexpr std::uint32_t kFunctionalFirst = 0xE000;
constexpr std::uint32_t kFunctionalLast = 0xF8FF;

const KeyRow* findKey(KeyTable table, char finalByte, std::uint32_t number) {
  for (const KeyRow& row : kKeyRows) {
    if (row.table == table && row.finalByte == finalByte && row.number == number) {
      return &row;
    }
  }
  return nullptr;
}

// xterm's modifier parameter is 1 plus these bits.
// Super, Hyper and Meta have no part in a console key record (Windows reports no Windows
// key either), and Caps Lock and NumLock are not held keys: their bits are left out.
struct ModifierBit {
  std::uint32_t bit;
  std::uint32_t state;
};
constexpr ModifierBit kModifierBits[] = {{1, kShift}, {2, kLeftAlt}, {4, kLeftCtrl}};

std::uint32_t modifierState(std::uint32_t modifier) {
  std::uint32_t state = 0;
  for (const ModifierBit& bit : kModifierBits) {
    if (modifier > 0 && ((modifier - 1) & bit.bit) != 0) {
      state |= bit.state;
    }
  }
  return state;
}

// The strings that a terminal ends with ST or BEL: OSC, DCS, APC, PM and SOS.
constexpr unsigned char kStringIntroducers[] = {']', 'P', '_', '^', 'X'};
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kStringTerminator = '\\';  // after ESC

// A normal mouse report is CSI M and three values: the button and the two coordinates, each
// a byte, or in xterm's UTF-8 mouse mode (1005) a character of one or two bytes.
constexpr int kMouseReportValues = 3;

// xterm's bracketed paste: CSI 200 ~, the text, CSI 201 ~.
constexpr std::uint32_t kPasteStart = 200;
constexpr std::string_view kPasteEnd = "\x1b[201~";
static_assert(kPasteEnd.size() == TerminalDecoder::kLongestRead);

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

constexpr bool isParameterByte(unsigned char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
constexpr bool isIntermediateByte(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool isFinalByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

constexpr bool isTextCodePoint(std::uint32_t codePoint) {
  return codePoint != 0 && isCodePoint(codePoint) &&
         (codePoint < kFunctionalFirst || codePoint > kFunctionalLast);
}

// A key named by its code point: the key that types that character, with the modifiers.
// With Shift it types kitty's shifted key when that is reported (the layout's, which the
// key table's US keyboard may not share), else what the table says. Ctrl takes the
// character away, and so does Alt from a key of the table, as after ESC; the table then
// decides.
std::optional<KeyEvent> textKey(std::uint32_t codePoint, std::uint32_t shiftedCodePoint,
                                std::uint32_t state) {
  if (!isTextCodePoint(codePoint)) {
    return std::nullopt;
  }
  KeyEvent event = codePoint < 0x80 ? asciiKey(static_cast<unsigned char>(codePoint))
                                    : KeyEvent{true, 0, consoleCharacter(codePoint), 0};
  if ((state & kShift) != 0 && (event.controlKeyState & kShift) == 0) {
    const bool typed =
        isTextCodePoint(shiftedCodePoint) && shiftedCodePoint >= 0x20 && shiftedCodePoint != kDel;
    event.character = typed ? consoleCharacter(shiftedCodePoint) : shiftedCharacter(event);
  }
  if ((state & kCtrl) != 0) {
    event.character = 0;
  }
  if ((state & kAlt) != 0) {
    event = withAlt(event);
  }
  event.controlKeyState |= state;
  return event;
}

using Introducer = ControlSequence::Introducer;

// The introducers that begin with CSI, by the byte straight after it.
struct LongerIntroducer {
  unsigned char byte;
  Introducer introducer;
  // Without a parameter next, the bytes so far were a whole report and the next byte begins
  // a key press.
  bool needsParameter;
};
constexpr LongerIntroducer kLongerIntroducers[] = {
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    {.byte = '[', .introducer = Introducer::kCsiBracket, .needsParameter = false},
    // terminology's SS3 keys with modifiers; ESC [ O alone is a focus-out report.
    {.byte = 'O', .introducer = Introducer::kCsiO, .needsParameter = true},
};

bool needsParameter(Introducer introducer) {
  return std::any_of(std::begin(kLongerIntroducers), std::end(kLongerIntroducers),
                     [&](const LongerIntroducer& longer) {
                       return longer.introducer == introducer && longer.needsParameter;
                     });
}

// How many fields a form takes.
enum class Fields : std::uint8_t { kNone, kOne, kNoneOrOne, kOneOrMore, kTwoOrMore, kThreeOrMore };

constexpr bool fieldsFit(Fields fields, std::size_t count) {
  switch (fields) {
    case Fields::kNone:
      return count == 0;
    case Fields::kOne:
      return count == 1;
    case Fields::kNoneOrOne:
      return count <= 1;
    case Fields::kOneOrMore:
      return count >= 1;
    case Fields::kTwoOrMore:
      return count >= 2;
    case Fields::kThreeOrMore:
      return count >= 3;
  }
  return false;
}

// What the first field must hold.
enum class Lead : std::uint8_t {
  kAny,
  kEmptyOrOne,       // a key that takes modifiers but has no number of its own
  kModifyOtherKeys,  // 27: xterm's "a key with modifiers and a code point follows"
};
constexpr std::uint32_t kModifyOtherKeysLead = 27;

constexpr bool leadFits(Lead lead, std::uint32_t first) {
  switch (lead) {
    case Lead::kAny:
      return true;
    case Lead::kEmptyOrOne:
      return first <= 1;
    case Lead::kModifyOtherKeys:
      return first == kModifyOtherKeysLead;
  }
  return false;
}

// A field by its place, or none.
enum class Field : std::uint8_t { kFirst, kSecond, kThird, kNone };

// One way of reading a sequence's fields: how many it has and what the first one holds,
// which field is the key's number (0 without one) and which its modifiers, where the key
// is looked up, and the modifiers that the form itself implies.
struct Form {
  Fields fields;
  Lead lead = Lead::kAny;
  Field number = Field::kNone;
  Field modifiers = Field::kNone;
  KeyTable table = KeyTable::kCsiKeys;
  std::optional<char> lookedUpAs = std::nullopt;  // its final in the table, if not its own
  bool codePoint = false;                         // a number that no row has is a code point
  std::uint32_t state = 0;
};

// VT220's numbered keys: number ; modifiers. xterm's modifyOtherKeys: 27 ; modifiers ; code
// point, where foot puts the X keysym of a keypad key.
constexpr Form kNumberedForms[] = {
    {.fields = Fields::kThreeOrMore,
     .lead = Lead::kModifyOtherKeys,
     .number = Field::kThird,
     .modifiers = Field::kSecond,
     .table = KeyTable::kKeysyms,
     .lookedUpAs = 'u'},
    {.fields = Fields::kThreeOrMore,
     .lead = Lead::kModifyOtherKeys,
     .number = Field::kThird,
     .modifiers = Field::kSecond,
     .lookedUpAs = 'u',
     .codePoint = true},
    {.fields = Fields::kOneOrMore, .number = Field::kFirst, .modifiers = Field::kSecond},
};
// rxvt puts its modifiers in the final: $ Shift, ^ Ctrl, @ both, on the numbered keys.
constexpr Form kRxvtShiftForms[] = {
    {.fields = Fields::kOne, .number = Field::kFirst, .lookedUpAs = '~', .state = kShift},
};
constexpr Form kRxvtCtrlForms[] = {
    {.fields = Fields::kOneOrMore,
     .number = Field::kFirst,
     .modifiers = Field::kSecond,
     .lookedUpAs = '~',
     .state = kLeftCtrl},
};
constexpr Form kRxvtCtrlShiftForms[] = {
    {.fields = Fields::kOneOrMore,
     .number = Field::kFirst,
     .modifiers = Field::kSecond,
     .lookedUpAs = '~',
     .state = kLeftCtrl | kShift},
};
// kitty and fixterms: code point (or kitty's number of a key) ; modifiers.
constexpr Form kCodePointForms[] = {
    {.fields = Fields::kOneOrMore,
     .number = Field::kFirst,
     .modifiers = Field::kSecond,
     .codePoint = true},
};
// A key by its final alone, or with a number (st's editing functions).
constexpr Form kFinalForms[] = {
    {.fields = Fields::kNoneOrOne, .number = Field::kFirst},
};
// xterm's cursor keys and PC-style function keys take modifiers in every form: its SS3 keys
// after CSI 1 ; modifiers, or the modifiers alone (its obsolete form). With another first
// number (a cursor position report) it is no key.
constexpr Form kXtermForms[] = {
    {.fields = Fields::kNoneOrOne, .number = Field::kFirst},
    {.fields = Fields::kTwoOrMore,
     .lead = Lead::kEmptyOrOne,
     .modifiers = Field::kSecond,
     .table = KeyTable::kSs3Keys},
    {.fields = Fields::kOne, .modifiers = Field::kFirst, .table = KeyTable::kSs3Keys},
};
// SS3 alone, with the modifiers as its only number (konsole), or after 1 (xterm).
constexpr Form kSs3Forms[] = {
    {.fields = Fields::kNone, .table = KeyTable::kSs3Keys},
    {.fields = Fields::kOne, .modifiers = Field::kFirst, .table = KeyTable::kSs3Keys},
    {.fields = Fields::kTwoOrMore,
     .lead = Lead::kEmptyOrOne,
     .modifiers = Field::kSecond,
     .table = KeyTable::kSs3Keys},
};
// Back-tab, which is Shift+Tab by itself, and with xterm's modifiers after 1 (wezterm). With
// another number it is a cursor movement, no key.
constexpr Form kBackTabForms[] = {
    {.fields = Fields::kNoneOrOne, .number = Field::kFirst},
    {.fields = Fields::kTwoOrMore, .lead = Lead::kEmptyOrOne, .modifiers = Field::kSecond},
};
constexpr Form kLinuxForms[] = {
    {.fields = Fields::kNone, .table = KeyTable::kLinuxKeys},
};

// What a sequence begins that goes on past its final.
enum class Begins : std::uint8_t {
  kNothing,
  // A normal mouse report, of three values more. Its key is the fallback, if nothing
  // follows in the escape wait.
  kMouseReport,
  kPaste,
};

// What a final byte makes of a sequence: its forms, tried in order (the first that fits and
// finds a key gives it), and what else the final does.
struct FinalRule {
  Introducer introducer;
  std::string_view finals = {};  // empty for any final
  std::span<const Form> forms;
  // Sub-parameters outside the modifiers field: kitty's alternate keys and text.
  bool subParametersAnywhere = false;
  // A final straight after a lone number; anywhere else an intermediate.
  bool endsALoneNumber = false;
  // What the sequence begins with this one number, or with none when empty.
  Begins begins = Begins::kNothing;
  std::optional<std::uint32_t> beginsWith = std::nullopt;
};
constexpr FinalRule kFinalRules[] = {
    // CSI 200 ~ begins xterm's bracketed paste, which a program may have left on.
    {.introducer = Introducer::kCsi,
     .finals = "~",
     .forms = kNumberedForms,
     .begins = Begins::kPaste,
     .beginsWith = kPasteStart},
    // rxvt's $ is the intermediate of a report when more than a number comes before it.
    {.introducer = Introducer::kCsi,
     .finals = "$",
     .forms = kRxvtShiftForms,
     .endsALoneNumber = true},
    {.introducer = Introducer::kCsi, .finals = "^", .forms = kRxvtCtrlForms},
    {.introducer = Introducer::kCsi, .finals = "@", .forms = kRxvtCtrlShiftForms},
    {.introducer = Introducer::kCsi,
     .finals = "u",
     .forms = kCodePointForms,
     .subParametersAnywhere = true},
    // st's Ctrl+Delete, unless the three values of a mouse report follow.
    {.introducer = Introducer::kCsi,
     .finals = "M",
     .forms = kFinalForms,
     .begins = Begins::kMouseReport},
    {.introducer = Introducer::kCsi, .finals = "ABCDEFHPQRS", .forms = kXtermForms},
    {.introducer = Introducer::kCsi, .finals = "Z", .forms = kBackTabForms},
    {.introducer = Introducer::kCsi, .forms = kFinalForms},
    {.introducer = Introducer::kSs3, .forms = kSs3Forms},
    // terminology's: the same after CSI (never alone: that is the focus report).
    {.introducer = Introducer::kCsiO, .forms = kSs3Forms},
    {.introducer = Introducer::kCsiBracket, .forms = kLinuxForms},
};

const FinalRule& ruleFor(Introducer introducer, unsigned char finalByte) {
  for (const FinalRule& rule : kFinalRules) {
    if (rule.introducer == introducer &&
        (rule.finals.empty() ||
         rule.finals.find(static_cast<char>(finalByte)) != std::string_view::npos)) {
      return rule;
    }
  }
  return kFinalRules[0];  // every introducer has a rule for any final
}

// What a sequence begins: its rule's, when it holds the rule's one number, or with none
// nothing at all between its introducer and its final.
Begins beginning(const FinalRule& rule, const ControlSequence& sequence) {
  const bool holds = rule.beginsWith
                         ? sequence.fieldCount == 1 && sequence.subParameter == 0 &&
                               !sequence.unsupported && sequence.fields[0][0] == *rule.beginsWith
                         : sequence.length == 1;
  return holds ? rule.begins : Begins::kNothing;
}

constexpr bool isContinuation(unsigned char byte) {
  return (byte & 0xC0u) == 0x80u;
}

// A byte beyond ASCII that is a character by itself: in a single-byte terminal, or that
// cannot be part of UTF-8, or a UTF-8 lead byte that nothing continues. It is a key's
// character with the eighth bit set, as a terminal that sends Alt as that bit without
// encoding it gives it.
constexpr KeyEvent byteKey(unsigned char byte) {
  return {true, 0, consoleCharacter(byte), 0};
}

// A character beyond ASCII that is a key by itself, in its Latin-1 code.
constexpr KeyEvent characterKey(std::uint32_t codePoint) {
  return {true, 0, consoleCharacter(codePoint), 0};
}

constexpr std::size_t place(Field field) {
  return static_cast<std::size_t>(field);
}

// The modifier state in a field: xterm's modifier parameter, and after it kitty's event
// type. No state for a number past the modifier bits, or a key's release, which is no key
// press.
std::optional<std::uint32_t> modifiers(const ControlSequence& sequence, Field field) {
  if (field == Field::kNone) {
    return 0;
  }
  const std::uint32_t modifier = sequence.field(place(field), 1);
  if (modifier > kLargestModifier) {
    return std::nullopt;
  }
  if (place(field) < ControlSequence::kMaxFields &&
      sequence.fields[place(field)][1] > kRepeatEvent) {
    return std::nullopt;
  }
  return modifierState(modifier);
}

std::optional<KeyEvent> keyOf(const FinalRule& rule, const ControlSequence& sequence,
                              char finalByte) {
  if (sequence.unsupported || (sequence.keySubParameters && !rule.subParametersAnywhere)) {
    return std::nullopt;
  }
  for (const Form& form : rule.forms) {
    if (!fieldsFit(form.fields, sequence.fieldCount) ||
        !leadFits(form.lead, sequence.field(0, 0))) {
      continue;
    }
    const std::optional<std::uint32_t> pressed = modifiers(sequence, form.modifiers);
    if (!pressed) {
      return std::nullopt;
    }
    const std::uint32_t state = form.state | *pressed;
    const std::uint32_t number =
        form.number == Field::kNone ? 0 : sequence.field(place(form.number), 0);
    if (const KeyRow* row = findKey(form.table, form.lookedUpAs.value_or(finalByte), number)) {
      return KeyEvent{true, row->virtualKey, 0, row->state | state};
    }
    if (form.codePoint) {
      // kitty's shifted key follows the key's code point after a colon.
      const std::uint32_t shifted =
          form.number == Field::kNone ? 0 : sequence.fields[place(form.number)][1];
      return textKey(number, shifted, state);
    }
  }
  return std::nullopt;
}

}  // namespace

TerminalDecoder::Result TerminalDecoder::feed(unsigned char byte) {
  // A report or an unknown sequence is read to its end however long it is; a key is not.
  const bool readToItsEnd = state_ == State::kSequence || state_ == State::kMouse ||
                            state_ == State::kString || state_ == State::kStringEscape ||
                            state_ == State::kPaste;
  if (++length_ > kMaxLength) {
    if (!readToItsEnd) {
      return ignore();
    }
    sequence_.unsupported = true;
  }
  switch (state_) {
    case State::kGround:
      return ground(byte);
    case State::kEscape:
      return escape(byte);
    case State::kSequence:
      return sequence(byte);
    case State::kMouse:
      return mouse(byte);
    case State::kString:
      return string(byte);
    case State::kStringEscape:
      return stringEscape(byte);
    case State::kUtf8:
      return utf8(byte);
    case State::kMultiByte:
      return multiByte(byte);
    case State::kPaste:
      return paste(byte);
  }
  return ignore();
}

// The one choice between a shorter and a longer reading of the same bytes: when the wait
// runs out, what came is the key it makes by itself, if any.
TerminalDecoder::Result TerminalDecoder::expire() {
  if (state_ == State::kGround) {
    return {};
  }
  if (state_ == State::kPaste) {
    pasteEndWasText();
  }
  return deliver(fallback_);
}

TerminalDecoder::Result TerminalDecoder::ground(unsigned char byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    fallback_ = asciiKey(kEsc);
    return {};
  }
  if (byte < 0x80) {
    return key(asciiKey(byte));
  }
  if (encoding_ == Encoding::kUtf8 && beginUtf8(byte)) {
    state_ = State::kUtf8;
    fallback_ = byteKey(byte);
    return {};
  }
  if (encoding_ == Encoding::kMultiByte) {
    const CharacterStep step = readCharacter(byte);
    if (step.kind == CharacterStep::Kind::kMore) {
      state_ = State::kMultiByte;
      fallback_ = byteKey(byte);
      return {};
    }
    return key(step.kind == CharacterStep::Kind::kComplete ? characterKey(step.codePoint)
                                                           : byteKey(byte));
  }
  return key(byteKey(byte));
}

TerminalDecoder::Result TerminalDecoder::escape(unsigned char byte) {
  if (byte == kEsc) {
    alt_ = true;  // ESC ESC: Alt with whatever the second ESC starts
    fallback_ = asciiKey(kEsc);
    return {};
  }
  if (byte == '[' || byte == 'O') {
    // The parameters are still as a new key press starts them.
    state_ = State::kSequence;
    sequence_.introducer = byte == '[' ? Introducer::kCsi : Introducer::kSs3;
    fallback_ = withAlt(printable(static_cast<char>(byte)));
    return {};
  }
  if (std::find(std::begin(kStringIntroducers), std::end(kStringIntroducers), byte) !=
      std::end(kStringIntroducers)) {
    state_ = State::kString;
    fallback_ = withAlt(printable(static_cast<char>(byte)));
    return {};
  }
  alt_ = true;
  for (const OwnByteKey& own : kOwnBytesAfterEscape) {
    if (own.byte == byte) {
      return key({true, own.virtualKey, own.character, 0});
    }
  }
  return ground(byte);
}

TerminalDecoder::Result TerminalDecoder::sequence(unsigned char byte) {
  // An ESC cuts the sequence short, as in xterm's parser: what came is dropped, and the ESC
  // begins the next key press, so that none of that one is left behind.
  if (byte == kEsc) {
    return restartAt(byte);
  }
  ControlSequence& sequence = sequence_;
  const bool first = sequence.length++ == 0;
  fallback_.reset();
  if (first && sequence.introducer == Introducer::kCsi) {
    for (const LongerIntroducer& longer : kLongerIntroducers) {
      if (longer.byte == byte) {
        sequence.introducer = longer.introducer;
        sequence.length = 0;
        return {};
      }
    }
  }
  if (first && needsParameter(sequence.introducer) && !isParameterByte(byte)) {
    return restartAt(byte);
  }
  if (byte >= '0' && byte <= '9') {
    sequence.fieldCount = std::max<std::size_t>(sequence.fieldCount, 1);
    if (sequence.fieldCount <= ControlSequence::kMaxFields &&
        sequence.subParameter < ControlSequence::kMaxSubParameters) {
      std::uint32_t& parameter = sequence.fields[sequence.fieldCount - 1][sequence.subParameter];
      parameter = std::min(parameter * 10 + (byte - '0'), kLargestParameter);
    }
    return {};
  }
  if (byte == ';') {
    sequence.fieldCount = std::max<std::size_t>(sequence.fieldCount, 1) + 1;
    sequence.subParameter = 0;
    return {};
  }
  if (byte == ':') {
    sequence.fieldCount = std::max<std::size_t>(sequence.fieldCount, 1);
    ++sequence.subParameter;
    sequence.keySubParameters = sequence.keySubParameters || sequence.fieldCount != 2;
    return {};
  }
  if (isIntermediateByte(byte) && ruleFor(sequence.introducer, byte).endsALoneNumber &&
      sequence.fieldCount == 1 && sequence.subParameter == 0 && !sequence.unsupported) {
    return finish(static_cast<char>(byte));
  }
  if (isFinalByte(byte)) {
    return finish(static_cast<char>(byte));
  }
  if (isParameterByte(byte) || isIntermediateByte(byte)) {
    sequence.unsupported = true;  // private markers and intermediates: no key of ours
    return {};
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::finish(char finalByte) {
  const FinalRule& rule = ruleFor(sequence_.introducer, static_cast<unsigned char>(finalByte));
  const std::optional<KeyEvent> event = keyOf(rule, sequence_, finalByte);
  switch (beginning(rule, sequence_)) {
    case Begins::kNothing:
      return deliver(event);
    case Begins::kMouseReport:
      state_ = State::kMouse;
      fallback_ = event;
      return {};
    case Begins::kPaste:
      state_ = State::kPaste;
      return {};
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::mouse(unsigned char byte) {
  fallback_.reset();
  if (mouseLead_) {
    mouseLead_ = false;
    if (isContinuation(byte)) {
      return mouseValues_ == kMouseReportValues ? ignore() : Result{};
    }
    if (mouseValues_ == kMouseReportValues) {
      return restartAt(byte);  // the report ended at its last byte
    }
  }
  ++mouseValues_;
  if (byte >= kUtf8Leads[0].first && byte <= kUtf8Leads[0].last) {
    mouseLead_ = true;
    return {};
  }
  return mouseValues_ == kMouseReportValues ? ignore() : Result{};
}

TerminalDecoder::Result TerminalDecoder::string(unsigned char byte) {
  fallback_.reset();
  if (byte == kBel) {
    return ignore();
  }
  if (byte == kEsc) {
    state_ = State::kStringEscape;
  }
  return {};
}

TerminalDecoder::Result TerminalDecoder::stringEscape(unsigned char byte) {
  if (byte == kStringTerminator) {
    return ignore();
  }
  // An ESC that is not ST ends the string, and starts what follows.
  restartAt(kEsc);
  return feed(byte);
}

TerminalDecoder::Result TerminalDecoder::utf8(unsigned char byte) {
  switch (continueUtf8(byte)) {
    case Utf8Step::kMore:
      return {};
    case Utf8Step::kComplete:
      return key({true, 0, consoleCharacter(codePoint_), 0});
    case Utf8Step::kBroken: {
      // The lead byte was a character by itself, and this byte begins the next key press.
      Result result = deliver(fallback_);
      result.again = true;
      return result;
    }
    case Utf8Step::kInvalid:
      break;
  }
  return ignore();
}

// As in UTF-8: a byte that cannot go on the character leaves its lead a key by itself, and
// begins the next key press.
TerminalDecoder::Result TerminalDecoder::multiByte(unsigned char byte) {
  const CharacterStep step = readCharacter(byte);
  switch (step.kind) {
    case CharacterStep::Kind::kMore:
      return {};
    case CharacterStep::Kind::kComplete:
      return key(characterKey(step.codePoint));
    case CharacterStep::Kind::kInvalid:
      break;
  }
  Result result = deliver(fallback_);
  result.again = true;
  return result;
}

TerminalDecoder::CharacterStep TerminalDecoder::readCharacter(unsigned char byte) {
  if (characterLength_ == characterBytes_.size()) {
    return {};
  }
  characterBytes_[characterLength_++] = byte;
  return reader_(std::span<const unsigned char>(characterBytes_.data(), characterLength_));
}

bool TerminalDecoder::beginUtf8(unsigned char byte) {
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (byte >= lead.first && byte <= lead.last) {
      continuations_ = lead.continuations;
      codePoint_ = byte & lead.payload;
      smallest_ = lead.smallest;
      return true;
    }
  }
  return false;
}

TerminalDecoder::Utf8Step TerminalDecoder::continueUtf8(unsigned char byte) {
  if (!isContinuation(byte)) {
    return Utf8Step::kBroken;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
  if (--continuations_ > 0) {
    return Utf8Step::kMore;
  }
  return codePoint_ < smallest_ || !isCodePoint(codePoint_) ? Utf8Step::kInvalid
                                                            : Utf8Step::kComplete;
}

TerminalDecoder::Result TerminalDecoder::paste(unsigned char byte) {
  if (byte == static_cast<unsigned char>(kPasteEnd[pasteEndMatched_])) {
    if (++pasteEndMatched_ == kPasteEnd.size()) {
      return deliver(fallback_);
    }
    return {};
  }
  pasteEndWasText();
  if (byte == static_cast<unsigned char>(kPasteEnd[0])) {
    pasteEndMatched_ = 1;
  } else {
    pasteText(byte);
  }
  return {};
}

// The bytes that looked like the start of the paste's end were text.
void TerminalDecoder::pasteEndWasText() {
  for (std::size_t i = 0; i < pasteEndMatched_; ++i) {
    pasteText(static_cast<unsigned char>(kPasteEnd[i]));
  }
  pasteEndMatched_ = 0;
}

// The paste's key is its first character's: fallback_ keeps it, the lead byte's own while a
// UTF-8 character is still coming.
void TerminalDecoder::pasteText(unsigned char byte) {
  switch (pasteText_) {
    case PasteText::kNone:
      if (byte < 0x80) {
        fallback_ = asciiKey(byte);
      } else {
        fallback_ = byteKey(byte);
        if (encoding_ == Encoding::kUtf8 && beginUtf8(byte)) {
          pasteText_ = PasteText::kFirstCharacter;
          return;
        }
        if (encoding_ == Encoding::kMultiByte && pasteCharacter(byte)) {
          pasteText_ = PasteText::kFirstCharacter;
          return;
        }
      }
      pasteText_ = PasteText::kRest;
      return;
    case PasteText::kFirstCharacter: {
      if (encoding_ == Encoding::kMultiByte) {
        if (!pasteCharacter(byte)) {
          pasteText_ = PasteText::kRest;
        }
        return;
      }
      const Utf8Step step = continueUtf8(byte);
      if (step == Utf8Step::kComplete) {
        fallback_ = KeyEvent{true, 0, consoleCharacter(codePoint_), 0};
      }
      if (step != Utf8Step::kMore) {
        pasteText_ = PasteText::kRest;
      }
      return;
    }
    case PasteText::kRest:
      return;
  }
}

// A byte of the paste's first character in a multi-byte encoding: true while more must come.
bool TerminalDecoder::pasteCharacter(unsigned char byte) {
  const CharacterStep step = readCharacter(byte);
  if (step.kind == CharacterStep::Kind::kComplete) {
    fallback_ = characterKey(step.codePoint);
  }
  return step.kind == CharacterStep::Kind::kMore;
}

TerminalDecoder::Result TerminalDecoder::restartAt(unsigned char byte) {
  *this = TerminalDecoder(encoding_, reader_);
  return feed(byte);
}

TerminalDecoder::Result TerminalDecoder::deliver(std::optional<KeyEvent> event) {
  return event ? key(*event) : ignore();
}

TerminalDecoder::Result TerminalDecoder::key(KeyEvent event) {
  if (alt_) {
    event = withAlt(event);
  }
  *this = TerminalDecoder(encoding_, reader_);
  return {Status::kKey, event};
}

TerminalDecoder::Result TerminalDecoder::ignore() {
  *this = TerminalDecoder(encoding_, reader_);
  return {Status::kIgnored, {}};
}

}  // namespace report::keys
