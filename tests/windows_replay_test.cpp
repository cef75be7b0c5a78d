// Replays the key records that Wine's consoles delivered for every key of the chart in every
// state, recorded by tests/windows/record.sh, through the key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "bios_chart.h"
#include "fixture_lines.h"
#include "fixtures.h"
#include "report/key_wait.h"

namespace {

using namespace report;
using namespace report::keys;

using bios_chart::Codes;

// A console that has delivered these records and nothing more; after them a read fails,
// which ends a wait with -1.
class RecordedConsole final : public ConsoleInput {
 public:
  explicit RecordedConsole(std::deque<InputRecord> records) : records_(std::move(records)) {}

  bool getMode(ConsoleMode& mode) override {
    mode = 0x01F7;
    return true;
  }
  bool setMode(ConsoleMode) override { return true; }
  bool readRecord(InputRecord& record) override {
    if (records_.empty()) {
      exhausted_ = true;
      return false;
    }
    record = records_.front();
    records_.pop_front();
    return true;
  }
  bool exhausted() const { return exhausted_; }

 private:
  std::deque<InputRecord> records_;
  bool exhausted_ = false;
};

// The codes of every key the records hold, in order.
Codes replay(const std::deque<InputRecord>& records) {
  RecordedConsole console(records);
  KeyWait wait(console);
  Codes codes;
  for (;;) {
    const int code = wait.waitForKey();
    if (console.exhausted()) {
      return codes;
    }
    codes.push_back(code);
  }
}

// The chart's codes, but for Alt with a key that types a character (not a keypad digit):
// the console puts that character in the record, as Windows' console does, and a character
// comes first.
Codes expectedCodes(const bios_chart::Key& key, std::size_t state) {
  const bool keypadDigit = key.virtualKey >= vk::kNumpad0 && key.virtualKey <= vk::kNumpad0 + 9;
  const bool altTypesIt = state == 3 && key.codes[0].size() == 1 && !keypadDigit;
  return key.codes[altTypesIt ? 0 : state];
}

// One line of a fixture: what the console delivered for one key in one state.
struct RecordedPress {
  std::string key;
  std::string state;
  std::string records;  // as in the fixture
  std::deque<InputRecord> parsed;
  std::string mark;
  int line = 0;
};

// bKeyDown:wRepeatCount:wVirtualKeyCode:wVirtualScanCode:uChar:dwControlKeyState, in hex.
bool parseRecord(const std::string& text, InputRecord& record) {
  std::vector<unsigned long> fields;
  std::istringstream in(text);
  std::string field;
  while (std::getline(in, field, ':')) {
    fields.push_back(std::stoul(field, nullptr, 16));
  }
  if (fields.size() != 6) {
    return false;
  }
  record = {true,
            {fields[0] != 0, static_cast<std::uint16_t>(fields[2]), static_cast<char>(fields[4]),
             static_cast<std::uint32_t>(fields[5])}};
  return true;
}

// KEY STATE RECORD... or none, and a mark.
RecordedPress parsePress(const fixture::Line& line) {
  RecordedPress press;
  press.line = line.number;
  if (line.words.size() < 2) {
    ADD_FAILURE() << "line " << line.number << ": not KEY STATE RECORD...";
    return press;
  }
  press.key = line.words[0];
  press.state = line.words[1];
  for (std::size_t i = 2; i < line.words.size(); ++i) {
    const std::string& word = line.words[i];
    InputRecord record;
    if (word == "none") {
      press.records = word;
    } else if (word.find(':') == std::string::npos) {
      press.mark = word;
    } else if (parseRecord(word, record)) {
      press.parsed.push_back(record);
      press.records += (press.records.empty() ? "" : " ") + word;
    } else {
      ADD_FAILURE() << "line " << line.number << ": not a record: " << word;
    }
  }
  return press;
}

std::vector<RecordedPress> readFixture(const std::string& path) {
  std::vector<RecordedPress> presses;
  for (const fixture::Line& line : fixture::read(path)) {
    presses.push_back(parsePress(line));
  }
  return presses;
}

class RecordedWineConsoleTest : public testing::TestWithParam<const char*> {};

// Every press's records give its codes, and no other key, but for the presses marked with
// why they do not (tests/windows/wine_limits.py): Wine delivers other records than Windows
// ("wine"), the key has no row ("no-row"), or the terminal sent nothing ("terminal").
TEST_P(RecordedWineConsoleTest, EveryPressGivesItsCodesOrIsMarkedWithWhy) {
  const std::string path = std::string(test_fixtures::kWindows) + "/" + GetParam() + ".txt";
  const std::vector<RecordedPress> presses = readFixture(path);
  const std::vector<bios_chart::Key>& chart = bios_chart::chart();
  ASSERT_EQ(presses.size(), chart.size() * bios_chart::kStateCount);
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const RecordedPress& press = presses[i];
    const std::size_t state = i % bios_chart::kStateCount;
    SCOPED_TRACE(testing::Message() << GetParam() << ".txt:" << press.line << ": " << press.state
                                    << " " << press.key << ", records " << press.records);
    const bios_chart::Key& key = chart[i / bios_chart::kStateCount];
    ASSERT_EQ(press.state, bios_chart::kStateNames[state]) << "presses out of the chart's order";
    ASSERT_EQ(press.key, key.name) << "presses out of the chart's order";
    // The graphical console names each key by its own virtual-key code.
    if (std::string(GetParam()) == "wineconsole" && state == 0) {
      ASSERT_TRUE(std::any_of(press.parsed.begin(), press.parsed.end(),
                              [&](const InputRecord& record) {
                                return record.key.keyDown &&
                                       record.key.virtualKeyCode == key.virtualKey;
                              }))
          << "presses out of the chart's order";
    }
    const Codes expected = expectedCodes(key, state);
    const Codes codes = replay(press.parsed);
    if (press.mark.empty()) {
      EXPECT_EQ(codes, expected);
    } else {
      EXPECT_NE(codes, expected) << "marked " << press.mark;
      if (press.mark == "no-row") {
        EXPECT_TRUE(codes.empty());
      } else if (press.mark == "terminal") {
        EXPECT_TRUE(press.parsed.empty());
      } else {
        EXPECT_EQ(press.mark, "wine") << "unknown mark";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WineConsoles, RecordedWineConsoleTest,
                         testing::Values("wineconsole", "wine-tty"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == "wine-tty" ? std::string("wine_tty") : name;
                         });

}  // namespace
