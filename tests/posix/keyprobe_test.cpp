// Keys typed at a real terminal, through the same console and key wait as the program, as
// the codes keyprobe prints for them.
#include <gtest/gtest.h>

#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "child_process.h"
#include "executables.h"

namespace e2e {
namespace {

struct Key {
  const char* name;
  std::string bytes;  // as the terminal sends them, in one write
  std::vector<int> codes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Key& c, std::ostream* out) {
  *out << c.name;
}

const Key kKeys[] = {
    {"Letter", "a", {97}},
    {"Enter", "\r", {13}},
    {"F1", "\x1bOP", {0, 59}},
    {"CtrlUp", "\x1b[1;5A", {0, 141}},
    {"ShiftF5", "\x1b[15;2~", {0, 88}},
    {"Escape", "\x1b", {27}},
    {"AltX", "\x1bx", {0, 45}},
    {"Delete", "\x7f", {8}},
    {"CtrlC", "\x03", {3}},
    {"EAcute", "\xc3\xa9", {-23}},
    {"UnknownSequenceIgnored", "\x1b[99~b", {98}},
};

// Each code on its own line, as the terminal shows it.
std::string shown(const std::vector<int>& codes) {
  std::string text;
  for (const int code : codes) {
    text += std::to_string(code) + "\r\n";
  }
  return text;
}

// keyprobe takes the terminal raw again for each key, and prints only after putting it
// back: a key typed before the next raw mode would meet cooked settings (Ctrl+C a signal,
// Enter a newline). So each key waits for raw mode, and the next for the printed codes.
void typeAndExpect(ChildProcess& child, const Key& key) {
  ASSERT_TRUE(child.waitForRawMode());
  child.type(key.bytes);
  const std::string expected = shown(key.codes);
  EXPECT_EQ(child.readTerminal(expected.size()), expected);
}

class OneKey : public testing::TestWithParam<Key> {};

TEST_P(OneKey, PrintsItsCode) {
  const Key& key = GetParam();
  ChildProcess child({.program = kKeyprobe, .arguments = {std::to_string(key.codes.size())}});
  typeAndExpect(child, key);
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, OneKey, testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// One process for all: the code kept back after an extended key, and raw mode taken and
// given back once a key.
TEST(KeysInARow, EachPrintsItsCode) {
  const std::size_t count =
      std::accumulate(std::begin(kKeys), std::end(kKeys), std::size_t{0},
                      [](std::size_t sum, const Key& key) { return sum + key.codes.size(); });
  ChildProcess child({.program = kKeyprobe, .arguments = {std::to_string(count)}});
  for (const Key& key : kKeys) {
    SCOPED_TRACE(key.name);
    typeAndExpect(child, key);
    if (HasFailure()) {
      return;
    }
  }
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
}

}  // namespace
}  // namespace e2e
