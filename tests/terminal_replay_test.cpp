// Replays what real terminals sent for every key of the table, recorded under X by
// tests/terminals/record.sh, through the decoder and the key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "report/extended_keys.h"
#include "report/key_wait.h"
#include "report/terminal_decoder.h"
#include "scripted_terminal.h"

namespace {

using namespace report;

// The codes a key wait returns for the bytes: one code, 0 and a scan code, or none.
using Codes = std::vector<int>;

struct Replay {
  Codes codes;
  std::size_t unread;
};

Replay replay(const std::string& bytes) {
  ScriptedTerminal terminal(bytes);
  KeyWait wait(terminal);
  Codes codes;
  // -1 is also the code of the character 0xFF; nothing is when the bytes ran out.
  const int first = wait.waitForKey();
  if (!terminal.exhausted()) {
    codes.push_back(first);
    if (first == 0) {
      codes.push_back(wait.waitForKey());
    }
  }
  return {codes, terminal.unread()};
}

// The fixtures' key names, as the keys' virtual-key codes.
struct NamedKey {
  std::string_view name;
  std::uint16_t virtualKey;
};
constexpr NamedKey kNamedKeys[] = {
    {"Backspace", vk::kBack}, {"Tab", vk::kTab},       {"Enter", vk::kReturn},
    {"Esc", vk::kEscape},     {"Space", vk::kSpace},   {"PgUp", vk::kPrior},
    {"PgDn", vk::kNext},      {"End", vk::kEnd},       {"Home", vk::kHome},
    {"Left", vk::kLeft},      {"Up", vk::kUp},         {"Right", vk::kRight},
    {"Down", vk::kDown},      {"Insert", vk::kInsert}, {"Delete", vk::kDelete},
    {"KP*", vk::kMultiply},   {"KP+", vk::kAdd},       {"KP-", vk::kSubtract},
    {"KP.", vk::kDecimal},    {"KP/", vk::kDivide},    {"\\", vk::kOem5},
    {"/", vk::kOem2},         {"-", vk::kOemMinus},    {"=", vk::kOemPlus},
    {"[", vk::kOem4},         {"]", vk::kOem6},        {";", vk::kOem1},
    {"'", vk::kOem7},         {",", vk::kOemComma},    {".", vk::kOemPeriod},
    {"`", vk::kOem3},
};

std::optional<std::uint16_t> virtualKeyFor(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) {
      return key.virtualKey;
    }
  }
  if (name.size() == 1 &&
      ((name[0] >= '0' && name[0] <= '9') || (name[0] >= 'A' && name[0] <= 'Z'))) {
    return static_cast<std::uint16_t>(name[0]);
  }
  if (name.size() == 3 && name.starts_with("KP") && name[2] >= '0' && name[2] <= '9') {
    return static_cast<std::uint16_t>(vk::kNumpad0 + (name[2] - '0'));
  }
  if (name.size() >= 2 && name[0] == 'F') {
    const int number = std::stoi(std::string(name.substr(1)));
    if (number >= 1 && number <= 12) {
      return static_cast<std::uint16_t>(vk::kF1 + number - 1);
    }
  }
  return std::nullopt;
}

struct State {
  using Code = KeyCode ExtendedKey::*;
  std::string_view name;
  Code code;
};
constexpr State kStates[] = {{"plain", &ExtendedKey::plain},
                             {"shift", &ExtendedKey::shift},
                             {"ctrl", &ExtendedKey::ctrl},
                             {"alt", &ExtendedKey::alt}};

// The table's codes for the key in the state; a letter with no modifier is its small letter.
std::optional<Codes> expectedCodes(std::string_view keyName, std::string_view stateName) {
  const std::optional<std::uint16_t> virtualKey = virtualKeyFor(keyName);
  const auto state = std::find_if(std::begin(kStates), std::end(kStates),
                                  [&](const State& s) { return s.name == stateName; });
  const auto row =
      std::find_if(kExtendedKeys.begin(), kExtendedKeys.end(),
                   [&](const ExtendedKey& k) { return virtualKey && k.virtualKey == *virtualKey; });
  if (state == std::end(kStates) || row == kExtendedKeys.end()) {
    return std::nullopt;
  }
  if (state->code == &ExtendedKey::plain && *virtualKey >= vk::kA && *virtualKey <= vk::kZ) {
    return Codes{*virtualKey - vk::kA + 'a'};
  }
  const KeyCode code = (*row).*(state->code);
  if (!code.present) {
    return Codes{};
  }
  return code.extended ? Codes{0, code.value} : Codes{static_cast<std::int8_t>(code.value)};
}

struct Press {
  std::string key;
  std::string state;
  std::string hex;
  std::string bytes;  // empty when the terminal sent nothing
  bool markedAmbiguous = false;
  int line = 0;
};

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<Press> readFixture(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<Press> presses;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    Press press;
    std::string mark;
    fields >> press.key >> press.state >> press.hex >> mark;
    EXPECT_TRUE(mark.empty() || mark == "ambiguous") << path << ":" << number;
    press.markedAmbiguous = mark == "ambiguous";
    press.bytes = press.hex == "none" ? std::string() : fromHex(press.hex);
    press.line = number;
    presses.push_back(press);
  }
  return presses;
}

std::string describe(const Codes& codes) {
  if (codes.empty()) {
    return "nothing";
  }
  std::ostringstream out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    out << (i == 0 ? "" : ",") << codes[i];
  }
  return out.str();
}

// Bytes that keys with different codes send, in one terminal or another, and the one reading
// the decoder gives them wherever they come from: a control character is the key whose own
// byte it is, or Ctrl with the key of the character 0x40 above it; a character is the key
// that types it without Shift.
struct SharedBytes {
  std::string_view bytes;
  Codes codes;
};
const SharedBytes kSharedBytes[] = {
    {std::string_view("\x00", 1), {0, 3}},  // Ctrl+2, Ctrl+Space, Ctrl+`
    {"\x08", {8}},                          // Ctrl+H, Ctrl+Backspace (alone in xterm's
                                            // modifyOtherKeys, where Ctrl+H is CSI 27)
    {"\x09", {9}},                          // Tab, Ctrl+I, Ctrl+Tab
    {"\x0d", {13}},                         // Enter, Ctrl+M, Ctrl+Enter
    {"\x1b", {27}},                         // Esc, Ctrl+[, Ctrl+3
    {"\x1c", {28}},                         // Ctrl+\, Ctrl+4
    {"\x1d", {29}},                         // Ctrl+], Ctrl+5
    {"\x1f", {31}},                         // Ctrl+-, Ctrl+7, Ctrl+/
    {"\x7f", {8}},                          // Backspace, Ctrl+8
    {"'", {39}},
    {"*", {42}},
    {"+", {43}},
    {",", {44}},
    {"-", {45}},
    {".", {46}},
    {"/", {47}},
    {"0", {48}},
    {"1", {49}},
    {"2", {50}},
    {"3", {51}},
    {"4", {52}},
    {"5", {53}},
    {"6", {54}},
    {"7", {55}},
    {"8", {56}},
    {"9", {57}},
    {";", {59}},
    {"=", {61}},
    {"`", {96}},
    // Alt with a digit or with - . / of the main keys, not of the keypad
    {"\x1b-", {0, 130}},
    {"\x1b.", {0, 52}},
    {"\x1b/", {0, 53}},
    {"\x1b"
     "0",
     {0, 129}},
    {"\x1b"
     "1",
     {0, 120}},
    {"\x1b"
     "2",
     {0, 121}},
    {"\x1b"
     "3",
     {0, 122}},
    {"\x1b"
     "4",
     {0, 123}},
    {"\x1b"
     "5",
     {0, 124}},
    {"\x1b"
     "6",
     {0, 125}},
    {"\x1b"
     "7",
     {0, 126}},
    {"\x1b"
     "8",
     {0, 127}},
    {"\x1b"
     "9",
     {0, 128}},
    // rxvt's F11 and F12, which it also sends for Shift with F1 and F2
    {"\x1b[23~", {0, 133}},
    {"\x1b[24~", {0, 134}},
};

const SharedBytes* sharedBytes(const std::string& bytes) {
  for (const SharedBytes& shared : kSharedBytes) {
    if (shared.bytes == bytes) {
      return &shared;
    }
  }
  return nullptr;
}

// xterm's 8-bit meta: Alt sets the high bit of the key's one byte, and the terminal sends
// that character in UTF-8. The wait gives the character, as a signed byte.
std::optional<Codes> eightBitMeta(const Press& press, const std::vector<Press>& presses) {
  if (press.state != "alt") {
    return std::nullopt;
  }
  for (const Press& plain : presses) {
    if (plain.key == press.key && plain.state == "plain" && plain.bytes.size() == 1) {
      const auto meta = static_cast<unsigned char>(plain.bytes[0] | 0x80);
      const std::string utf8{static_cast<char>(0xC0 | (meta >> 6)),
                             static_cast<char>(0x80 | (meta & 0x3F))};
      if (press.bytes == utf8) {
        return Codes{static_cast<std::int8_t>(meta)};
      }
    }
  }
  return std::nullopt;
}

class RecordedTerminalTest : public testing::TestWithParam<const char*> {};

// Each press that the terminal sent bytes for gives the codes of its key in its state; bytes
// that keys with different codes send give their one reading in kSharedBytes.
TEST_P(RecordedTerminalTest, EveryPressGivesTheCodesOfItsKey) {
  const std::string path = std::string(test_fixtures::kTerminals) + "/" + GetParam() + ".txt";
  const std::vector<Press> presses = readFixture(path);
  EXPECT_EQ(presses.size(), kExtendedKeys.size() * std::size(kStates));

  std::map<std::string, std::vector<Codes>> sentBy;
  for (const Press& press : presses) {
    const std::optional<Codes> expected = expectedCodes(press.key, press.state);
    ASSERT_TRUE(expected) << path << ":" << press.line << ": unknown key or state";
    if (!press.bytes.empty()) {
      sentBy[press.bytes].push_back(*expected);
    }
  }

  for (const Press& press : presses) {
    if (press.bytes.empty()) {
      continue;  // the terminal kept the key for itself
    }
    SCOPED_TRACE(testing::Message() << GetParam() << ".txt:" << press.line << ": " << press.state
                                    << " " << press.key << ", bytes " << press.hex);
    const std::vector<Codes>& senders = sentBy[press.bytes];
    EXPECT_EQ(press.markedAmbiguous, senders.size() > 1);
    Codes expected = *expectedCodes(press.key, press.state);
    const bool agreed = std::all_of(senders.begin(), senders.end(),
                                    [&](const Codes& codes) { return codes == senders.front(); });
    if (const std::optional<Codes> meta = eightBitMeta(press, presses)) {
      expected = *meta;
    } else if (const SharedBytes* shared = sharedBytes(press.bytes)) {
      expected = shared->codes;
    } else {
      ASSERT_FALSE(senders.size() > 1 && (!agreed || expected.empty()))
          << "several keys send these bytes: which one do they read as?";
    }
    const Replay result = replay(press.bytes);
    EXPECT_EQ(result.unread, 0u) << "the press decoded as more than one key";
    EXPECT_EQ(describe(result.codes), describe(expected));
  }
}

// The functional-key numbers of the keypad digits, as kitty itself sends them with Ctrl and
// with Alt (it sends the digit itself for 0 and 9).
TEST(KittyKeypad, SendsItsFunctionalKeyNumbersWithCtrlAndAlt) {
  const std::vector<Press> presses =
      readFixture(std::string(test_fixtures::kTerminals) + "/kitty.txt");
  for (int digit = 1; digit <= 8; ++digit) {
    for (const auto& [state, modifiers] : {std::pair{"ctrl", "5"}, std::pair{"alt", "3"}}) {
      const std::string key = "KP" + std::to_string(digit);
      const auto press = std::find_if(presses.begin(), presses.end(), [&](const Press& p) {
        return p.key == key && p.state == state;
      });
      ASSERT_NE(press, presses.end()) << key << " " << state;
      EXPECT_EQ(press->bytes, "\x1b[" + std::to_string(57399 + digit) + ";" + modifiers + "u")
          << key << " " << state;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RecordedTerminalTest,
                         testing::Values("xterm", "xterm-meta-esc", "xterm-modify-other-keys",
                                         "urxvt", "kitty"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
