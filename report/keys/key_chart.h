/*
 * Turns a key and its modifier state into the code that a BIOS key wait would give, as a table
 * fixed at compile time. A row is found by the record's virtual-key code, a column by its
 * modifiers, and the cell says whether one number, two or nothing results. The terminal decoder
 * feeds this path by leaving a record's character 0: ESC then a becomes key 'A' with left Alt and
 * no character, whose Alt cell is extended 0x1E, so 0 and then 30. Rows are grouped by kind of
 * key, not sorted by code, so a binary search over them would miss keys.
 */
#pragma once

#include <array>
#include <cstdint>

#include "report/keys/key_event.h"

namespace report::keys {

// A code from the IBM PC BIOS keyboard chart: a character code, or an extended code that a
// key wait returns as 0 followed by the key's scan code. An absent code means that the key
// yields nothing in that state.
struct KeyCode {
  // Means nothing without the extended flag, since characters and scan codes overlap: 0x1E is the
  // character of Ctrl+6 but the scan code of Alt+A. Unsigned, so that scan codes above 0x7F, such
  // as F11's 0x85, stay positive here.
  std::uint8_t value = 0;
  // Decides between one result and two: plain F1 holds 0x3B with this set, so a wait gives 0 and
  // the next call 59, while a clear flag would make the same value the character ';'.
  bool extended = false;
  // Has to be tested before the other two fields. An absent code has value 0 and is not extended,
  // which would otherwise read as character 0, the very number that announces an extended key.
  // False by default, so an empty KeyCode is an absent one.
  bool present = false;
};

// One key's codes in its four states. The chart fills rows by position and the four codes share a
// type, so reordering these fields would still compile and silently swap the states. There is no
// column for modifiers held together, though a key record can carry several bits at once, so a
// lookup needs an order of precedence among Shift, Ctrl and Alt.
struct ChartRow {
  std::uint16_t virtualKey;
  KeyCode plain;
  KeyCode shift;
  KeyCode ctrl;
  KeyCode alt;
};

namespace key_code {
// A code returned as a single number: ch('a') is {97, not extended, present}. The braces follow
// KeyCode's field order. The parameter is one byte wide, so a larger argument would lose its high
// bits before it is stored.
constexpr KeyCode ch(std::uint8_t code) {
  return {code, false, true};
}
// The scan code already includes the modifier, so F1 is 0x3B plain, 0x54 with Shift, 0x5E with
// Ctrl and 0x68 with Alt. It doesn't identify one key: Ctrl+End and Ctrl with keypad 1 both give
// 0x75, so the chart can't be read backwards from code to key.
constexpr KeyCode ex(std::uint8_t scan) {
  return {scan, true, true};
}
// Keeps the defaults, so present stays false. It fills cells such as Ctrl+1 and Alt with a keypad
// digit, which differ from a key that has no row at all: the key is known, but that state of it
// yields nothing.
inline constexpr KeyCode none{};
}  // namespace key_code

// The keys whose code is looked up when their record carries no character. With NumLock on,
// as the keypad's own virtual-key codes imply, the keypad digits are digits plain and the
// navigation keys with Shift.
inline constexpr std::array<ChartRow, 89> kKeyChart = [] {
  using namespace key_code;
  using namespace vk;
  // clang-format off
  return std::array<ChartRow, 89>{{
      // key            plain       shift       ctrl        alt
      {kBack,           ch(0x08),   ch(0x08),   ch(0x7F),   ex(0x0E)},
      {kTab,            ch(0x09),   ex(0x0F),   ex(0x94),   ex(0xA5)},
      {kReturn,         ch(0x0D),   ch(0x0D),   ch(0x0A),   ex(0x1C)},
      {kEscape,         ch(0x1B),   ch(0x1B),   ch(0x1B),   ex(0x01)},
      {kSpace,          ch(0x20),   ch(0x20),   ch(0x20),   ch(0x20)},
      {k0 + 0,          ch('0'),    ch(')'),    none,       ex(0x81)},
      {k0 + 1,          ch('1'),    ch('!'),    none,       ex(0x78)},
      {k0 + 2,          ch('2'),    ch('@'),    ex(0x03),   ex(0x79)},
      {k0 + 3,          ch('3'),    ch('#'),    none,       ex(0x7A)},
      {k0 + 4,          ch('4'),    ch('$'),    none,       ex(0x7B)},
      {k0 + 5,          ch('5'),    ch('%'),    none,       ex(0x7C)},
      {k0 + 6,          ch('6'),    ch('^'),    ch(0x1E),   ex(0x7D)},
      {k0 + 7,          ch('7'),    ch('&'),    none,       ex(0x7E)},
      {k0 + 8,          ch('8'),    ch('*'),    none,       ex(0x7F)},
      {k0 + 9,          ch('9'),    ch('('),    none,       ex(0x80)},
      {'A',             ch('a'),    ch('A'),    ch(0x01),   ex(0x1E)},
      {'B',             ch('b'),    ch('B'),    ch(0x02),   ex(0x30)},
      {'C',             ch('c'),    ch('C'),    ch(0x03),   ex(0x2E)},
      {'D',             ch('d'),    ch('D'),    ch(0x04),   ex(0x20)},
      {'E',             ch('e'),    ch('E'),    ch(0x05),   ex(0x12)},
      {'F',             ch('f'),    ch('F'),    ch(0x06),   ex(0x21)},
      {'G',             ch('g'),    ch('G'),    ch(0x07),   ex(0x22)},
      {'H',             ch('h'),    ch('H'),    ch(0x08),   ex(0x23)},
      {'I',             ch('i'),    ch('I'),    ch(0x09),   ex(0x17)},
      {'J',             ch('j'),    ch('J'),    ch(0x0A),   ex(0x24)},
      {'K',             ch('k'),    ch('K'),    ch(0x0B),   ex(0x25)},
      {'L',             ch('l'),    ch('L'),    ch(0x0C),   ex(0x26)},
      {'M',             ch('m'),    ch('M'),    ch(0x0D),   ex(0x32)},
      {'N',             ch('n'),    ch('N'),    ch(0x0E),   ex(0x31)},
      {'O',             ch('o'),    ch('O'),    ch(0x0F),   ex(0x18)},
      {'P',             ch('p'),    ch('P'),    ch(0x10),   ex(0x19)},
      {'Q',             ch('q'),    ch('Q'),    ch(0x11),   ex(0x10)},
      {'R',             ch('r'),    ch('R'),    ch(0x12),   ex(0x13)},
      {'S',             ch('s'),    ch('S'),    ch(0x13),   ex(0x1F)},
      {'T',             ch('t'),    ch('T'),    ch(0x14),   ex(0x14)},
      {'U',             ch('u'),    ch('U'),    ch(0x15),   ex(0x16)},
      {'V',             ch('v'),    ch('V'),    ch(0x16),   ex(0x2F)},
      {'W',             ch('w'),    ch('W'),    ch(0x17),   ex(0x11)},
      {'X',             ch('x'),    ch('X'),    ch(0x18),   ex(0x2D)},
      {'Y',             ch('y'),    ch('Y'),    ch(0x19),   ex(0x15)},
      {'Z',             ch('z'),    ch('Z'),    ch(0x1A),   ex(0x2C)},
      {kPrior,          ex(0x49),   ex(0x49),   ex(0x84),   ex(0x99)},
      {kNext,           ex(0x51),   ex(0x51),   ex(0x76),   ex(0xA1)},
      {kEnd,            ex(0x4F),   ex(0x4F),   ex(0x75),   ex(0x9F)},
      {kHome,           ex(0x47),   ex(0x47),   ex(0x77),   ex(0x97)},
      {kLeft,           ex(0x4B),   ex(0x4B),   ex(0x73),   ex(0x9B)},
      {kUp,             ex(0x48),   ex(0x48),   ex(0x8D),   ex(0x98)},
      {kRight,          ex(0x4D),   ex(0x4D),   ex(0x74),   ex(0x9D)},
      {kDown,           ex(0x50),   ex(0x50),   ex(0x91),   ex(0xA0)},
      {kInsert,         ex(0x52),   ex(0x52),   ex(0x92),   ex(0xA2)},
      {kDelete,         ex(0x53),   ex(0x53),   ex(0x93),   ex(0xA3)},
      {kNumpad0 + 0,    ch('0'),    ex(0x52),   ex(0x92),   none},
      {kNumpad0 + 1,    ch('1'),    ex(0x4F),   ex(0x75),   none},
      {kNumpad0 + 2,    ch('2'),    ex(0x50),   ex(0x91),   none},
      {kNumpad0 + 3,    ch('3'),    ex(0x51),   ex(0x76),   none},
      {kNumpad0 + 4,    ch('4'),    ex(0x4B),   ex(0x73),   none},
      {kNumpad0 + 5,    ch('5'),    ex(0x4C),   ex(0x8F),   none},
      {kNumpad0 + 6,    ch('6'),    ex(0x4D),   ex(0x74),   none},
      {kNumpad0 + 7,    ch('7'),    ex(0x47),   ex(0x77),   none},
      {kNumpad0 + 8,    ch('8'),    ex(0x48),   ex(0x8D),   none},
      {kNumpad0 + 9,    ch('9'),    ex(0x49),   ex(0x84),   none},
      {kMultiply,       ch('*'),    ch('*'),    ex(0x96),   ex(0x37)},
      {kAdd,            ch('+'),    ch('+'),    ex(0x90),   ex(0x4E)},
      {kSubtract,       ch('-'),    ch('-'),    ex(0x8E),   ex(0x4A)},
      {kDecimal,        ch('.'),    ex(0x53),   ex(0x93),   ex(0xA3)},
      {kDivide,         ch('/'),    ch('/'),    ex(0x95),   ex(0xA4)},
      {kF1 + 0,         ex(0x3B),   ex(0x54),   ex(0x5E),   ex(0x68)},
      {kF1 + 1,         ex(0x3C),   ex(0x55),   ex(0x5F),   ex(0x69)},
      {kF1 + 2,         ex(0x3D),   ex(0x56),   ex(0x60),   ex(0x6A)},
      {kF1 + 3,         ex(0x3E),   ex(0x57),   ex(0x61),   ex(0x6B)},
      {kF1 + 4,         ex(0x3F),   ex(0x58),   ex(0x62),   ex(0x6C)},
      {kF1 + 5,         ex(0x40),   ex(0x59),   ex(0x63),   ex(0x6D)},
      {kF1 + 6,         ex(0x41),   ex(0x5A),   ex(0x64),   ex(0x6E)},
      {kF1 + 7,         ex(0x42),   ex(0x5B),   ex(0x65),   ex(0x6F)},
      {kF1 + 8,         ex(0x43),   ex(0x5C),   ex(0x66),   ex(0x70)},
      {kF1 + 9,         ex(0x44),   ex(0x5D),   ex(0x67),   ex(0x71)},
      {kF1 + 10,        ex(0x85),   ex(0x87),   ex(0x89),   ex(0x8B)},
      {kF1 + 11,        ex(0x86),   ex(0x88),   ex(0x8A),   ex(0x8C)},
      {kOem5,           ch('\\'),   ch('|'),    ch(0x1C),   ex(0x2B)},
      {kOem2,           ch('/'),    ch('?'),    none,       ex(0x35)},
      {kOemMinus,       ch('-'),    ch('_'),    ch(0x1F),   ex(0x82)},
      {kOemPlus,        ch('='),    ch('+'),    none,       ex(0x83)},
      {kOem4,           ch('['),    ch('{'),    ch(0x1B),   ex(0x1A)},
      {kOem6,           ch(']'),    ch('}'),    ch(0x1D),   ex(0x1B)},
      {kOem1,           ch(';'),    ch(':'),    none,       ex(0x27)},
      {kOem7,           ch('\''),   ch('"'),    none,       ex(0x28)},
      {kOemComma,       ch(','),    ch('<'),    none,       ex(0x33)},
      {kOemPeriod,      ch('.'),    ch('>'),    none,       ex(0x34)},
      {kOem3,           ch('`'),    ch('~'),    none,       ex(0x29)},
  }};
  // clang-format on
}();

}  // namespace report::keys
