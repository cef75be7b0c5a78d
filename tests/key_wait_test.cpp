/*
 * Drives KeyWait through a scripted console and compares what waitForKey returns with the codes
 * the BIOS chart gives for a key and its modifiers. A test fills the console with records and
 * calls the fixture's wait(), which collects one result a call and checks after each that the
 * console mode is back. An extended key takes two calls, 0 and then the scan code, and the scan
 * code waits inside the KeyWait that a whole test shares, so a case has to fetch it before the
 * next one starts. One test reads kKeyChart directly, without a console.
 */
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

#include "bios_chart.h"
#include "report/key_wait.h"
#include "report/keys/key_chart.h"

namespace {

using namespace report;
using namespace report::keys;
using namespace report::keys::key_state;

// Must not be 0: the console tells a restore from a switch to raw mode by whether it is asked for
// 0.
constexpr ConsoleMode kCookedMode = 0x01F7;

// A console that plays back records and remembers the modes it was given.
class ScriptedConsole final : public ConsoleInput {
 public:
  std::deque<InputRecord> records;
  ConsoleMode mode = kCookedMode;
  bool failGet = false;
  bool failRaw = false;
  bool failRestore = false;
  std::vector<ConsoleMode> modesSet;
  int reads = 0;

  bool getMode(ConsoleMode& current) override {
    current = mode;
    return !failGet;
  }
  bool setMode(ConsoleMode requested) override {
    modesSet.push_back(requested);
    // The two switches fail separate steps: a request for 0 is the wait going raw, another value
    // is the wait putting the old mode back. A refused request is still recorded in modesSet, but
    // mode keeps its value.
    if ((requested == 0 && failRaw) || (requested != 0 && failRestore)) {
      return false;
    }
    mode = requested;
    return true;
  }
  // Out of records counts as a failed read.
  bool readRecord(InputRecord& record) override {
    // Counted before the check for records, so a failed read counts as well.
    ++reads;
    if (records.empty()) {
      return false;
    }
    record = records.front();
    records.pop_front();
    return true;
  }
};

InputRecord press(std::uint16_t key, char character = 0, std::uint32_t state = 0) {
  return {true, {true, key, character, state}};
}
InputRecord release(std::uint16_t key, char character = 0) {
  return {true, {false, key, character, 0}};
}
InputRecord notAKey() {
  return {false, {}};
}

class KeyWaitTest : public testing::Test {
 protected:
  // Each call's result; a key wait must have left the mode as it found it.
  std::vector<int> wait(std::vector<InputRecord> records, int calls) {
    // Replaces whatever the previous call left unread, but does not reset keyWait: a scan code
    // still pending there would be the first result here.
    console.records.assign(records.begin(), records.end());
    std::vector<int> results;
    for (int i = 0; i < calls; ++i) {
      results.push_back(keyWait.waitForKey());
      EXPECT_EQ(console.mode, kCookedMode);
    }
    return results;
  }

  ScriptedConsole console;
  // Declared after console, which it is built from: members are initialised in the order of their
  // declaration.
  KeyWait keyWait{console};
};

// A key whose code the tests know from the chart, apart from the table.
struct ChartCase {
  const char* name;
  InputRecord record;
  std::vector<int> results;
};

// Characters above 0x7F are expected as negative numbers, the value of a signed char: 0xE9 is 233,
// and 233 - 256 = -23. Function keys count up from kF1, so kF1 + 11 is F12 and gives 0, then 134.
TEST_F(KeyWaitTest, KnownKeysGiveTheirBiosCodes) {
  const ChartCase cases[] = {
      {"a", press('A', 'a'), {97}},
      {"Shift+A", press('A', 'A', kShift), {65}},
      {"Ctrl+C", press('C', 0x03, kLeftCtrl), {3}},
      {"e acute", press(0, static_cast<char>(0xE9)), {-23}},
      {"0x80", press(0, static_cast<char>(0x80)), {-128}},
      {"F1", press(vk::kF1), {0, 59}},
      {"F12", press(vk::kF1 + 11), {0, 134}},
      {"Shift+F1", press(vk::kF1, 0, kShift), {0, 84}},
      {"Ctrl+F10", press(vk::kF1 + 9, 0, kRightCtrl), {0, 103}},
      {"Alt+F12", press(vk::kF1 + 11, 0, kLeftAlt), {0, 140}},
      {"Up", press(vk::kUp), {0, 72}},
      {"Ctrl+Up", press(vk::kUp, 0, kLeftCtrl), {0, 141}},
      {"Alt+Up", press(vk::kUp, 0, kRightAlt), {0, 152}},
      {"Ctrl+Page Up", press(vk::kPrior, 0, kLeftCtrl), {0, 132}},
      {"Delete", press(vk::kDelete), {0, 83}},
      {"Shift+Tab", press(vk::kTab, 0, kShift), {0, 15}},
      {"Ctrl+Tab", press(vk::kTab, 0, kLeftCtrl), {0, 148}},
      {"Alt+Enter", press(vk::kReturn, 0, kLeftAlt), {0, 28}},
      {"Ctrl+Enter", press(vk::kReturn, 0, kLeftCtrl), {10}},
      {"Ctrl+Backspace", press(vk::kBack, 0, kLeftCtrl), {127}},
      {"Alt+Backspace", press(vk::kBack, 0, kLeftAlt), {0, 14}},
      {"Alt+Esc", press(vk::kEscape, 0, kLeftAlt), {0, 1}},
      {"Alt+X", press('X', 0, kLeftAlt), {0, 45}},
      {"Alt+1", press('1', 0, kLeftAlt), {0, 120}},
      {"Alt+0", press('0', 0, kLeftAlt), {0, 129}},
      {"Ctrl+2", press('2', 0, kLeftCtrl), {0, 3}},
      {"Ctrl+6", press('6', 0, kLeftCtrl), {30}},
      {"Alt+minus", press(vk::kOemMinus, 0, kLeftAlt), {0, 130}},
      {"Alt+equals", press(vk::kOemPlus, 0, kLeftAlt), {0, 131}},
      {"Ctrl+keypad 5", press(vk::kNumpad0 + 5, 0, kLeftCtrl), {0, 143}},
      {"keypad 7", press(vk::kNumpad0 + 7), {'7'}},
      {"Alt+keypad star", press(vk::kMultiply, 0, kLeftAlt), {0, 55}},
  };
  for (const ChartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Just as many calls as results, so that a two-part code is fetched whole and no scan code is
    // left for the next case. With the z behind it, a key that was wrongly skipped shows up as 122
    // rather than as a failed read.
    EXPECT_EQ(wait({c.record, press('Z', 'z')}, static_cast<int>(c.results.size())), c.results);
    console.modesSet.clear();
  }
}

// The modifiers held with a key, and the column of the chart they select: Alt wins over
// Ctrl, and Ctrl over Shift.
struct HeldModifiers {
  using Column = KeyCode ChartRow::*;
  const char* name;
  // A pointer to member, so that one loop can go through the columns as key.*held.column.
  Column column;
  std::size_t state;  // the column's index in bios_chart::kStateNames
  std::uint32_t controlKeys;
};
// Ctrl and Alt each appear alone and together with the modifiers they win over, so the precedence
// is tested as well as the column.
constexpr HeldModifiers kHeldModifiers[] = {
    {"plain", &ChartRow::plain, 0, 0},
    {"Shift", &ChartRow::shift, 1, kShift},
    {"Ctrl", &ChartRow::ctrl, 2, kLeftCtrl},
    {"Ctrl with Shift", &ChartRow::ctrl, 2, kRightCtrl | kShift},
    {"Alt", &ChartRow::alt, 3, kLeftAlt},
    {"Alt with Ctrl and Shift", &ChartRow::alt, 3, kRightAlt | kLeftCtrl | kShift},
};

bool isLetter(std::uint16_t key) {
  return key >= vk::kA && key <= vk::kZ;
}

// Every key of the BIOS chart with every set of modifiers, through the wait: a code, 0 and
// then the scan code, or nothing (the next key is read instead). A letter with no modifier
// gives its record's character.
TEST_F(KeyWaitTest, EveryCellOfTheTable) {
  for (const bios_chart::Key& key : bios_chart::chart()) {
    for (const HeldModifiers& held : kHeldModifiers) {
      SCOPED_TRACE(testing::Message() << key.name << " " << held.name);
      const bios_chart::Codes& codes = key.codes[held.state];
      std::vector<int> expected;
      if (held.controlKeys == 0 && isLetter(key.virtualKey)) {
        // press() gets no character here, so the plain letter yields 0 as its character. No scan
        // code follows that 0, and the second call reads the z.
        expected = {0, 'z'};
      } else if (codes.empty()) {
        // The first call passes over the key and returns the z; the second finds no records and
        // gives -1.
        expected = {'z', -1};
      } else if (codes.size() == 2) {
        // Both calls are spent on the one key; the z stays unread until the next wait() replaces
        // the records.
        expected = codes;
      } else {
        expected = {codes[0], 'z'};
      }
      EXPECT_EQ(wait({press(key.virtualKey, 0, held.controlKeys), press('Z', 'z')}, 2), expected);
    }
  }
}

TEST(ExtendedKeys, OneRowAKeyWithTheEmptyCellsOfTheChart) {
  std::set<std::uint16_t> keys;
  std::set<std::pair<std::uint16_t, const char*>> empty;
  for (const ChartRow& key : kKeyChart) {
    keys.insert(key.virtualKey);
    // Two entries share the Ctrl column and two the Alt column, so an empty cell there is entered
    // twice, under both names. The expected set below is built the same way.
    for (const HeldModifiers& held : kHeldModifiers) {
      if (!(key.*held.column).present) {
        empty.insert({key.virtualKey, held.name});
      }
    }
  }
  // A set drops duplicates, so equal sizes mean that no virtual key has two rows.
  EXPECT_EQ(keys.size(), kKeyChart.size());

  std::set<std::pair<std::uint16_t, const char*>> expected;
  // 2 and 6 are left out because Ctrl gives them codes: 0 and 3 for the 2, and 30 for the 6. The
  // other 8 digits make 16 entries.
  for (std::uint16_t digit : {0, 1, 3, 4, 5, 7, 8, 9}) {
    expected.insert({vk::k0 + digit, "Ctrl"});
    expected.insert({vk::k0 + digit, "Ctrl with Shift"});
  }
  for (std::uint16_t key :
       {vk::kOem2, vk::kOemPlus, vk::kOem1, vk::kOem7, vk::kOemComma, vk::kOemPeriod, vk::kOem3}) {
    expected.insert({key, "Ctrl"});
    expected.insert({key, "Ctrl with Shift"});
  }
  // The keypad digits have no code under Alt, unlike the digits of the main row, where Alt+1 gives
  // 0 and 120.
  for (std::uint16_t digit = 0; digit < 10; ++digit) {
    expected.insert({vk::kNumpad0 + digit, "Alt"});
    expected.insert({vk::kNumpad0 + digit, "Alt with Ctrl and Shift"});
  }
  EXPECT_EQ(empty, expected);
}

TEST_F(KeyWaitTest, SkipsWhatIsNotAKeyPress) {
  const std::vector<InputRecord> skipped[] = {
      {release('A', 'a')},
      {notAKey()},
      {press(0x10 /* Shift */, 0, kShift)},
      {press(0x14 /* Caps Lock */)},
      {press(0x7C /* F13 */)},
      {press(vk::kOem2, 0, kLeftCtrl)},  // an empty cell
      {release(vk::kF1), notAKey(), release('Q', 'q')},
  };
  for (const std::vector<InputRecord>& records : skipped) {
    std::vector<InputRecord> script = records;
    // The b ends the script, so a record wrongly taken for a key shows up as a different result.
    script.push_back(press('B', 'b'));
    EXPECT_EQ(wait(script, 1), std::vector<int>{'b'});
    EXPECT_TRUE(console.records.empty());
  }
}

TEST_F(KeyWaitTest, PendingScanCodeComesFromTheNextCallWithoutTheConsole) {
  // F5 is kF1 + 4, so its scan code is 59 + 4 = 63. This one call takes the 0 and leaves the 63
  // pending.
  EXPECT_EQ(wait({press(vk::kF1 + 4)}, 1), std::vector<int>{0});
  const int readsBefore = console.reads;
  // Forgets the two mode changes of the first call, so that one made by the second call would
  // show.
  console.modesSet.clear();
  EXPECT_EQ(keyWait.waitForKey(), 63);
  EXPECT_EQ(console.reads, readsBefore);
  EXPECT_TRUE(console.modesSet.empty());
  // Then the wait reads the console again.
  EXPECT_EQ(wait({press('A', 'a')}, 1), std::vector<int>{97});
}

TEST_F(KeyWaitTest, RawWhileWaitingThenTheModeItFound) {
  EXPECT_EQ(wait({press('A', 'a')}, 1), std::vector<int>{97});
  // wait() sees only the mode left at the end, so the step to raw mode and its place before the
  // restore are checked here.
  EXPECT_EQ(console.modesSet, (std::vector<ConsoleMode>{0, kCookedMode}));
}

TEST_F(KeyWaitTest, NoUsableConsoleGivesMinusOneAtOnce) {
  struct Failure {
    using Flag = bool ScriptedConsole::*;
    const char* name;
    Flag flag;
    int reads;
    std::vector<ConsoleMode> modesSet;
  };
  // How far each failure lets the wait get: with an unreadable mode nothing is set, with raw mode
  // refused nothing is read, and with the restore refused the key has been read but -1 is returned
  // in its place.
  const Failure failures[] = {
      {"mode cannot be read", &ScriptedConsole::failGet, 0, {}},
      {"raw mode cannot be set", &ScriptedConsole::failRaw, 0, {0}},
      {"mode cannot be restored", &ScriptedConsole::failRestore, 1, {0, kCookedMode}},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    // A new console and KeyWait for each case: a refused restore leaves the mode at 0, which must
    // not reach the next case.
    ScriptedConsole broken;
    broken.*failure.flag = true;
    broken.records = {press('A', 'a')};
    KeyWait brokenWait(broken);
    EXPECT_EQ(brokenWait.waitForKey(), -1);
    EXPECT_EQ(broken.reads, failure.reads);
    EXPECT_EQ(broken.modesSet, failure.modesSet);
  }
  // A failed read ends the wait, and the mode is still put back.
  EXPECT_EQ(wait({notAKey()}, 1), std::vector<int>{-1});
}

}  // namespace
