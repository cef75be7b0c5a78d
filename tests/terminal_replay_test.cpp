// Replays what real terminals sent for every key of the table, recorded under X by
// tests/terminals/record.sh (foot under a headless Wayland compositor), through the decoder
// and the key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "recorded_presses.h"

namespace {

using namespace recorded;

class RecordedTerminalTest : public testing::TestWithParam<std::string> {};

// Each press that the terminal sent bytes for gives the codes of its key in its state; bytes
// that keys with different codes send give their one reading in kSharedBytes.
TEST_P(RecordedTerminalTest, EveryPressGivesTheCodesOfItsKey) {
  const std::string path = std::string(test_fixtures::kTerminals) + "/" + GetParam() + ".txt";
  const std::vector<Press> presses = readFixture(path);
  EXPECT_EQ(presses.size(), bios_chart::chart().size() * kStateCount);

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
    const bool agreed = std::all_of(senders.begin(), senders.end(),
                                    [&](const Codes& codes) { return codes == senders.front(); });
    if (!eightBitMeta(press, presses) && !sharedReading(press.bytes) && senders.size() > 1 &&
        (!agreed || senders.front().empty())) {
      ADD_FAILURE() << "several keys send these bytes: which one do they read as?";
      continue;
    }
    const Codes expected = expectedReading(press, presses);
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
    for (const auto& stateAndModifiers : {std::pair{"ctrl", "5"}, std::pair{"alt", "3"}}) {
      const auto& [state, modifiers] = stateAndModifiers;
      const std::string key = "KP" + std::to_string(digit);
      // clang before 16 cannot capture a structured binding in a lambda.
      const std::string_view wanted = state;
      const auto press = std::find_if(presses.begin(), presses.end(), [&](const Press& p) {
        return p.key == key && p.state == wanted;
      });
      ASSERT_NE(press, presses.end()) << key << " " << state;
      EXPECT_EQ(press->bytes, "\x1b[" + std::to_string(57399 + digit) + ";" + modifiers + "u")
          << key << " " << state;
    }
  }
}

// The Linux console's function keys as its default keymap has them (F1 to F5 its own,
// Shift+F3 to Shift+F10 its F13 to F20), and Alt with a keypad digit, which composes the
// character of that code.
TEST(LinuxConsole, SendsWhatItsDefaultKeymapHas) {
  const std::vector<Press> presses =
      readFixture(std::string(test_fixtures::kTerminals) + "/linux-console.txt");
  const auto sent = [&](const std::string& key, const std::string& state) {
    const auto press = std::find_if(presses.begin(), presses.end(), [&](const Press& p) {
      return p.key == key && p.state == state;
    });
    return press == presses.end() ? std::string("(not recorded)") : press->bytes;
  };
  const std::pair<const char*, const char*> plain[] = {
      {"F1", "[[A"},  {"F2", "[[B"},   {"F3", "[[C"},   {"F4", "[[D"},
      {"F5", "[[E"},  {"F6", "[17~"},  {"F7", "[18~"},  {"F8", "[19~"},
      {"F9", "[20~"}, {"F10", "[21~"}, {"F11", "[23~"}, {"F12", "[24~"}};
  for (const auto& [key, bytes] : plain) {
    EXPECT_EQ(sent(key, "plain"), std::string("\x1b") + bytes) << key;
  }
  const std::pair<const char*, const char*> shifted[] = {
      {"F3", "[25~"}, {"F4", "[26~"}, {"F5", "[28~"}, {"F6", "[29~"},
      {"F7", "[31~"}, {"F8", "[32~"}, {"F9", "[33~"}, {"F10", "[34~"}};
  for (const auto& [key, bytes] : shifted) {
    EXPECT_EQ(sent(key, "shift"), std::string("\x1b") + bytes) << "Shift+" << key;
  }
  for (int digit = 0; digit <= 9; ++digit) {
    EXPECT_EQ(sent("KP" + std::to_string(digit), "alt"), std::string(1, static_cast<char>(digit)))
        << "Alt+KP" << digit;
  }
}

// Every fixture in the folder, so that a newly recorded terminal is replayed too.
std::vector<std::string> recordedTerminals() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(test_fixtures::kTerminals)) {
    if (entry.path().extension() == ".txt") {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Terminals, RecordedTerminalTest, testing::ValuesIn(recordedTerminals()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
