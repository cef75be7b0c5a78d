#include "report/keys/terminal_decoder.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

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

// A key typed after ESC: Alt with it, which gives no character.
KeyEvent withAlt(KeyEvent event) {
  event.controlKeyState |= kLeftAlt;
  event.character = 0;
  return event;
}

// The tables that the keys are looked up in: each introducer's letter finals and numbers,
// and X keysyms.
enum class Table : std::uint8_t { kCsi, kSs3, kLinux, kKeysym };

// The key sequences, one row a key: table, final (or what it is looked up as), number.
struct Sequence {
  Table table;
  char finalByte;
  std::uint32_t number;
  std::uint16_t virtualKey;
  std::uint32_t state;  // modifiers implied by the sequence itself
};
constexpr Sequence kSequences[] = {
    {Table::kCsi, 'A', 0, vk::kUp, 0},
    {Table::kCsi, 'B', 0, vk::kDown, 0},
    {Table::kCsi, 'C', 0, vk::kRight, 0},
    {Table::kCsi, 'D', 0, vk::kLeft, 0},
    {Table::kCsi, 'H', 0, vk::kHome, 0},
    {Table::kCsi, 'F', 0, vk::kEnd, 0},
    {Table::kCsi, 'Q', 0, vk::kF1 + 1, 0},
    {Table::kCsi, 'R', 0, vk::kF1 + 2, 0},
    {Table::kCsi, 'S', 0, vk::kF1 + 3, 0},
    {Table::kCsi, 'Z', 0, vk::kTab, kShift},
    // The keypad's centre key without NumLock, or with Shift under NumLock, is keypad 5
    // with Shift, as every keypad key without NumLock is that key with Shift.
    {Table::kCsi, 'E', 0, vk::kNumpad0 + 5, kShift},
    {Table::kSs3, 'E', 0, vk::kNumpad0 + 5, kShift},
    {Table::kSs3, 'A', 0, vk::kUp, 0},
    {Table::kSs3, 'B', 0, vk::kDown, 0},
    {Table::kSs3, 'C', 0, vk::kRight, 0},
    {Table::kSs3, 'D', 0, vk::kLeft, 0},
    {Table::kSs3, 'H', 0, vk::kHome, 0},
    {Table::kSs3, 'F', 0, vk::kEnd, 0},
    {Table::kSs3, 'P', 0, vk::kF1 + 0, 0},
    {Table::kSs3, 'Q', 0, vk::kF1 + 1, 0},
    {Table::kSs3, 'R', 0, vk::kF1 + 2, 0},
    {Table::kSs3, 'S', 0, vk::kF1 + 3, 0},
    // rxvt: Shift and Ctrl with the arrows
    {Table::kCsi, 'a', 0, vk::kUp, kShift},
    {Table::kCsi, 'b', 0, vk::kDown, kShift},
    {Table::kCsi, 'c', 0, vk::kRight, kShift},
    {Table::kCsi, 'd', 0, vk::kLeft, kShift},
    {Table::kSs3, 'a', 0, vk::kUp, kLeftCtrl},
    {Table::kSs3, 'b', 0, vk::kDown, kLeftCtrl},
    {Table::kSs3, 'c', 0, vk::kRight, kLeftCtrl},
    {Table::kSs3, 'd', 0, vk::kLeft, kLeftCtrl},
    // st: editing functions (delete character, insert line, erase in line...) for Delete,
    // Insert, Home and End alone and with Shift or Ctrl; keypad 0, 1, 7 and . with Shift
    // send the same. xterm sends CSI P for F1 only with 1 ; modifiers before it.
    {Table::kCsi, 'P', 0, vk::kDelete, 0},
    {Table::kCsi, 'K', 2, vk::kDelete, kShift},
    {Table::kCsi, 'M', 0, vk::kDelete, kLeftCtrl},
    {Table::kCsi, 'h', 4, vk::kInsert, 0},
    {Table::kCsi, 'l', 4, vk::kInsert, kShift},
    {Table::kCsi, 'L', 0, vk::kInsert, kLeftCtrl},
    {Table::kCsi, 'J', 2, vk::kHome, kShift},
    {Table::kCsi, 'K', 0, vk::kEnd, kShift},
    {Table::kCsi, 'J', 0, vk::kEnd, kLeftCtrl},
    // VT100 application keypad, which a program before this one may have left on
    {Table::kSs3, 'p', 0, vk::kNumpad0 + 0, 0},
    {Table::kSs3, 'q', 0, vk::kNumpad0 + 1, 0},
    {Table::kSs3, 'r', 0, vk::kNumpad0 + 2, 0},
    {Table::kSs3, 's', 0, vk::kNumpad0 + 3, 0},
    {Table::kSs3, 't', 0, vk::kNumpad0 + 4, 0},
    {Table::kSs3, 'u', 0, vk::kNumpad0 + 5, 0},
    {Table::kSs3, 'v', 0, vk::kNumpad0 + 6, 0},
    {Table::kSs3, 'w', 0, vk::kNumpad0 + 7, 0},
    {Table::kSs3, 'x', 0, vk::kNumpad0 + 8, 0},
    {Table::kSs3, 'y', 0, vk::kNumpad0 + 9, 0},
    {Table::kSs3, 'j', 0, vk::kMultiply, 0},
    {Table::kSs3, 'k', 0, vk::kAdd, 0},
    {Table::kSs3, 'm', 0, vk::kSubtract, 0},
    {Table::kSs3, 'n', 0, vk::kDecimal, 0},
    {Table::kSs3, 'o', 0, vk::kDivide, 0},
    {Table::kSs3, 'M', 0, vk::kReturn, 0},
    // Linux console
    {Table::kLinux, 'A', 0, vk::kF1 + 0, 0},
    {Table::kLinux, 'B', 0, vk::kF1 + 1, 0},
    {Table::kLinux, 'C', 0, vk::kF1 + 2, 0},
    {Table::kLinux, 'D', 0, vk::kF1 + 3, 0},
    {Table::kLinux, 'E', 0, vk::kF1 + 4, 0},
    // VT220 numbered keys; 1 and 4 (Linux) and 7 and 8 (rxvt) are Home and End
    {Table::kCsi, '~', 1, vk::kHome, 0},
    {Table::kCsi, '~', 2, vk::kInsert, 0},
    {Table::kCsi, '~', 3, vk::kDelete, 0},
    {Table::kCsi, '~', 4, vk::kEnd, 0},
    {Table::kCsi, '~', 5, vk::kPrior, 0},
    {Table::kCsi, '~', 6, vk::kNext, 0},
    {Table::kCsi, '~', 7, vk::kHome, 0},
    {Table::kCsi, '~', 8, vk::kEnd, 0},
    {Table::kCsi, '~', 11, vk::kF1 + 0, 0},
    {Table::kCsi, '~', 12, vk::kF1 + 1, 0},
    {Table::kCsi, '~', 13, vk::kF1 + 2, 0},
    {Table::kCsi, '~', 14, vk::kF1 + 3, 0},
    {Table::kCsi, '~', 15, vk::kF1 + 4, 0},
    {Table::kCsi, '~', 17, vk::kF1 + 5, 0},
    {Table::kCsi, '~', 18, vk::kF1 + 6, 0},
    {Table::kCsi, '~', 19, vk::kF1 + 7, 0},
    {Table::kCsi, '~', 20, vk::kF1 + 8, 0},
    {Table::kCsi, '~', 21, vk::kF1 + 9, 0},
    {Table::kCsi, '~', 23, vk::kF1 + 10, 0},
    {Table::kCsi, '~', 24, vk::kF1 + 11, 0},
    // rxvt: Shift with F3 to F10 (with F1 and F2 it sends F11 and F12)
    {Table::kCsi, '~', 25, vk::kF1 + 2, kShift},
    {Table::kCsi, '~', 26, vk::kF1 + 3, kShift},
    {Table::kCsi, '~', 28, vk::kF1 + 4, kShift},
    {Table::kCsi, '~', 29, vk::kF1 + 5, kShift},
    {Table::kCsi, '~', 31, vk::kF1 + 6, kShift},
    {Table::kCsi, '~', 32, vk::kF1 + 7, kShift},
    {Table::kCsi, '~', 33, vk::kF1 + 8, kShift},
    {Table::kCsi, '~', 34, vk::kF1 + 9, kShift},
    // kitty's numbers for the keypad, which it sends with Ctrl by default. Its keypad
    // navigation keys are the digits without NumLock, so those digits with Shift.
    {Table::kCsi, 'u', 57399, vk::kNumpad0 + 0, 0},
    {Table::kCsi, 'u', 57400, vk::kNumpad0 + 1, 0},
    {Table::kCsi, 'u', 57401, vk::kNumpad0 + 2, 0},
    {Table::kCsi, 'u', 57402, vk::kNumpad0 + 3, 0},
    {Table::kCsi, 'u', 57403, vk::kNumpad0 + 4, 0},
    {Table::kCsi, 'u', 57404, vk::kNumpad0 + 5, 0},
    {Table::kCsi, 'u', 57405, vk::kNumpad0 + 6, 0},
    {Table::kCsi, 'u', 57406, vk::kNumpad0 + 7, 0},
    {Table::kCsi, 'u', 57407, vk::kNumpad0 + 8, 0},
    {Table::kCsi, 'u', 57408, vk::kNumpad0 + 9, 0},
    {Table::kCsi, 'u', 57409, vk::kDecimal, 0},
    {Table::kCsi, 'u', 57410, vk::kDivide, 0},
    {Table::kCsi, 'u', 57411, vk::kMultiply, 0},
    {Table::kCsi, 'u', 57412, vk::kSubtract, 0},
    {Table::kCsi, 'u', 57413, vk::kAdd, 0},
    {Table::kCsi, 'u', 57414, vk::kReturn, 0},
    {Table::kCsi, 'u', 57417, vk::kNumpad0 + 4, kShift},  // left
    {Table::kCsi, 'u', 57418, vk::kNumpad0 + 6, kShift},  // right
    {Table::kCsi, 'u', 57419, vk::kNumpad0 + 8, kShift},  // up
    {Table::kCsi, 'u', 57420, vk::kNumpad0 + 2, kShift},  // down
    {Table::kCsi, 'u', 57421, vk::kNumpad0 + 9, kShift},  // page up
    {Table::kCsi, 'u', 57422, vk::kNumpad0 + 3, kShift},  // page down
    {Table::kCsi, 'u', 57423, vk::kNumpad0 + 7, kShift},  // home
    {Table::kCsi, 'u', 57424, vk::kNumpad0 + 1, kShift},  // end
    {Table::kCsi, 'u', 57425, vk::kNumpad0 + 0, kShift},  // insert
    {Table::kCsi, 'u', 57426, vk::kDecimal, kShift},      // delete
    {Table::kCsi, '~', 57427, vk::kNumpad0 + 5, kShift},  // the centre key
    // The X keysyms of the keypad, which foot sends in modifyOtherKeys' form. The keypad
    // keys without NumLock are the digits with Shift; a keypad whose decimal key types a
    // comma names it the separator.
    {Table::kKeysym, 'u', 0xFF8D, vk::kReturn, 0},            // KP_Enter
    {Table::kKeysym, 'u', 0xFF95, vk::kNumpad0 + 7, kShift},  // KP_Home
    {Table::kKeysym, 'u', 0xFF96, vk::kNumpad0 + 4, kShift},  // KP_Left
    {Table::kKeysym, 'u', 0xFF97, vk::kNumpad0 + 8, kShift},  // KP_Up
    {Table::kKeysym, 'u', 0xFF98, vk::kNumpad0 + 6, kShift},  // KP_Right
    {Table::kKeysym, 'u', 0xFF99, vk::kNumpad0 + 2, kShift},  // KP_Down
    {Table::kKeysym, 'u', 0xFF9A, vk::kNumpad0 + 9, kShift},  // KP_Prior
    {Table::kKeysym, 'u', 0xFF9B, vk::kNumpad0 + 3, kShift},  // KP_Next
    {Table::kKeysym, 'u', 0xFF9C, vk::kNumpad0 + 1, kShift},  // KP_End
    {Table::kKeysym, 'u', 0xFF9D, vk::kNumpad0 + 5, kShift},  // KP_Begin
    {Table::kKeysym, 'u', 0xFF9E, vk::kNumpad0 + 0, kShift},  // KP_Insert
    {Table::kKeysym, 'u', 0xFF9F, vk::kDecimal, kShift},      // KP_Delete
    {Table::kKeysym, 'u', 0xFFAA, vk::kMultiply, 0},          // KP_Multiply
    {Table::kKeysym, 'u', 0xFFAB, vk::kAdd, 0},               // KP_Add
    {Table::kKeysym, 'u', 0xFFAC, vk::kDecimal, 0},           // KP_Separator
    {Table::kKeysym, 'u', 0xFFAD, vk::kSubtract, 0},          // KP_Subtract
    {Table::kKeysym, 'u', 0xFFAE, vk::kDecimal, 0},           // KP_Decimal
    {Table::kKeysym, 'u', 0xFFAF, vk::kDivide, 0},            // KP_Divide
    {Table::kKeysym, 'u', 0xFFB0, vk::kNumpad0 + 0, 0},       // KP_0
    {Table::kKeysym, 'u', 0xFFB1, vk::kNumpad0 + 1, 0},       // KP_1
    {Table::kKeysym, 'u', 0xFFB2, vk::kNumpad0 + 2, 0},       // KP_2
    {Table::kKeysym, 'u', 0xFFB3, vk::kNumpad0 + 3, 0},       // KP_3
    {Table::kKeysym, 'u', 0xFFB4, vk::kNumpad0 + 4, 0},       // KP_4
    {Table::kKeysym, 'u', 0xFFB5, vk::kNumpad0 + 5, 0},       // KP_5
    {Table::kKeysym, 'u', 0xFFB6, vk::kNumpad0 + 6, 0},       // KP_6
    {Table::kKeysym, 'u', 0xFFB7, vk::kNumpad0 + 7, 0},       // KP_7
    {Table::kKeysym, 'u', 0xFFB8, vk::kNumpad0 + 8, 0},       // KP_8
    {Table::kKeysym, 'u', 0xFFB9, vk::kNumpad0 + 9, 0},       // KP_9
};

// kitty numbers the keys that type no character in the private use area; those that the
// table lacks (F13 and up, media keys, Caps Lock, modifier keys alone) are no key of ours.
constexpr std::uint32_t kFunctionalFirst = 0xE000;
constexpr std::uint32_t kFunctionalLast = 0xF8FF;

// How a sequence's fields are read: by its introducer, its final byte, how many fields it
// has and what the first one holds, which field is the key's number and which its
// modifiers, where the key is looked up, and the modifiers that the form itself implies. The
// first form that fits and finds a key gives it.
constexpr std::string_view kAnyFinal;
// xterm's cursor keys and PC-style function keys, which take modifiers in every form.
constexpr std::string_view kXtermFinals = "ABCDEFHPQRS";
constexpr std::size_t kNoField = ~std::size_t{0};
constexpr std::size_t kAnyCount = ~std::size_t{0};
constexpr std::uint32_t kAnyLead = ~std::uint32_t{0};
constexpr std::uint32_t kNoNumber = kAnyLead - 1;  // the first field empty or 1
constexpr char kTheFinal = 0;
struct Form {
  TerminalDecoder::Introducer introducer;
  std::string_view finals;
  std::size_t fewestFields;
  std::size_t mostFields;
  std::uint32_t lead;
  std::size_t numberField;
  std::size_t modifierField;
  Table table;
  char lookedUpAs;
  bool codePoint;  // a number no row has is a code point
  std::uint32_t state;
};
using enum TerminalDecoder::Introducer;
constexpr Form kForms[] = {
    // introducer, finals, fewest and most fields, first field, number field, modifiers
    // field, table, looked up as, code point, state
    //
    // xterm's modifyOtherKeys: 27 ; modifiers ; code point, or foot's X keysym
    {kCsi, "~", 3, kAnyCount, 27, 2, 1, Table::kKeysym, 'u', false, 0},
    {kCsi, "~", 3, kAnyCount, 27, 2, 1, Table::kCsi, 'u', true, 0},
    // VT220: number ; modifiers. rxvt puts its modifiers in the final, and its $ is the
    // intermediate of a report when more than a number comes before it.
    {kCsi, "~", 1, kAnyCount, kAnyLead, 0, 1, Table::kCsi, '~', false, 0},
    {kCsi, "$", 1, 1, kAnyLead, 0, kNoField, Table::kCsi, '~', false, kShift},
    {kCsi, "^", 1, kAnyCount, kAnyLead, 0, 1, Table::kCsi, '~', false, kLeftCtrl},
    {kCsi, "@", 1, kAnyCount, kAnyLead, 0, 1, Table::kCsi, '~', false, kLeftCtrl | kShift},
    // kitty and fixterms: code point (or kitty's key number) ; modifiers
    {kCsi, "u", 1, kAnyCount, kAnyLead, 0, 1, Table::kCsi, 'u', true, 0},
    // A key by its final alone, or with a number (st's editing functions)
    {kCsi, kAnyFinal, 0, 1, kAnyLead, 0, kNoField, Table::kCsi, kTheFinal, false, 0},
    // xterm's SS3 keys with modifiers: CSI 1 ; modifiers, or the modifiers alone (its
    // obsolete form). With another first number (a cursor position report) it is no key.
    {kCsi, kXtermFinals, 2, kAnyCount, kNoNumber, kNoField, 1, Table::kSs3, kTheFinal, false, 0},
    {kCsi, kXtermFinals, 1, 1, kAnyLead, kNoField, 0, Table::kSs3, kTheFinal, false, 0},
    // SS3 alone, with the modifiers as its only number (konsole), or after 1 (xterm); and
    // terminology's the same after CSI
    {kSs3, kAnyFinal, 0, 0, kAnyLead, kNoField, kNoField, Table::kSs3, kTheFinal, false, 0},
    {kSs3, kAnyFinal, 1, 1, kAnyLead, kNoField, 0, Table::kSs3, kTheFinal, false, 0},
    {kSs3, kAnyFinal, 2, kAnyCount, kNoNumber, kNoField, 1, Table::kSs3, kTheFinal, false, 0},
    {kCsiSs3, kAnyFinal, 1, 1, kAnyLead, kNoField, 0, Table::kSs3, kTheFinal, false, 0},
    {kCsiSs3, kAnyFinal, 2, kAnyCount, kNoNumber, kNoField, 1, Table::kSs3, kTheFinal, false, 0},
    {kLinux, kAnyFinal, 0, 0, kAnyLead, kNoField, kNoField, Table::kLinux, kTheFinal, false, 0},
};

constexpr bool leadFits(std::uint32_t lead, std::uint32_t first) {
  return lead == kAnyLead || (lead == kNoNumber ? first <= 1 : first == lead);
}

const Sequence* findSequence(Table table, char finalByte, std::uint32_t number) {
  for (const Sequence& row : kSequences) {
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

// A normal mouse report is CSI M and three bytes: the button and the two coordinates.
constexpr char kMouseReport = 'M';
constexpr int kMouseReportBytes = 3;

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

// A key named by its code point: the key that types that character, with the modifiers.
// It keeps a character only with no Ctrl or Alt, as the console gives one; otherwise the
// key table decides.
std::optional<KeyEvent> textKey(std::uint32_t codePoint, std::uint32_t state) {
  if (codePoint == 0 || !isCodePoint(codePoint) ||
      (codePoint >= kFunctionalFirst && codePoint <= kFunctionalLast)) {
    return std::nullopt;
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
  return event;
}

}  // namespace

TerminalDecoder::Result TerminalDecoder::feed(unsigned char byte) {
  // A report or an unknown sequence is read to its end however long it is; a key is not.
  const bool readToItsEnd = state_ == State::kSequence || state_ == State::kMouse ||
                            state_ == State::kString || state_ == State::kStringEscape;
  if (++length_ > kMaxLength) {
    if (!readToItsEnd) {
      return ignore();
    }
    unsupported_ = true;
  }
  switch (state_) {
    case State::kGround:
      return ground(byte);
    case State::kEscape:
      return escape(byte);
    case State::kSequence:
      return sequence(byte);
    case State::kMouse:
      return mouse();
    case State::kString:
      return string(byte);
    case State::kStringEscape:
      return stringEscape(byte);
    case State::kUtf8:
      return utf8(byte);
  }
  return ignore();
}

// The one choice between a shorter and a longer reading of the same bytes: when the wait
// runs out, what came is the key it makes by itself, if any.
TerminalDecoder::Result TerminalDecoder::expire() {
  if (state_ == State::kGround) {
    return {};
  }
  return deliver(held_);
}

TerminalDecoder::Result TerminalDecoder::ground(unsigned char byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    held_ = asciiKey(kEsc);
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
  // A byte that cannot start UTF-8 is a key's character with the eighth bit set, as a
  // terminal that sends Alt as that bit without encoding it gives it.
  return key({true, 0, consoleCharacter(byte), 0});
}

TerminalDecoder::Result TerminalDecoder::escape(unsigned char byte) {
  if (byte == kEsc) {
    alt_ = true;  // ESC ESC: Alt with whatever the second ESC starts
    held_ = asciiKey(kEsc);
    return {};
  }
  if (byte == '[' || byte == 'O') {
    // The parameters are still as a new key press starts them.
    state_ = State::kSequence;
    introducer_ = byte == '[' ? kCsi : kSs3;
    held_ = withAlt(printable(static_cast<char>(byte)));
    return {};
  }
  if (std::find(std::begin(kStringIntroducers), std::end(kStringIntroducers), byte) !=
      std::end(kStringIntroducers)) {
    state_ = State::kString;
    held_ = withAlt(printable(static_cast<char>(byte)));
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
  const bool first = sequenceLength_++ == 0;
  held_.reset();
  if (first && introducer_ == kCsi && (byte == '[' || byte == 'O')) {
    // ESC [ O alone is a focus-out report; with parameters, terminology's SS3 key.
    introducer_ = byte == '[' ? kLinux : kCsiSs3;
    sequenceLength_ = 0;
    return {};
  }
  if (first && introducer_ == kCsiSs3 && !isParameterByte(byte)) {
    // The focus report was whole: this byte is the next key press.
    *this = TerminalDecoder();
    length_ = 1;
    return ground(byte);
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
  // rxvt ends a number with $ for Shift; after anything else $ is an intermediate.
  if (byte == '$' && introducer_ == kCsi && parameterCount_ == 1 && subParameter_ == 0 &&
      !unsupported_) {
    return finish('$');
  }
  if (isFinalByte(byte)) {
    return finish(static_cast<char>(byte));
  }
  if (isParameterByte(byte) || isIntermediateByte(byte)) {
    unsupported_ = true;  // private markers and intermediates: no key of ours
    return {};
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::finish(char finalByte) {
  if (finalByte == kMouseReport && introducer_ == kCsi && sequenceLength_ == 1) {
    // st's Ctrl+Delete, unless the three bytes of a mouse report follow.
    state_ = State::kMouse;
    held_ = sequenceKey(finalByte);
    return {};
  }
  return deliver(sequenceKey(finalByte));
}

std::uint32_t TerminalDecoder::field(std::size_t index, std::uint32_t absent) const {
  return index < std::min(parameterCount_, kMaxParameters) ? parameters_[index][0] : absent;
}

std::optional<KeyEvent> TerminalDecoder::sequenceKey(char finalByte) const {
  // Sub-parameters belong to kitty's form, and to the modifiers field, whose second one is
  // the event type: a release is no key press.
  if (unsupported_ || (keySubParameters_ && finalByte != 'u') || parameters_[1][1] > kRepeatEvent) {
    return std::nullopt;
  }
  for (const Form& form : kForms) {
    if (form.introducer != introducer_ ||
        (!form.finals.empty() && form.finals.find(finalByte) == std::string_view::npos) ||
        parameterCount_ < form.fewestFields || parameterCount_ > form.mostFields ||
        !leadFits(form.lead, field(0, 0))) {
      continue;
    }
    const std::uint32_t modifier = field(form.modifierField, 1);
    if (modifier > kLargestModifier) {
      return std::nullopt;
    }
    const std::uint32_t state = form.state | modifierState(modifier);
    const std::uint32_t number = field(form.numberField, 0);
    const char lookedUpAs = form.lookedUpAs == kTheFinal ? finalByte : form.lookedUpAs;
    if (const Sequence* row = findSequence(form.table, lookedUpAs, number)) {
      return KeyEvent{true, row->virtualKey, 0, row->state | state};
    }
    if (form.codePoint) {
      return textKey(number, state);
    }
  }
  return std::nullopt;
}

TerminalDecoder::Result TerminalDecoder::mouse() {
  if (++mouseBytes_ < kMouseReportBytes) {
    held_.reset();
    return {};
  }
  return ignore();
}

TerminalDecoder::Result TerminalDecoder::string(unsigned char byte) {
  held_.reset();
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
  *this = TerminalDecoder();
  length_ = 2;
  ground(kEsc);
  return escape(byte);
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

TerminalDecoder::Result TerminalDecoder::deliver(std::optional<KeyEvent> event) {
  return event ? key(*event) : ignore();
}

TerminalDecoder::Result TerminalDecoder::key(KeyEvent event) {
  if (alt_) {
    event = withAlt(event);
  }
  *this = TerminalDecoder();
  return {Status::kKey, event};
}

TerminalDecoder::Result TerminalDecoder::ignore() {
  *this = TerminalDecoder();
  return {Status::kIgnored, {}};
}

}  // namespace report::keys
