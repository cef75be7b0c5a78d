#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "euc_jp.h"
#include "report/key_wait.h"
#include "report/keys/terminal_decoder.h"
#include "scripted_terminal.h"

namespace {

using namespace report;
using namespace report::keys;
using namespace report::keys::key_state;
using Status = TerminalDecoder::Status;

constexpr std::uint32_t kAltState = kLeftAlt;
constexpr std::uint32_t kCtrlState = kLeftCtrl;

}  // namespace

namespace report::keys {
void PrintTo(const KeyEvent& event, std::ostream* out) {
  *out << "{down " << event.keyDown << ", key 0x" << std::hex << event.virtualKeyCode << ", char 0x"
       << static_cast<int>(static_cast<unsigned char>(event.character)) << ", state 0x"
       << event.controlKeyState << std::dec << "}";
}
}  // namespace report::keys

namespace {

KeyEvent key(std::uint16_t virtualKey, char character, std::uint32_t state = 0) {
  return {true, virtualKey, character, state};
}

// The decoder of a legacy multi-byte locale, as the platform makes it for ja_JP.EUC-JP.
TerminalDecoder eucJpDecoder() {
  return TerminalDecoder(TerminalDecoder::Encoding::kMultiByte, euc_jp::read);
}

// The bytes of one key press, whether the reader's escape wait runs out after them, and the
// record they make (none when the sequence is ignored).
struct Case {
  std::string_view bytes;
  bool expires;
  std::optional<KeyEvent> expected;
};

std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : bytes) {
    if (byte < 0x20 || byte >= 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// Feeds one key press: every byte but the last must ask for more, and the key press must
// end exactly at its last byte (or at the expiry), leaving the decoder idle.
TerminalDecoder::Result decodeOne(TerminalDecoder& decoder, const Case& c) {
  TerminalDecoder::Result result;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    result = decoder.feed(static_cast<unsigned char>(c.bytes[i]));
    const bool last = i + 1 == c.bytes.size();
    if (!last || c.expires) {
      EXPECT_EQ(result.status, Status::kNeedMore) << "at byte " << i;
      EXPECT_FALSE(decoder.idle());
    }
  }
  if (c.expires) {
    result = decoder.expire();
  }
  EXPECT_TRUE(decoder.idle());
  return result;
}

void expectDecodes(TerminalDecoder& decoder, const Case& c) {
  SCOPED_TRACE(printable(c.bytes) + (c.expires ? " then the escape wait" : ""));
  const TerminalDecoder::Result result = decodeOne(decoder, c);
  if (c.expected) {
    ASSERT_EQ(result.status, Status::kKey);
    EXPECT_EQ(result.key, *c.expected);
  } else {
    EXPECT_EQ(result.status, Status::kIgnored);
  }
}

const Case kCases[] = {
    // Characters, and control bytes as Ctrl keys.
    {"a", false, key('A', 'a')},
    {"Z", false, key('Z', 'Z', kShift)},
    {"7", false, key('7', '7')},
    {"!", false, key('7' - 6, '!', kShift)},
    {" ", false, key(vk::kSpace, ' ')},
    {"~", false, key(vk::kOem3, '~', kShift)},
    {"\\", false, key(vk::kOem5, '\\')},
    {"?", false, key(vk::kOem2, '?', kShift)},
    {"\r", false, key(vk::kReturn, '\r')},
    {"\t", false, key(vk::kTab, '\t')},
    {"\x08", false, key('H', 0x08, kCtrlState)},
    {"\n", false, key('J', '\n', kCtrlState)},
    {"\x03", false, key('C', 0x03, kCtrlState)},
    {"\x1a", false, key('Z', 0x1A, kCtrlState)},
    {std::string_view("\0", 1), false, key('2', 0, kCtrlState)},
    {"\x1c", false, key(vk::kOem5, 0x1C, kCtrlState)},
    {"\x1d", false, key(vk::kOem6, 0x1D, kCtrlState)},
    {"\x1e", false, key('6', 0x1E, kCtrlState)},
    {"\x1f", false, key(vk::kOemMinus, 0x1F, kCtrlState)},
    {"\x7f", false, key(vk::kBack, 0x08)},
    // ESC alone, and ESC before a key: Alt, with no character.
    {"\x1b", true, key(vk::kEscape, 0x1B)},
    {"\x1bx", false, key('X', 0, kAltState)},
    {"\x1bX", true, key('X', 0, kAltState | kShift)},
    {"\x1b\x1b", true, key(vk::kEscape, 0, kAltState)},
    {"\x1b\x7f", false, key(vk::kBack, 0, kAltState)},
    {"\x1b\x01", false, key('A', 0, kAltState | kCtrlState)},
    {"\x1b\t", false, key(vk::kTab, 0, kAltState)},
    {"\x1b\r", false, key(vk::kReturn, 0, kAltState)},
    {"\x1b\x08", false, key(vk::kBack, 0, kAltState)},
    {"\x1b\x1b\x08", false, key(vk::kBack, 0, kAltState)},
    {"\x1b\n", false, key('J', 0, kAltState | kCtrlState)},
    // A character is the key that types it without Shift: '*' and '+' the keypad's.
    {"*", false, key(vk::kMultiply, '*')},
    {"+", false, key(vk::kAdd, '+')},
    {"\x1b*", false, key(vk::kMultiply, 0, kAltState)},
    {"\x1b+", false, key(vk::kAdd, 0, kAltState)},
    {"\x1b-", false, key(vk::kOemMinus, 0, kAltState)},
    {"\x1b.", false, key(vk::kOemPeriod, 0, kAltState)},
    {"\x1b/", false, key(vk::kOem2, 0, kAltState)},
    {"\x1b"
     "8",
     false, key('8', 0, kAltState)},
    {"\x1b=", false, key(vk::kOemPlus, 0, kAltState)},
    {"\x1b_", true, key(vk::kOemMinus, 0, kAltState | kShift)},
    {"\x1b[", true, key(vk::kOem4, 0, kAltState)},
    {"\x1bO", true, key('O', 0, kAltState | kShift)},
    {"\x1b\x1b[A", false, key(vk::kUp, 0, kAltState)},
    // Alt with a character beyond ASCII keeps it, as the console's record does: the Italian
    // keyboard's accented letters in a VTE terminal.
    {"\x1b\xc3\xa9", false, key(0, static_cast<char>(0xE9), kAltState)},
    {"\x1b\xc3\xa0", false, key(0, static_cast<char>(0xE0), kAltState)},
    {"\x1b\xc3\xa8", false, key(0, static_cast<char>(0xE8), kAltState)},
    {"\x1b\xc3\xac", false, key(0, static_cast<char>(0xEC), kAltState)},
    {"\x1b\xc3\xb2", false, key(0, static_cast<char>(0xF2), kAltState)},
    {"\x1b\xc3\xb9", false, key(0, static_cast<char>(0xF9), kAltState)},
    {"\x1b\xe2\x82\xac", false, key(0, '?', kAltState)},
    // Arrows and the navigation keys, CSI and SS3, with xterm's modifiers.
    {"\x1b[A", false, key(vk::kUp, 0)},
    {"\x1b[B", false, key(vk::kDown, 0)},
    {"\x1bOC", false, key(vk::kRight, 0)},
    {"\x1bOD", false, key(vk::kLeft, 0)},
    {"\x1b[1;2D", false, key(vk::kLeft, 0, kShift)},
    {"\x1b[1;3C", false, key(vk::kRight, 0, kAltState)},
    {"\x1b[1;5A", false, key(vk::kUp, 0, kCtrlState)},
    {"\x1b[1;8B", false, key(vk::kDown, 0, kShift | kAltState | kCtrlState)},
    {"\x1b[H", false, key(vk::kHome, 0)},
    {"\x1bOF", false, key(vk::kEnd, 0)},
    {"\x1b[1;6H", false, key(vk::kHome, 0, kShift | kCtrlState)},
    {"\x1b[1~", false, key(vk::kHome, 0)},
    {"\x1b[2~", false, key(vk::kInsert, 0)},
    {"\x1b[3~", false, key(vk::kDelete, 0)},
    {"\x1b[4~", false, key(vk::kEnd, 0)},
    {"\x1b[5~", false, key(vk::kPrior, 0)},
    {"\x1b[6~", false, key(vk::kNext, 0)},
    {"\x1b[7~", false, key(vk::kHome, 0)},
    {"\x1b[8~", false, key(vk::kEnd, 0)},
    {"\x1b[3;5~", false, key(vk::kDelete, 0, kCtrlState)},
    {"\x1b[5;3~", false, key(vk::kPrior, 0, kAltState)},
    {"\x1b[Z", false, key(vk::kTab, 0, kShift)},
    // Back-tab with xterm's modifiers (wezterm): Tab with Shift and those.
    {"\x1b[1;5Z", false, key(vk::kTab, 0, kShift | kCtrlState)},
    {"\x1b[1;2Z", false, key(vk::kTab, 0, kShift)},
    {"\x1b[1;3Z", false, key(vk::kTab, 0, kShift | kAltState)},
    {"\x1b[1;7Z", false, key(vk::kTab, 0, kShift | kAltState | kCtrlState)},
    {"\x1b[2Z", false, std::nullopt},
    // An ESC cuts an unfinished sequence short, with no key, and begins the next one.
    {"\x1b[\x1b[B", false, key(vk::kDown, 0)},
    {"\x1b[1;\x1b[A", false, key(vk::kUp, 0)},
    {"\x1bO\x1bOP", false, key(vk::kF1, 0)},
    {"\x1b[12\x1bx", false, key('X', 0, kAltState)},
    {"\x1b[[\x1b[[A", false, key(vk::kF1, 0)},
    {"\x1b\x1b[\x1b[B", false, key(vk::kDown, 0)},
    {"\x1b[\x1b", true, key(vk::kEscape, 0x1B)},
    // Function keys: xterm, VT220, Linux console.
    {"\x1bOP", false, key(vk::kF1, 0)},
    {"\x1bOS", false, key(vk::kF1 + 3, 0)},
    {"\x1b[1;2P", false, key(vk::kF1, 0, kShift)},
    {"\x1b[1;5R", false, key(vk::kF1 + 2, 0, kCtrlState)},
    {"\x1b[11~", false, key(vk::kF1, 0)},
    {"\x1b[14~", false, key(vk::kF1 + 3, 0)},
    {"\x1b[15~", false, key(vk::kF1 + 4, 0)},
    {"\x1b[17~", false, key(vk::kF1 + 5, 0)},
    {"\x1b[21~", false, key(vk::kF1 + 9, 0)},
    {"\x1b[23~", false, key(vk::kF1 + 10, 0)},
    {"\x1b[24;5~", false, key(vk::kF1 + 11, 0, kCtrlState)},
    {"\x1b[15;2~", false, key(vk::kF1 + 4, 0, kShift)},
    {"\x1b[[A", false, key(vk::kF1, 0)},
    {"\x1b[[E", false, key(vk::kF1 + 4, 0)},
    // hterm: Alt with F11 and F12.
    {"\x1b[42~", false, key(vk::kF1 + 10, 0, kAltState)},
    {"\x1b[43~", false, key(vk::kF1 + 11, 0, kAltState)},
    // pterm's Ctrl with the arrows is SS3, which is the plain arrows in application cursor
    // mode too: they stay plain arrows.
    {"\x1bOA", false, key(vk::kUp, 0)},
    {"\x1bOB", false, key(vk::kDown, 0)},
    // The keypad's centre key: keypad 5 with Shift.
    {"\x1b[E", false, key(vk::kNumpad0 + 5, 0, kShift)},
    {"\x1bOE", false, key(vk::kNumpad0 + 5, 0, kShift)},
    {"\x1b[1;2E", false, key(vk::kNumpad0 + 5, 0, kShift)},
    {"\x1b[1;5E", false, key(vk::kNumpad0 + 5, 0, kShift | kCtrlState)},
    {"\x1b[1;3E", false, key(vk::kNumpad0 + 5, 0, kShift | kAltState)},
    // pterm with Shift, and the Linux console without NumLock, send CSI G for it.
    {"\x1b[G", false, key(vk::kNumpad0 + 5, 0, kShift)},
    {"\x1b[1G", false, std::nullopt},
    // rxvt: Shift with F3 to F10, and its Ctrl finals on them.
    {"\x1b[25~", false, key(vk::kF1 + 2, 0, kShift)},
    {"\x1b[26~", false, key(vk::kF1 + 3, 0, kShift)},
    {"\x1b[28~", false, key(vk::kF1 + 4, 0, kShift)},
    {"\x1b[29~", false, key(vk::kF1 + 5, 0, kShift)},
    {"\x1b[31~", false, key(vk::kF1 + 6, 0, kShift)},
    {"\x1b[32~", false, key(vk::kF1 + 7, 0, kShift)},
    {"\x1b[33~", false, key(vk::kF1 + 8, 0, kShift)},
    {"\x1b[34~", false, key(vk::kF1 + 9, 0, kShift)},
    {"\x1b[25^", false, key(vk::kF1 + 2, 0, kShift | kCtrlState)},
    {"\x1b[34@", false, key(vk::kF1 + 9, 0, kShift | kCtrlState)},
    {"\x1b[23$", false, key(vk::kF1 + 10, 0, kShift)},
    {"\x1b[27~", false, std::nullopt},
    {"\x1b[30~", false, std::nullopt},
    {"\x1b[35~", false, std::nullopt},
    // rxvt's modifier finals and arrows.
    {"\x1b[2$", false, key(vk::kInsert, 0, kShift)},
    {"\x1b[3^", false, key(vk::kDelete, 0, kCtrlState)},
    {"\x1b[11@", false, key(vk::kF1, 0, kCtrlState | kShift)},
    {"\x1b[a", false, key(vk::kUp, 0, kShift)},
    {"\x1bOd", false, key(vk::kLeft, 0, kCtrlState)},
    // The application keypad.
    {"\x1bOw", false, key(vk::kNumpad0 + 7, 0)},
    {"\x1bOM", false, key(vk::kReturn, 0)},
    {"\x1bOu", false, key(vk::kNumpad0 + 5, 0)},
    {"\x1bO5u", false, key(vk::kNumpad0 + 5, 0, kCtrlState)},
    // CSI code point ; modifiers u (kitty, fixterms) and CSI 27 ; modifiers ; code point ~
    // (xterm's modifyOtherKeys): the key of that character, which keeps its character only
    // without Ctrl and Alt.
    {"\x1b[97u", false, key('A', 'a')},
    {"\x1b[97;1u", false, key('A', 'a')},
    {"\x1b[97;u", false, key('A', 'a')},
    {"\x1b[97;0u", false, key('A', 'a')},
    {"\x1b[97;2u", false, key('A', 'A', kShift)},
    {"\x1b[97;5u", false, key('A', 0, kCtrlState)},
    {"\x1b[97;3u", false, key('A', 0, kAltState)},
    {"\x1b[97;8u", false, key('A', 0, kShift | kAltState | kCtrlState)},
    {"\x1b[65u", false, key('A', 'A', kShift)},
    {"\x1b[49;2u", false, key('1', '!', kShift)},
    {"\x1b[33u", false, key('1', '!', kShift)},
    {"\x1b[59;2u", false, key(vk::kOem1, ':', kShift)},
    {"\x1b[32;2u", false, key(vk::kSpace, ' ', kShift)},
    {"\x1b[42u", false, key(vk::kMultiply, '*')},
    {"\x1b[9u", false, key(vk::kTab, '\t')},
    {"\x1b[9;2u", false, key(vk::kTab, 0, kShift)},
    {"\x1b[9;5u", false, key(vk::kTab, 0, kCtrlState)},
    {"\x1b[13u", false, key(vk::kReturn, '\r')},
    {"\x1b[13;2u", false, key(vk::kReturn, 0, kShift)},
    {"\x1b[13;3u", false, key(vk::kReturn, 0, kAltState)},
    {"\x1b[27u", false, key(vk::kEscape, 0x1B)},
    {"\x1b[27;5u", false, key(vk::kEscape, 0, kCtrlState)},
    {"\x1b[127u", false, key(vk::kBack, 0x08)},
    {"\x1b[127;5u", false, key(vk::kBack, 0, kCtrlState)},
    {"\x1b[8u", false, key('H', 0x08, kCtrlState)},
    {"\x1b[233u", false, key(0, static_cast<char>(0xE9))},
    {"\x1b[233;2u", false, key(0, static_cast<char>(0xE9), kShift)},
    {"\x1b[233;5u", false, key(0, 0, kCtrlState)},
    // Alt with a character beyond ASCII, which kitty sends in its own form: the key keeps
    // its character, as after ESC. With Shift the character is the shifted key that kitty
    // reports after a colon (an Italian keyboard: Shift with e grave types e acute, with
    // o grave c cedilla), or without one the key's own.
    {"\x1b[233;3u", false, key(0, static_cast<char>(0xE9), kAltState)},
    {"\x1b[224;3u", false, key(0, static_cast<char>(0xE0), kAltState)},
    {"\x1b[249;3:2u", false, key(0, static_cast<char>(0xF9), kAltState)},
    {"\x1b[8364;3u", false, key(0, '?', kAltState)},
    {"\x1b[232;4u", false, key(0, static_cast<char>(0xE8), kShift | kAltState)},
    {"\x1b[232:233;4u", false, key(0, static_cast<char>(0xE9), kShift | kAltState)},
    {"\x1b[232:233;2u", false, key(0, static_cast<char>(0xE9), kShift)},
    {"\x1b[242:231;2u", false, key(0, static_cast<char>(0xE7), kShift)},
    {"\x1b[233;3:3u", false, std::nullopt},
    {"\x1b[27;3;233~", false, key(0, static_cast<char>(0xE9), kAltState)},
    // The shifted key is the layout's, which a US keyboard's table may not know (an Italian
    // Shift+3 types a pound sign); with Alt a key of the table gives its code.
    {"\x1b[51:163;2u", false, key('3', static_cast<char>(0xA3), kShift)},
    {"\x1b[97:65;4u", false, key('A', 0, kShift | kAltState)},
    {"\x1b[8364u", false, key(0, '?')},
    {"\x1b[1114111u", false, key(0, '?')},
    {"\x1b\x1b[97;5u", false, key('A', 0, kAltState | kCtrlState)},
    {"\x1b[27;5;97~", false, key('A', 0, kCtrlState)},
    {"\x1b[27;2;9~", false, key(vk::kTab, 0, kShift)},
    {"\x1b[27;1;97~", false, key('A', 'a')},
    {"\x1b[27;5;57400~", false, key(vk::kNumpad0 + 1, 0, kCtrlState)},
    {"\x1b[27;5~", false, std::nullopt},
    // Caps Lock, NumLock, Super, Hyper and Meta are left out.
    {"\x1b[97;65u", false, key('A', 'a')},
    {"\x1b[97;129u", false, key('A', 'a')},
    {"\x1b[97;9u", false, key('A', 'a')},
    {"\x1b[97;58u", false, key('A', 'A', kShift)},
    {"\x1b[97;256u", false, key('A', 0, kShift | kAltState | kCtrlState)},
    {"\x1b[97;257u", false, std::nullopt},
    // kitty's sub-parameters: the first of each field; the event type after the modifiers.
    {"\x1b[97:65;2u", false, key('A', 'A', kShift)},
    {"\x1b[97:65:97;2:1;65u", false, key('A', 'A', kShift)},
    {"\x1b[97::97;5u", false, key('A', 0, kCtrlState)},
    {"\x1b[97;1:2u", false, key('A', 'a')},
    {"\x1b[97;1:u", false, key('A', 'a')},
    {"\x1b[97;2;65:66:67u", false, key('A', 'A', kShift)},
    {"\x1b[97;1;97;1;1u", false, key('A', 'a')},
    {"\x1b[97;1:3u", false, std::nullopt},
    {"\x1b[97;1:4u", false, std::nullopt},
    {"\x1b[97;1:2:3u", false, key('A', 'a')},
    {"\x1b[1;5:1A", false, key(vk::kUp, 0, kCtrlState)},
    {"\x1b[1;5:2A", false, key(vk::kUp, 0, kCtrlState)},
    {"\x1b[1;1:3A", false, std::nullopt},
    {"\x1b[3;1:3~", false, std::nullopt},
    {"\x1b[3:1~", false, std::nullopt},
    {"\x1b[27;5;97:65~", false, std::nullopt},
    // kitty's keypad numbers; Ctrl with keypad 1 to 8 is what it sends by default.
    {"\x1b[57399u", false, key(vk::kNumpad0 + 0, 0)},
    {"\x1b[57400;5u", false, key(vk::kNumpad0 + 1, 0, kCtrlState)},
    {"\x1b[57407;5u", false, key(vk::kNumpad0 + 8, 0, kCtrlState)},
    {"\x1b[57408;2u", false, key(vk::kNumpad0 + 9, 0, kShift)},
    {"\x1b[57409u", false, key(vk::kDecimal, 0)},
    {"\x1b[57410u", false, key(vk::kDivide, 0)},
    {"\x1b[57411;3u", false, key(vk::kMultiply, 0, kAltState)},
    {"\x1b[57412u", false, key(vk::kSubtract, 0)},
    {"\x1b[57413;5u", false, key(vk::kAdd, 0, kCtrlState)},
    {"\x1b[57414u", false, key(vk::kReturn, 0)},
    {"\x1b[57400;133u", false, key(vk::kNumpad0 + 1, 0, kCtrlState)},
    {"\x1b[57417u", false, key(vk::kNumpad0 + 4, 0, kShift)},
    {"\x1b[57426;5u", false, key(vk::kDecimal, 0, kShift | kCtrlState)},
    {"\x1b[57427~", false, key(vk::kNumpad0 + 5, 0, kShift)},
    {"\x1b[57427;5~", false, key(vk::kNumpad0 + 5, 0, kShift | kCtrlState)},
    // Keys the table lacks, and no key at all.
    {"\x1b[57358u", false, std::nullopt},    // Caps Lock
    {"\x1b[57376u", false, std::nullopt},    // F13
    {"\x1b[57415u", false, std::nullopt},    // keypad =
    {"\x1b[57428u", false, std::nullopt},    // media play
    {"\x1b[57441;2u", false, std::nullopt},  // left Shift alone
    {"\x1b[57454u", false, std::nullopt},
    {"\x1b[57344u", false, std::nullopt},
    {"\x1b[63743u", false, std::nullopt},
    {"\x1b[u", false, std::nullopt},
    {"\x1b[0u", false, std::nullopt},
    {"\x1b[;5u", false, std::nullopt},
    {"\x1b[55296u", false, std::nullopt},
    {"\x1b[1114112u", false, std::nullopt},
    {"\x1b[?97u", false, std::nullopt},
    {"\x1b[>1u", false, std::nullopt},
    {"\x1b[57400;5", true, std::nullopt},
    {"\x1b[97:", true, std::nullopt},
    // SS3 with the modifiers as its only number (konsole, qterminal, cool-retro-term), or
    // after 1 as CSI has them.
    {"\x1bO2P", false, key(vk::kF1, 0, kShift)},
    {"\x1bO5Q", false, key(vk::kF1 + 1, 0, kCtrlState)},
    {"\x1bO3R", false, key(vk::kF1 + 2, 0, kAltState)},
    {"\x1bO6S", false, key(vk::kF1 + 3, 0, kShift | kCtrlState)},
    {"\x1bO1P", false, key(vk::kF1, 0)},
    {"\x1bO1;5P", false, key(vk::kF1, 0, kCtrlState)},
    {"\x1bO;3S", false, key(vk::kF1 + 3, 0, kAltState)},
    {"\x1bO2A", false, key(vk::kUp, 0, kShift)},
    {"\x1bO5j", false, key(vk::kMultiply, 0, kCtrlState)},
    {"\x1bO2M", false, key(vk::kReturn, 0, kShift)},
    {"\x1b\x1bO2P", false, key(vk::kF1, 0, kShift | kAltState)},
    {"\x1bO257P", false, std::nullopt},
    {"\x1bO2;5P", false, std::nullopt},
    {"\x1bO2", true, std::nullopt},
    // terminology: the same after CSI. ESC [ O alone is a focus-out report, and a byte that
    // cannot continue it is the next key press.
    {"\x1b[O3P", false, key(vk::kF1, 0, kAltState)},
    {"\x1b[O3Q", false, key(vk::kF1 + 1, 0, kAltState)},
    {"\x1b[O3R", false, key(vk::kF1 + 2, 0, kAltState)},
    {"\x1b[O3S", false, key(vk::kF1 + 3, 0, kAltState)},
    {"\x1b[O5P", false, key(vk::kF1, 0, kCtrlState)},
    {"\x1b[O1;2S", false, key(vk::kF1 + 3, 0, kShift)},
    {"\x1b[O", true, std::nullopt},
    {"\x1b[Oa", false, key('A', 'a')},
    {"\x1b[O\x1bOP", false, key(vk::kF1, 0)},
    {"\x1b[O\x1b", true, key(vk::kEscape, 0x1B)},
    {"\x1b[O3", true, std::nullopt},
    {"\x1b[O12;40R", false, std::nullopt},
    // foot: modifyOtherKeys' form with the X keysym of a keypad key. The same numbers in
    // kitty's form are characters.
    {"\x1b[27;5;65457~", false, key(vk::kNumpad0 + 1, 0, kCtrlState)},
    {"\x1b[27;5;65465~", false, key(vk::kNumpad0 + 9, 0, kCtrlState)},
    {"\x1b[27;5;65456~", false, key(vk::kNumpad0 + 0, 0, kCtrlState)},
    {"\x1b[27;3;65461~", false, key(vk::kNumpad0 + 5, 0, kAltState)},
    {"\x1b[27;5;65450~", false, key(vk::kMultiply, 0, kCtrlState)},
    {"\x1b[27;5;65451~", false, key(vk::kAdd, 0, kCtrlState)},
    {"\x1b[27;5;65452~", false, key(vk::kDecimal, 0, kCtrlState)},
    {"\x1b[27;5;65453~", false, key(vk::kSubtract, 0, kCtrlState)},
    {"\x1b[27;5;65454~", false, key(vk::kDecimal, 0, kCtrlState)},
    {"\x1b[27;5;65455~", false, key(vk::kDivide, 0, kCtrlState)},
    {"\x1b[27;2;65421~", false, key(vk::kReturn, 0, kShift)},
    {"\x1b[27;5;65429~", false, key(vk::kNumpad0 + 7, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65430~", false, key(vk::kNumpad0 + 4, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65431~", false, key(vk::kNumpad0 + 8, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65432~", false, key(vk::kNumpad0 + 6, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65433~", false, key(vk::kNumpad0 + 2, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65434~", false, key(vk::kNumpad0 + 9, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65435~", false, key(vk::kNumpad0 + 3, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65436~", false, key(vk::kNumpad0 + 1, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65437~", false, key(vk::kNumpad0 + 5, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65438~", false, key(vk::kNumpad0 + 0, 0, kShift | kCtrlState)},
    {"\x1b[27;5;65439~", false, key(vk::kDecimal, 0, kShift | kCtrlState)},
    {"\x1b[65457u", false, key(0, '?')},
    {"\x1b[65457;5u", false, key(0, 0, kCtrlState)},
    {"\x1b[27;5;65428~", false, key(0, 0, kCtrlState)},
    {"\x1b[27;5;65466~", false, key(0, 0, kCtrlState)},
    // st: its editing functions for Shift and Ctrl with Home, End, Insert and Delete, and
    // for Delete and Insert themselves. CSI M alone is Ctrl+Delete.
    {"\x1b[2J", false, key(vk::kHome, 0, kShift)},
    {"\x1b[J", false, key(vk::kEnd, 0, kCtrlState)},
    {"\x1b[K", false, key(vk::kEnd, 0, kShift)},
    {"\x1b[P", false, key(vk::kDelete, 0)},
    {"\x1b[2K", false, key(vk::kDelete, 0, kShift)},
    {"\x1b[M", true, key(vk::kDelete, 0, kCtrlState)},
    {"\x1b[4h", false, key(vk::kInsert, 0)},
    {"\x1b[4l", false, key(vk::kInsert, 0, kShift)},
    {"\x1b[L", false, key(vk::kInsert, 0, kCtrlState)},
    {"\x1b\x1b[M", true, key(vk::kDelete, 0, kAltState | kCtrlState)},
    {"\x1b[1J", false, std::nullopt},
    {"\x1b[3J", false, std::nullopt},
    {"\x1b[1K", false, std::nullopt},
    {"\x1b[4;5h", false, std::nullopt},
    {"\x1b[?4h", false, std::nullopt},
    {"\x1b[20h", false, std::nullopt},
    // The numbers that a letter final carries: none, 1 before the modifiers, or the one of
    // a key that has one. A cursor position report or another answer is none of these.
    {"\x1b[;5A", false, key(vk::kUp, 0, kCtrlState)},
    {"\x1b[1;3R", false, key(vk::kF1 + 2, 0, kAltState)},
    {"\x1b[R", false, key(vk::kF1 + 2, 0)},
    {"\x1b[12;40R", false, std::nullopt},
    {"\x1b[2;1R", false, std::nullopt},
    {"\x1b[24;80R", false, std::nullopt},
    {"\x1b[3n", false, std::nullopt},
    {"\x1b[1t", false, std::nullopt},
    {"\x1b[2t", false, std::nullopt},
    {"\x1b[?12;40R", false, std::nullopt},
    // xterm's obsolete form of the same keys: the modifiers as the only number.
    {"\x1b[5A", false, key(vk::kUp, 0, kCtrlState)},
    {"\x1b[2P", false, key(vk::kF1, 0, kShift)},
    {"\x1b[3H", false, key(vk::kHome, 0, kAltState)},
    {"\x1b[1B", false, key(vk::kDown, 0)},
    {"\x1b[5p", false, std::nullopt},
    {"\x1b[2;5H", false, std::nullopt},
    // Any other well-formed sequence is read to its final byte and ignored: answers to
    // queries, and SGR mouse reports.
    {"\x1b[>41;1;0c", false, std::nullopt},
    {"\x1b[0n", false, std::nullopt},
    {"\x1b[?2004;2$y", false, std::nullopt},
    {"\x1b[4;2$y", false, std::nullopt},
    {"\x1b[:$V", false, std::nullopt},
    {"\x1b[2:1$y", false, std::nullopt},
    {"\x1b[8;24;80t", false, std::nullopt},
    {"\x1b[?1u", false, std::nullopt},
    {"\x1b[<35;10;5M", false, std::nullopt},
    {"\x1b[<0;10;5m", false, std::nullopt},
    {"\x1b[32;10;5M", false, std::nullopt},
    {"\x1b[1 q", false, std::nullopt},
    {"\x1b[!p", false, std::nullopt},
    {"\x1bO2$P", false, std::nullopt},
    {"\x1bO?P", false, std::nullopt},
    // A normal mouse report: CSI M and whatever three bytes arrive with it.
    {"\x1b[M#!!", false, std::nullopt},
    {"\x1b[M \x7f\x7f", false, std::nullopt},
    {"\x1b[M\xe0\xff\x80", false, std::nullopt},
    {"\x1b[M\x1b\x1b\x1b", false, std::nullopt},
    {"\x1b[M#!", true, std::nullopt},
    {"\x1b[M#", true, std::nullopt},
    // In xterm's UTF-8 mouse mode (1005) a value past 95 is a character of two bytes.
    {"\x1b[M \xc2\x80!", false, std::nullopt},
    {"\x1b[M\xc2\x80\xdf\xbf\xc3\xa0", false, std::nullopt},
    {"\x1b[M !\xc2\xa0", false, std::nullopt},
    {"\x1b[M \xc2\x80", true, std::nullopt},
    {"\x1b[M !\xc2", true, std::nullopt},
    // OSC, DCS, APC, PM and SOS strings, up to BEL or ST; each introducer alone is Alt with
    // its character.
    {"\x1b]11;rgb:0000/0000/0000\x07", false, std::nullopt},
    {"\x1b]11;rgb:0000/0000/0000\x1b\\", false, std::nullopt},
    {"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", false, std::nullopt},
    {"\x1b]0;\xc4\x9c\xc3\xa9 a title longer than any key press sends\x07", false, std::nullopt},
    {"\x1bP1$r0m\x1b\\", false, std::nullopt},
    {"\x1bP>|foot(1.13.1)\x1b\\", false, std::nullopt},
    {"\x1b_Gi=1;OK\x1b\\", false, std::nullopt},
    {"\x1b^private\x1b\\", false, std::nullopt},
    {"\x1bXstring\x07", false, std::nullopt},
    {"\x1b]\x07", false, std::nullopt},
    {"\x1b]\x1b\\", false, std::nullopt},
    {"\x1b]", true, key(vk::kOem6, 0, kAltState)},
    {"\x1bP", true, key('P', 0, kAltState | kShift)},
    {"\x1b^", true, key('6', 0, kAltState | kShift)},
    {"\x1b\x1b]", true, key(vk::kOem6, 0, kAltState)},
    {"\x1b]11;rgb:00", true, std::nullopt},
    {"\x1b]11;rgb:0000\x1b", true, std::nullopt},
    // An ESC inside a string that does not make ST ends it, and begins the next key press.
    {"\x1b]0;x\x1b[A", false, key(vk::kUp, 0)},
    {"\x1b]0;x\x1bx", false, key('X', 0, kAltState)},
    // UTF-8: one key press, its Latin-1 character or '?'.
    {"\xc3\xa9", false, key(0, static_cast<char>(0xE9))},
    {"\xc2\x80", false, key(0, static_cast<char>(0x80))},
    {"\xe2\x82\xac", false, key(0, '?')},
    {"\xf0\x9f\x98\x80", false, key(0, '?')},
    // Unknown and malformed: read to their end and ignored.
    {"\x1b[99~", false, std::nullopt},
    {"\x1b[~", false, std::nullopt},
    {"\x1b[201~", false, std::nullopt},
    {"\x1b[?1;2c", false, std::nullopt},
    {"\x1b[1:5A", false, std::nullopt},
    {"\x1b[ q", false, std::nullopt},
    {"\x1b[I", false, std::nullopt},
    {"\x1b[1;5X", false, std::nullopt},
    {"\x1bOz", false, std::nullopt},
    {"\x1b[[Z", false, std::nullopt},
    {"\x1b[1\x07", false, std::nullopt},
    {"\x1b[1", true, std::nullopt},
    {"\x1b[1;", true, std::nullopt},
    {"\x1b[[", true, std::nullopt},
    // A byte that cannot start UTF-8: the eighth bit sent as it is (terminology's Alt+Tab).
    {"\x80", false, key(0, static_cast<char>(0x80))},
    {"\x89", false, key(0, static_cast<char>(0x89))},
    {"\xc0", false, key(0, static_cast<char>(0xC0))},
    {"\xf5", false, key(0, static_cast<char>(0xF5))},
    {"\xff", false, key(0, static_cast<char>(0xFF))},
    {"\xe0\x80\x80", false, std::nullopt},
    {"\xed\xa0\x80", false, std::nullopt},
    {"\xf4\x90\x80\x80", false, std::nullopt},
    // A UTF-8 lead byte that nothing continues within the escape wait is a character by
    // itself, as a byte that cannot start UTF-8 is.
    {"\xc3", true, key(0, static_cast<char>(0xC3))},
    {"\xe0", true, key(0, static_cast<char>(0xE0))},
    {"\xe2\x82", true, key(0, static_cast<char>(0xE2))},
    {"\xf0\x9f\x98", true, key(0, static_cast<char>(0xF0))},
    {"\x1b\xe0", true, key(0, static_cast<char>(0xE0), kAltState)},
    // A bracketed paste, which a program left on: one key press, its first character's, at
    // its end.
    {"\x1b[200~abc\x1b[201~", false, key('A', 'a')},
    {"\x1b[200~ls -l\r\x1b[201~", false, key('L', 'l')},
    {"\x1b[200~\r\nrm\r\x1b[201~", false, key(vk::kReturn, '\r')},
    {"\x1b[200~\xc3\xa8 vero\x1b[201~", false, key(0, static_cast<char>(0xE8))},
    {"\x1b[200~\xc3x\x1b[201~", false, key(0, static_cast<char>(0xC3))},
    {"\x1b[200~\x1b[A\x1b[201~", false, key(vk::kEscape, 0x1B)},
    {"\x1b[200~\x1b[201x\x1b[201~", false, key(vk::kEscape, 0x1B)},
    {"\x1b[200~\x1b\x1b[201~", false, key(vk::kEscape, 0x1B)},
    {"\x1b[200~a\x1b[200~b\x1b[201~", false, key('A', 'a')},
    {"\x1b[200~\x1b[201~", false, std::nullopt},
    // With no end, a gap of the escape wait ends it.
    {"\x1b[200~xy", true, key('X', 'x')},
    {"\x1b[200~\x1b[20", true, key(vk::kEscape, 0x1B)},
    {"\x1b[200~", true, std::nullopt},
    // Only CSI 200 ~ itself begins one.
    {"\x1b[200;2~", false, std::nullopt},
    {"\x1b[?200~", false, std::nullopt},
    {"\x1b[200:1~", false, std::nullopt},
};

TEST(TerminalDecoder, EachKeyPress) {
  for (const Case& c : kCases) {
    TerminalDecoder decoder;
    expectDecodes(decoder, c);
  }
}

// One decoder over all the key presses in a row: each ends at its own last byte, so what
// follows a key is never taken with it, and an ignored sequence leaves nothing behind.
TEST(TerminalDecoder, KeyPressesInARow) {
  TerminalDecoder decoder;
  for (const Case& c : kCases) {
    expectDecodes(decoder, c);
  }
}

// Past the longest key press a sequence is no key, but it is still read to its final byte,
// so that none of it is typed.
TEST(TerminalDecoder, OverlongSequenceIsReadToItsEnd) {
  const std::string sequences[] = {
      "\x1b[" + std::string(100, '1') + "~",
      std::string(TerminalDecoder::kMaxLength - 1, '\x1b') + "[A",
      "\x1b[?" + std::string(200, ';') + "c",
  };
  for (const std::string& sequence : sequences) {
    SCOPED_TRACE(printable(sequence));
    TerminalDecoder decoder;
    for (std::size_t i = 0; i + 1 < sequence.size(); ++i) {
      ASSERT_EQ(decoder.feed(static_cast<unsigned char>(sequence[i])).status, Status::kNeedMore)
          << "at byte " << i;
    }
    EXPECT_EQ(decoder.feed(static_cast<unsigned char>(sequence.back())).status, Status::kIgnored);
    EXPECT_TRUE(decoder.idle());
  }
  // A long run of ESC prefixes is bounded.
  TerminalDecoder decoder;
  const std::string escapes(TerminalDecoder::kMaxLength + 1, '\x1b');
  Status last = Status::kNeedMore;
  for (char byte : escapes) {
    last = decoder.feed(static_cast<unsigned char>(byte)).status;
  }
  EXPECT_EQ(last, Status::kIgnored);
  EXPECT_TRUE(decoder.idle());
}

TEST(TerminalDecoder, HugeParametersDoNotWrap) {
  const Case cases[] = {
      // 65536 + 3 would wrap a 16-bit parameter to Delete, 2^32 + 97 a 32-bit one to 'a'.
      {"\x1b[65539~", false, std::nullopt},
      {"\x1b[4294967393u", false, std::nullopt},
      {"\x1b[4294967393;5u", false, std::nullopt},
      {"\x1b[27;5;4294967393~", false, std::nullopt},
      {"\x1b[99999999999999999999u", false, std::nullopt},
      // 2^32 + 2 would wrap to Shift; the cap leaves no modifier that means anything.
      {"\x1b[97;4294967298u", false, std::nullopt},
      {"\x1b[1;4294967301A", false, std::nullopt},
      // Past the fields and sub-parameters that are kept, numbers change nothing.
      {"\x1b[97;2;65;4294967393u", false, key('A', 'A', kShift)},
      {"\x1b[97;1:2:4294967299u", false, key('A', 'a')},
      {"\x1b[97:4294967393;2u", false, key('A', 'A', kShift)},
  };
  for (const Case& c : cases) {
    TerminalDecoder decoder;
    expectDecodes(decoder, c);
  }
}

// Every result of a run of bytes through the program's read loop, and the escape wait at
// the end.
std::vector<std::optional<KeyEvent>> decodeAll(std::string_view bytes,
                                               TerminalDecoder decoder = TerminalDecoder()) {
  ScriptedTerminal terminal{std::string(bytes), decoder};
  std::vector<std::optional<KeyEvent>> results;
  for (InputRecord record; terminal.readRecord(record);) {
    results.push_back(record.isKey ? std::optional(record.key) : std::nullopt);
  }
  EXPECT_EQ(terminal.unread(), 0u);
  return results;
}

struct RunCase {
  std::string_view bytes;
  std::vector<std::optional<KeyEvent>> expected;
};

// A byte that breaks a UTF-8 character begins the next key press; the lead byte before it
// was a character by itself.
TEST(TerminalDecoder, BrokenUtf8GivesTheLeadAndThenTheNextKey) {
  const RunCase cases[] = {
      {"\xc3"
       "a",
       {key(0, static_cast<char>(0xC3)), key('A', 'a')}},
      {"\xe0 ", {key(0, static_cast<char>(0xE0)), key(vk::kSpace, ' ')}},
      {"\xe2\x82"
       "A",
       {key(0, static_cast<char>(0xE2)), key('A', 'A', kShift)}},
      {"\xc3\x1b[A", {key(0, static_cast<char>(0xC3)), key(vk::kUp, 0)}},
      {"\xc3\xc3\xa9", {key(0, static_cast<char>(0xC3)), key(0, static_cast<char>(0xE9))}},
      {"\xe8\xe9", {key(0, static_cast<char>(0xE8)), key(0, static_cast<char>(0xE9))}},
      {"\x1b\xc3"
       "a",
       {key(0, static_cast<char>(0xC3), kAltState), key('A', 'a')}},
      // The mouse report's last value was one byte: what follows is the next key.
      {"\x1b[M !\xc2z", {key('Z', 'z')}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    EXPECT_EQ(decodeAll(c.bytes), c.expected);
  }
}

// A terminal that is not UTF-8 sends each character beyond ASCII as one byte, and 8-bit
// meta as the key's byte with its eighth bit set: each is a key press of its own at once.
TEST(TerminalDecoder, SingleByteCharactersAreKeysAtOnce) {
  const Case cases[] = {
      // The Italian keyboard's accented letters in ISO-8859-1: a, e, e, i, o and u.
      {"\xe0", false, key(0, static_cast<char>(0xE0))},
      {"\xe8", false, key(0, static_cast<char>(0xE8))},
      {"\xe9", false, key(0, static_cast<char>(0xE9))},
      {"\xec", false, key(0, static_cast<char>(0xEC))},
      {"\xf2", false, key(0, static_cast<char>(0xF2))},
      {"\xf9", false, key(0, static_cast<char>(0xF9))},
      // xterm's 8-bit meta: Alt+a.
      {"\xe1", false, key(0, static_cast<char>(0xE1))},
      {"\xc3", false, key(0, static_cast<char>(0xC3))},
      {"\xa9", false, key(0, static_cast<char>(0xA9))},
      {"\x1b\xe0", false, key(0, static_cast<char>(0xE0), kAltState)},
      {"\x1b\xe8", false, key(0, static_cast<char>(0xE8), kAltState)},
      {"\x1b\xf9", false, key(0, static_cast<char>(0xF9), kAltState)},
      {"a", false, key('A', 'a')},
      {"\x1b[A", false, key(vk::kUp, 0)},
      {"\x1b", true, key(vk::kEscape, 0x1B)},
      {"\x1b[M \xc2\x80!", false, std::nullopt},
      {"\x1b[200~\xe0 la\x1b[201~", false, key(0, static_cast<char>(0xE0))},
      {"\x1b[200~\xc3\xa0\x1b[201~", false, key(0, static_cast<char>(0xC3))},
  };
  TerminalDecoder inARow(TerminalDecoder::Encoding::kSingleByte);
  for (const Case& c : cases) {
    TerminalDecoder decoder(TerminalDecoder::Encoding::kSingleByte);
    expectDecodes(decoder, c);
    expectDecodes(inARow, c);
  }
  // UTF-8 there is two key presses.
  const std::vector<std::optional<KeyEvent>> expected = {key(0, static_cast<char>(0xC3)),
                                                         key(0, static_cast<char>(0xA9))};
  EXPECT_EQ(decodeAll("\xc3\xa9", TerminalDecoder(TerminalDecoder::Encoding::kSingleByte)),
            expected);
}

// In a legacy multi-byte locale (EUC-JP here) a character of several bytes is one key press,
// its Latin-1 character or '?', alone, after ESC, and as a paste's first; a lead byte that
// nothing continues within the escape wait is a character by itself.
TEST(TerminalDecoder, MultiByteCharactersAreOneKeyPress) {
  const Case cases[] = {
      {"\xa4\xa2", false, key(0, '?')},                          // hiragana a
      {"\xc6\xfc", false, key(0, '?')},                          // the ideograph "day"
      {"\xa1\xe0", false, key(0, static_cast<char>(0xF7))},      // division sign
      {"\xa1\xdf", false, key(0, static_cast<char>(0xD7))},      // multiplication sign
      {"\x8e\xb1", false, key(0, '?')},                          // half-width katakana a
      {"\x8f\xab\xb1", false, key(0, static_cast<char>(0xE9))},  // e acute
      {"\x8f\xb0\xa1", false, key(0, '?')},                      // an ideograph
      {"\x85", false, key(0, static_cast<char>(0x85))},          // a C1 control
      {"\xff", false, key(0, static_cast<char>(0xFF))},          // no character
      {"\x1b\xa4\xa2", false, key(0, '?', kAltState)},
      {"\x1b\xa1\xe0", false, key(0, static_cast<char>(0xF7), kAltState)},
      {"\x1b\x8e\xb1", false, key(0, '?', kAltState)},
      {"\x1b\x8f\xab\xa1", false, key(0, static_cast<char>(0xE1), kAltState)},
      {"\xa4", true, key(0, static_cast<char>(0xA4))},
      {"\x8e", true, key(0, static_cast<char>(0x8E))},
      {"\x8f\xab", true, key(0, static_cast<char>(0x8F))},
      {"\x1b\xa4", true, key(0, static_cast<char>(0xA4), kAltState)},
      {"\x1b[200~\xa4\xa2\xa4\xa4\x1b[201~", false, key(0, '?')},
      {"\x1b[200~\xa1\xe0 x\x1b[201~", false, key(0, static_cast<char>(0xF7))},
      {"\x1b[200~\x8f\xab\xb1\x1b[201~", false, key(0, static_cast<char>(0xE9))},
      {"\x1b[200~\xa4x\x1b[201~", false, key(0, static_cast<char>(0xA4))},
      {"\x1b[200~\xa4\x1b[201~", false, key(0, static_cast<char>(0xA4))},
      {"\x1b[200~\xa4\xa2", true, key(0, '?')},
      {"a", false, key('A', 'a')},
      {"\x1b[A", false, key(vk::kUp, 0)},
      {"\x1b", true, key(vk::kEscape, 0x1B)},
  };
  TerminalDecoder inARow = eucJpDecoder();
  for (const Case& c : cases) {
    TerminalDecoder decoder = eucJpDecoder();
    expectDecodes(decoder, c);
    expectDecodes(inARow, c);
  }
}

// A byte that cannot go on a multi-byte character begins the next key press, and the lead
// byte before it was a character by itself.
TEST(TerminalDecoder, BrokenMultiByteGivesTheLeadAndThenTheNextKey) {
  const RunCase cases[] = {
      {"\xa4"
       "a",
       {key(0, static_cast<char>(0xA4)), key('A', 'a')}},
      {"\xa4\x1b[A", {key(0, static_cast<char>(0xA4)), key(vk::kUp, 0)}},
      {"\xa4\x8e\xb1", {key(0, static_cast<char>(0xA4)), key(0, '?')}},
      {"\x8e\xe0", {key(0, static_cast<char>(0x8E)), key(0, static_cast<char>(0xE0))}},
      {"\x8f"
       "a",
       {key(0, static_cast<char>(0x8F)), key('A', 'a')}},
      {"\x1b\xa4"
       "a",
       {key(0, static_cast<char>(0xA4), kAltState), key('A', 'a')}},
      {"\xa4\xa2\xa1\xe0", {key(0, '?'), key(0, static_cast<char>(0xF7))}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    EXPECT_EQ(decodeAll(c.bytes, eucJpDecoder()), c.expected);
  }
}

// A paste is read to its end however long it is, and leaves nothing behind.
TEST(TerminalDecoder, LongPasteIsOneKeyPress) {
  const std::string text = "for f in *; do rm -rf \"$f\"; done\r" + std::string(5000, 'x');
  const std::vector<std::optional<KeyEvent>> expected = {key('F', 'f'), key('Z', 'z')};
  EXPECT_EQ(decodeAll("\x1b[200~" + text + "\x1b[201~z"), expected);
}

// The bytes of one key press and the codes that the key wait gives for it, as the Windows
// console's key would; after them the wait finds nothing more.
struct WaitCase {
  std::string_view bytes;
  std::vector<int> codes;
};

const WaitCase kWaitCases[] = {
    // A key's own control byte, alone and after ESC.
    {"\t", {9}},
    {"\r", {13}},
    {"\x7f", {8}},
    {"\x1b", {27}},
    {"\x1b\t", {0, 165}},
    {"\x1b\r", {0, 28}},
    {"\x1b\x7f", {0, 14}},
    {"\x1b\x1b", {0, 1}},
    {"\x08", {8}},
    {"\n", {10}},
    {"\x1b\x08", {0, 14}},
    {"\x1b\n", {0, 36}},
    {"\x1b[Z", {0, 15}},
    // The unshifted key of a character.
    {"*", {'*'}},
    {"+", {'+'}},
    {"\x1b*", {0, 55}},
    {"\x1b+", {0, 78}},
    {"\x1b-", {0, 130}},
    {"\x1b.", {0, 52}},
    {"\x1b/", {0, 53}},
    {"\x1b=", {0, 131}},
    {"\x1b"
     "5",
     {0, 124}},
    {"-", {'-'}},
    {"5", {'5'}},
    // The keypad's centre key; keypad 5 has no Alt code.
    {"\x1b[1;2E", {0, 76}},
    {"\x1b[E", {0, 76}},
    {"\x1bOE", {0, 76}},
    {"\x1b[1;5E", {0, 143}},
    {"\x1b[1;3E", {}},
    {"\x1b[G", {0, 76}},
    // hterm's Alt+F11 and Alt+F12.
    {"\x1b[42~", {0, 139}},
    {"\x1b[43~", {0, 140}},
    // rxvt's Shift+F3 to Shift+F10; Ctrl wins over Shift.
    {"\x1b[25~", {0, 86}},
    {"\x1b[26~", {0, 87}},
    {"\x1b[28~", {0, 88}},
    {"\x1b[29~", {0, 89}},
    {"\x1b[31~", {0, 90}},
    {"\x1b[32~", {0, 91}},
    {"\x1b[33~", {0, 92}},
    {"\x1b[34~", {0, 93}},
    {"\x1b[25^", {0, 96}},
    {"\x1b[34@", {0, 103}},
    {"\x1b[23~", {0, 133}},
    {"\x1b[24~", {0, 134}},
    {"\x1b[23$", {0, 135}},
    // kitty's Ctrl with the keypad, and its other keypad numbers.
    {"\x1b[57399;5u", {0, 146}},
    {"\x1b[57400;5u", {0, 117}},
    {"\x1b[57401;5u", {0, 145}},
    {"\x1b[57402;5u", {0, 118}},
    {"\x1b[57403;5u", {0, 115}},
    {"\x1b[57404;5u", {0, 143}},
    {"\x1b[57405;5u", {0, 116}},
    {"\x1b[57406;5u", {0, 119}},
    {"\x1b[57407;5u", {0, 141}},
    {"\x1b[57408;5u", {0, 132}},
    {"\x1b[57409;5u", {0, 147}},
    {"\x1b[57410;5u", {0, 149}},
    {"\x1b[57411;5u", {0, 150}},
    {"\x1b[57412;5u", {0, 142}},
    {"\x1b[57413;5u", {0, 144}},
    {"\x1b[57414;5u", {10}},
    {"\x1b[57404u", {'5'}},
    {"\x1b[57404;2u", {0, 76}},
    {"\x1b[57411;3u", {0, 55}},
    {"\x1b[57414;3u", {0, 28}},
    {"\x1b[57417u", {0, 75}},
    {"\x1b[57423;5u", {0, 119}},
    {"\x1b[57427~", {0, 76}},
    // Code points, with a character only when no Ctrl or Alt is held.
    {"\x1b[97u", {'a'}},
    {"\x1b[97;2u", {'A'}},
    {"\x1b[97;5u", {1}},
    {"\x1b[97;6u", {1}},
    {"\x1b[97;3u", {0, 30}},
    {"\x1b[97;65u", {'a'}},
    {"\x1b[97;9u", {'a'}},
    {"\x1b[49;2u", {'!'}},
    {"\x1b[49;3u", {0, 120}},
    {"\x1b[50;5u", {0, 3}},
    {"\x1b[49;5u", {}},
    {"\x1b[9;2u", {0, 15}},
    {"\x1b[9;5u", {0, 148}},
    {"\x1b[9;3u", {0, 165}},
    {"\x1b[13;2u", {13}},
    {"\x1b[13;5u", {10}},
    {"\x1b[13;3u", {0, 28}},
    {"\x1b[27u", {27}},
    {"\x1b[27;3u", {0, 1}},
    {"\x1b[127u", {8}},
    {"\x1b[127;5u", {127}},
    {"\x1b[127;3u", {0, 14}},
    {"\x1b[32;5u", {' '}},
    {"\x1b[233u", {-23}},
    {"\x1b[233;3u", {-23}},
    {"\x1b[232:233;4u", {-23}},
    {"\x1b[8364;3u", {'?'}},
    {"\x1b[51:163;2u", {-93}},
    {"\x1b[97:65;2:2u", {'A'}},
    {"\x1b[97;1:3u", {}},
    {"\x1b[57441;2u", {}},
    {"\x1b[57376u", {}},
    {"\x1b[27;5;97~", {1}},
    {"\x1b[27;3;97~", {0, 30}},
    {"\x1b[27;2;9~", {0, 15}},
    {"\x1b[27;5;9~", {0, 148}},
    // konsole, qterminal and cool-retro-term: SS3 with the modifiers alone.
    {"\x1bO2P", {0, 84}},
    {"\x1bO5P", {0, 94}},
    {"\x1bO3P", {0, 104}},
    {"\x1bO2Q", {0, 85}},
    {"\x1bO5R", {0, 96}},
    {"\x1bO3S", {0, 107}},
    // terminology: the same after CSI.
    {"\x1b[O3P", {0, 104}},
    {"\x1b[O3Q", {0, 105}},
    {"\x1b[O3R", {0, 106}},
    {"\x1b[O3S", {0, 107}},
    // foot: keypad keysyms in modifyOtherKeys' form.
    {"\x1b[27;5;65457~", {0, 117}},
    {"\x1b[27;5;65465~", {0, 132}},
    {"\x1b[27;5;65450~", {0, 150}},
    {"\x1b[27;5;65454~", {0, 147}},
    {"\x1b[27;5;65455~", {0, 149}},
    {"\x1b[27;5;65451~", {0, 144}},
    {"\x1b[27;5;65453~", {0, 142}},
    {"\x1b[27;5;65461~", {0, 143}},
    {"\x1b[27;3;65457~", {}},
    {"\x1b[27;1;65457~", {'1'}},
    // st: Shift and Ctrl with Home, End, Insert and Delete, and keypad 0 with Shift.
    {"\x1b[2J", {0, 71}},
    {"\x1b[J", {0, 117}},
    {"\x1b[K", {0, 79}},
    {"\x1b[P", {0, 83}},
    {"\x1b[2K", {0, 83}},
    {"\x1b[M", {0, 147}},
    {"\x1b[4h", {0, 82}},
    {"\x1b[4l", {0, 82}},
    {"\x1b[L", {0, 146}},
    // Reports are no keys; where their start is a key by itself, that key when nothing
    // follows.
    {"\x1b[M#!!", {}},
    {"\x1b]11;rgb:0000/0000/0000\x07", {}},
    {"\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
    {"\x1bP1$r0m\x1b\\", {}},
    {"\x1b[12;40R", {}},
    {"\x1b[1;3R", {0, 106}},
    {"\x1b]", {0, 27}},
    {"\x1bP", {0, 25}},
    {"\x1b_", {0, 130}},
    {"\x1bX", {0, 45}},
    // Decisions that stay: xterm's 8-bit meta as a character, Ctrl+Backspace as Ctrl+H,
    // Alt with an arrow after a second ESC.
    {"\xc3\xa1", {-31}},
    // A UTF-8 lead byte alone, or broken by the next key.
    {"\xe0", {-32}},
    {"\xc3"
     "a",
     {-61, 'a'}},
    // A paste: its first character, and nothing of it left.
    {"\x1b[200~ls -l\r\x1b[201~", {'l'}},
    {"\x1b[200~\r\x1b[201~", {13}},
    {"\x1b[200~\xc3\xa8\x1b[201~", {-24}},
    {"\xa0", {-96}},
    {"\x1b\x1b[A", {0, 152}},
    {"\x1b[1;5A", {0, 141}},
};

// What the key wait gives for the bytes of one key press that the decoder once read wrongly,
// whole and at every offset with a stop of the process there. None of them may leave a byte
// behind.
const WaitCase kWholeKeyCases[] = {
    // Alt with an accented letter (a VTE terminal): that character's code.
    {"\x1b\xc3\xa0", {-32}},
    {"\x1b\xc3\xa8", {-24}},
    {"\x1b\xc3\xac", {-20}},
    {"\x1b\xc3\xb2", {-14}},
    {"\x1b\xc3\xb9", {-7}},
    // Back-tab with modifiers: Ctrl+Shift+Tab is Ctrl+Tab's code, Ctrl winning over Shift;
    // Alt wins over both.
    {"\x1b[1;5Z", {0, 148}},
    {"\x1b[1;2Z", {0, 15}},
    {"\x1b[1;3Z", {0, 165}},
    // Alt with an accented letter in kitty's form.
    {"\x1b[233;3u", {-23}},
    {"\x1b[224;3u", {-32}},
    // Alt+[ cut short by Down: the Down arrow, and nothing of it left.
    {"\x1b[\x1b[B", {0, 80}},
    // Plain keys of more than one byte, for the stops.
    {"\x1b[A", {0, 72}},
    {"\x1bOP", {0, 59}},
    {"\xc3\xa9", {-23}},
    {"\x1b[200~ls\x1b[201~", {'l'}},
};

// The same in EUC-JP, where a character is one of several bytes: whole, and after ESC.
const WaitCase kWholeEucJpKeyCases[] = {
    {"\xa1\xe0", {-9}},       // division sign, in Latin-1
    {"\x8f\xab\xb1", {-23}},  // e acute, of JIS X 0212
    {"\xa4\xa2", {'?'}},      // hiragana a
    {"\x1b\xa1\xe0", {-9}},
    {"\x1b\x8f\xab\xb1", {-23}},
    {"\x1b\xa4\xa2", {'?'}},
    {"\x1b\x8e\xb1", {'?'}},  // half-width katakana a
    {"\x1b[200~\xa4\xa2\xa4\xa4\x1b[201~", {'?'}},
    {"\x1b[200~\x8f\xab\xb1\x1b[201~", {-23}},
    {"\x1b[A", {0, 72}},
};

struct WholeKeys {
  std::span<const WaitCase> cases;
  TerminalDecoder decoder;
};
std::vector<WholeKeys> wholeKeys() {
  return {{kWholeKeyCases, TerminalDecoder()}, {kWholeEucJpKeyCases, eucJpDecoder()}};
}

std::vector<int> codesThroughTheWait(ScriptedTerminal& terminal, std::size_t count) {
  KeyWait keyWait(terminal);
  std::vector<int> codes;
  for (std::size_t i = 0; i < count; ++i) {
    codes.push_back(keyWait.waitForKey());
  }
  EXPECT_EQ(keyWait.waitForKey(), -1);
  EXPECT_EQ(terminal.unread(), 0u);
  return codes;
}

TEST(TerminalKeys, StayWholeWhereTheyWereSplit) {
  for (const auto& [cases, decoder] : wholeKeys()) {
    for (const WaitCase& c : cases) {
      SCOPED_TRACE(printable(c.bytes));
      ScriptedTerminal whole{std::string(c.bytes), decoder};
      EXPECT_EQ(codesThroughTheWait(whole, c.codes.size()), c.codes);
      EXPECT_EQ(whole.expiries(), 0);
    }
  }
}

// A stop between the bytes of one key press, however long, is no gap in it: the wait for
// the rest starts again at the continue.
TEST(TerminalKeys, AStopInsideAKeyDoesNotSplitIt) {
  for (const auto& [cases, decoder] : wholeKeys()) {
    for (const WaitCase& c : cases) {
      for (std::size_t offset = 1; offset < c.bytes.size(); ++offset) {
        SCOPED_TRACE(printable(c.bytes.substr(0, offset)) + " | stop | " +
                     printable(c.bytes.substr(offset)));
        ScriptedTerminal stopped{std::string(c.bytes), decoder};
        stopped.stopBefore(offset, std::chrono::seconds(5));
        EXPECT_EQ(codesThroughTheWait(stopped, c.codes.size()), c.codes);
        EXPECT_EQ(stopped.expiries(), 0);
      }
    }
  }
}

// A gap of the escape wait at every offset of a key that a cut sequence begins: the part
// before the gap is what it is alone, and the rest is read from the next ESC, with nothing
// left behind.
TEST(TerminalKeys, AGapAtEveryOffsetLeavesNothingBehind) {
  const std::string bytes = "\x1b[\x1b[B";
  const std::vector<std::vector<int>> expected = {
      {27, '[', 0, 80},  // Esc, then [, then Down
      {0, 26, 0, 80},    // Alt+[, then Down
      {27, '[', 'B'},    // the cut ESC [ is nothing, the ESC alone Esc
      {0, 26, 'B'},      // Alt+[ from the second ESC [, then B
  };
  for (std::size_t offset = 1; offset < bytes.size(); ++offset) {
    SCOPED_TRACE(offset);
    ScriptedTerminal terminal{bytes};
    terminal.gapBefore(offset);
    KeyWait keyWait(terminal);
    std::vector<int> codes;
    for (int code = keyWait.waitForKey(); code != -1 || !terminal.exhausted();
         code = keyWait.waitForKey()) {
      codes.push_back(code);
    }
    EXPECT_EQ(codes, expected[offset - 1]);
    EXPECT_EQ(terminal.unread(), 0u);
  }
}

// Inside a paste the reader takes several bytes at a time, but never one past the paste's
// end, wherever the end falls among them.
TEST(TerminalKeys, APasteIsReadToItsEndAndNoFurther) {
  for (std::size_t length = 0; length < 20; ++length) {
    SCOPED_TRACE(length);
    std::string bytes = "\x1b[200~x";
    bytes.append(length, '\x1b');
    bytes.append("\x1b[201~tail");
    ScriptedTerminal terminal{bytes};
    InputRecord record;
    ASSERT_TRUE(terminal.readRecord(record));
    EXPECT_EQ(record.key, key('X', 'x'));
    EXPECT_EQ(terminal.unread(), 4u);
  }
}

TEST(TerminalKeys, GiveTheConsoleCodesThroughTheWait) {
  for (const WaitCase& c : kWaitCases) {
    SCOPED_TRACE(printable(c.bytes));
    ScriptedTerminal terminal(std::string(c.bytes));
    KeyWait keyWait(terminal);
    std::vector<int> codes;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      codes.push_back(keyWait.waitForKey());
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(keyWait.waitForKey(), -1);
  }
}

// What a terminal answers, or a mouse report, before a key: the key alone comes through the
// wait, and nothing of the report is left to be read.
TEST(TerminalKeys, ReportsBeforeAKeyGiveThatKeyAlone) {
  const std::string_view reports[] = {
      "\x1b[M#!!",
      "\x1b[M\xe0\xff\x80",
      "\x1b[M \xc2\x80!",
      "\x1b[M\xc2\x80\xdf\xbf\xc3\xa0",
      "\x1b]11;rgb:0000/0000/0000\x07",
      "\x1b]11;rgb:ffff/ffff/ffff\x1b\\",
      "\x1bP1$r0m\x1b\\",
      "\x1bP>|XTerm(379)\x1b\\",
      "\x1b_Gi=1;OK\x1b\\",
      "\x1b[12;40R",
      "\x1b[?1;2c",
      "\x1b[?2004;2$y",
      "\x1b[<35;10;5M",
      "\x1b[I",
      "\x1b[8;24;80t",
      "\x1b]2;a window title much longer than the longest key press that a terminal "
      "sends\x1b\\",
      "\x1b["
      "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20"
      "m",
  };
  for (const std::string_view report : reports) {
    for (const std::string_view key : {"z", "\x1bOP", "\x1b"}) {
      SCOPED_TRACE(printable(report) + " then " + printable(key));
      ScriptedTerminal terminal(std::string(report) + std::string(key));
      KeyWait keyWait(terminal);
      const int first = keyWait.waitForKey();
      EXPECT_EQ(first, key == "z" ? 'z' : key == "\x1b" ? 27 : 0);
      if (first == 0) {
        EXPECT_EQ(keyWait.waitForKey(), 59);
      }
      EXPECT_EQ(terminal.unread(), 0u);
      EXPECT_EQ(keyWait.waitForKey(), -1);
    }
  }
}

// In a terminal that is not UTF-8 each byte is a character, through the wait too.
TEST(TerminalKeys, SingleByteCharactersGiveTheirCodes) {
  const WaitCase cases[] = {
      {"\xe0", {-32}},           // a grave
      {"\xe8", {-24}},           // e grave
      {"\xe9", {-23}},           // e acute
      {"\xec", {-20}},           // i grave
      {"\xf2", {-14}},           // o grave
      {"\xf9", {-7}},            // u grave
      {"\xe1", {-31}},           // 8-bit meta: Alt+a
      {"\xc3\xa9", {-61, -87}},  // UTF-8 is two characters here
      {"\x1bOP", {0, 59}},       // F1
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    ScriptedTerminal terminal(std::string(c.bytes), TerminalDecoder::Encoding::kSingleByte);
    KeyWait keyWait(terminal);
    std::vector<int> codes;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      codes.push_back(keyWait.waitForKey());
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(keyWait.waitForKey(), -1);
  }
}

}  // namespace
