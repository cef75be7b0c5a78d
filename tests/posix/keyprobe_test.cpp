// Keys typed at a real terminal, through the same console and key wait as the program, as
// the codes keyprobe prints for them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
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
    // Bytes that begin a report too, alone: the key, once the escape wait has run out.
    {"AltRightBracket", "\x1b]", {0, 27}},
    {"StCtrlDelete", "\x1b[M", {0, 147}},
    // The forms of konsole, terminology, foot, st and qterminal.
    {"KonsoleShiftF1", "\x1bO2P", {0, 84}},
    {"TerminologyAltF1", "\x1b[O3P", {0, 104}},
    {"FootCtrlKeypad1", "\x1b[27;5;65457~", {0, 117}},
    {"StShiftEnd", "\x1b[K", {0, 79}},
    {"QterminalAltBackspace", "\x1b\x08", {0, 14}},
};

// Each code on its own line, as the terminal shows it.
std::string shown(const std::vector<int>& codes) {
  std::string text;
  for (const int code : codes) {
    text += std::to_string(code) + "\r\n";
  }
  return text;
}

// keyprobe keeps the terminal raw for its whole run; each key still waits for the codes of
// the one before, so that a failure names its key.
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

// One process for all: the code kept back after an extended key, and the terminal raw from
// the first key to the last.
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

// What a terminal sends that is not a key: an answer to a query that came late, or a mouse
// report that a program which was killed left on. It gives no code, the key after it is the
// first, and nothing of the report is left for the shell.
struct Report {
  const char* name;
  std::string bytes;
};

void PrintTo(const Report& c, std::ostream* out) {
  *out << c.name;
}

const Report kReports[] = {
    {"MouseButtonPress", "\x1b[M#!!"},
    {"SgrMouseButtonPress", "\x1b[<35;10;5M"},
    {"OscColourEndedByBel", "\x1b]11;rgb:0000/0000/0000\x07"},
    {"OscColourEndedBySt", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
    {"DcsStatusString", "\x1bP1$r0m\x1b\\"},
    {"CursorPositionReport", "\x1b[12;40R"},
    {"DeviceAttributes", "\x1b[?1;2c"},
    {"FocusOut", "\x1b[O"},
};

class Reports : public testing::TestWithParam<Report> {};

TEST_P(Reports, GiveNoCodeAndLeaveNothingForTheShell) {
  using namespace std::chrono_literals;
  const Report& report = GetParam();
  // Alone, then in the same write as the key.
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "with the key" : "before the key");
    ChildProcess child({.program = kKeyprobe, .arguments = {"1"}});
    ASSERT_TRUE(child.waitForRawMode());
    if (together) {
      child.type(report.bytes + "a");
    } else {
      child.type(report.bytes);
      std::this_thread::sleep_for(300ms);  // well past the escape wait
      EXPECT_TRUE(child.running()) << "the report ended the wait";
      child.type("a");
    }
    EXPECT_EQ(child.readTerminal(4), "97\r\n");
    EXPECT_EQ(child.waitForExit(), exitedWith(0));
    EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
    EXPECT_EQ(child.pendingTerminalInput(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Reports, testing::ValuesIn(kReports),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys faster than any wait can print them, one write each as a typist's: none meets
// cooked settings between two waits, to be echoed or, for Ctrl+C, to become a signal.
struct BurstCase {
  const char* name;
  std::string key;
  int code;
};

void PrintTo(const BurstCase& c, std::ostream* out) {
  *out << c.name;
}

const BurstCase kBursts[] = {
    {"Letters", "a", 97},
    {"CtrlC", "\x03", 3},
    {"Enter", "\r", 13},
};

class Burst : public testing::TestWithParam<BurstCase> {};

TEST_P(Burst, EveryKeyIsReadRawAndNoneEchoed) {
  constexpr std::size_t kCount = 2'000;
  const BurstCase& c = GetParam();
  ChildProcess child({.program = kKeyprobe, .arguments = {std::to_string(kCount)}});
  ASSERT_TRUE(child.waitForRawMode());
  std::string expected;
  for (std::size_t i = 0; i < kCount; ++i) {
    child.type(c.key);
    expected += std::to_string(c.code) + "\r\n";
  }
  EXPECT_EQ(child.readTerminal(expected.size()), expected);
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
  EXPECT_EQ(child.terminalOutputToEnd(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, Burst, testing::ValuesIn(kBursts),
                         [](const auto& info) { return std::string(info.param.name); });

// The terminal closes with keys still to come: keyprobe stops at once instead of running
// through its count, and prints nothing for the console that is gone, while a key whose
// code is -1 (the character 0xFF) is printed.
TEST(TerminalClosed, EndsTheRunWithoutSpinning) {
  using namespace std::chrono_literals;
  ChildProcess child({.program = kKeyprobe, .arguments = {"1000000000"}, .output = Output::kFile});
  ASSERT_TRUE(child.waitForRawMode());
  child.type("\xff");
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (child.outputFile().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  child.closeTerminal();
  EXPECT_EQ(child.waitForExit(), killedBy(SIGHUP));
  EXPECT_EQ(child.outputFile(), "-1\n");
  EXPECT_LT(child.cpuTime(), 500ms) << child.cpuTime().count() << " us of CPU";
}

// SIGHUP ignored, as under nohup: the wait finds no console any more and keyprobe ends.
TEST(TerminalClosed, WithSighupIgnoredEndsAtTheFirstWaitWithNoConsole) {
  using namespace std::chrono_literals;
  ChildProcess child({.program = kKeyprobe,
                      .arguments = {"1000000000"},
                      .output = Output::kFile,
                      .ignoredSignals = {SIGHUP}});
  ASSERT_TRUE(child.waitForRawMode());
  child.closeTerminal();
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(child.outputFile(), "");
  EXPECT_LT(child.cpuTime(), 500ms) << child.cpuTime().count() << " us of CPU";
}

// With no terminal there is no key to show: keyprobe says so, where the program's own wait
// would return at once.
TEST(NoTerminal, IsSaidOnStandardErrorWithAFailingStatus) {
  ChildProcess child({.program = kKeyprobe,
                      .terminal = Terminal::kNone,
                      .input = Input::kNull,
                      .output = Output::kFile});
  const std::optional<Ending> ending = child.waitForExit();
  ASSERT_TRUE(ending);
  EXPECT_NE(*ending, exitedWith(0));
  EXPECT_FALSE(ending->signaled) << *ending;
  EXPECT_NE(child.errorFile().find("no terminal"), std::string::npos) << child.errorFile();
  EXPECT_EQ(child.outputFile(), "");
}

// A code that cannot be written is a failure, said on standard error.
struct WriteFailureCase {
  const char* name;
  Output output;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) {
  *out << c.name;
}

const WriteFailureCase kWriteFailures[] = {
    {"FullDevice", Output::kFull},
    {"ClosedOutput", Output::kClosed},
};

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, EndsWithStatusOne) {
  const WriteFailureCase& c = GetParam();
  ChildProcess child({.program = kKeyprobe, .arguments = {"3"}, .output = c.output});
  ASSERT_TRUE(child.waitForRawMode());
  child.type("a");
  EXPECT_EQ(child.waitForExit(), exitedWith(1));
  EXPECT_NE(child.errorFile(), "");
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailure, testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
