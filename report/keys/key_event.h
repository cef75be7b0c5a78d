#pragma once

#include <cstdint>

// The keys' own vocabulary, shared by the key chart, the terminal decoder and every console:
// Windows' virtual-key codes and key records, which the other platforms are translated into.
namespace report::keys {

// Windows virtual-key codes of the keys this program knows.
namespace vk {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kSpace = 0x20;
inline constexpr std::uint16_t kPrior = 0x21;  // Page Up
inline constexpr std::uint16_t kNext = 0x22;   // Page Down
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t k0 = 0x30;  // the digit keys are '0' to '9'
inline constexpr std::uint16_t kA = 0x41;  // the letter keys are 'A' to 'Z'
inline constexpr std::uint16_t kZ = 0x5A;
inline constexpr std::uint16_t kNumpad0 = 0x60;  // to kNumpad0 + 9
inline constexpr std::uint16_t kMultiply = 0x6A;
inline constexpr std::uint16_t kAdd = 0x6B;
inline constexpr std::uint16_t kSubtract = 0x6D;
inline constexpr std::uint16_t kDecimal = 0x6E;
inline constexpr std::uint16_t kDivide = 0x6F;
inline constexpr std::uint16_t kF1 = 0x70;         // to kF1 + 11 for F12
inline constexpr std::uint16_t kOem1 = 0xBA;       // ; :
inline constexpr std::uint16_t kOemPlus = 0xBB;    // = +
inline constexpr std::uint16_t kOemComma = 0xBC;   // , <
inline constexpr std::uint16_t kOemMinus = 0xBD;   // - _
inline constexpr std::uint16_t kOemPeriod = 0xBE;  // . >
inline constexpr std::uint16_t kOem2 = 0xBF;       // / ?
inline constexpr std::uint16_t kOem3 = 0xC0;       // ` ~
inline constexpr std::uint16_t kOem4 = 0xDB;       // [ {
inline constexpr std::uint16_t kOem5 = 0xDC;       // \ |
inline constexpr std::uint16_t kOem6 = 0xDD;       // ] }
inline constexpr std::uint16_t kOem7 = 0xDE;       // ' "
}  // namespace vk

// The modifier bits of a key record, as the Windows console sets them.
namespace key_state {
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kAlt = kLeftAlt | kRightAlt;
inline constexpr std::uint32_t kCtrl = kLeftCtrl | kRightCtrl;
}  // namespace key_state

// One key going down or up, as the console reports it.
struct KeyEvent {
  bool keyDown = false;
  std::uint16_t virtualKeyCode = 0;
  char character = 0;  // the key's character in the console's code page, 0 for none
  std::uint32_t controlKeyState = 0;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace report::keys
