// The program with no terminal at all, as a script or a service runs it: the report goes out
// at once, the wait returns at once, and a write failure is reported. And at a terminal that
// holds its output back or goes away: the report waits, and a failure is reported too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.h"
#include "executables.h"
#include "expected_report.h"

namespace e2e {
namespace {

struct QuietCase {
  const char* name;
  std::vector<std::string> arguments;
  Input input;
  std::string pipedInput;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const QuietCase& c, std::ostream* out) {
  *out << c.name;
}

const QuietCase kQuietCases[] = {
    {"NoArguments", {}, Input::kNull, ""},
    {"Help", {"--help"}, Input::kNull, ""},
    {"UnknownOption", {"-x"}, Input::kNull, ""},
    {"EmptyArgument", {""}, Input::kNull, ""},
    {"NonAsciiArgument", {"\xc3\xa9"}, Input::kNull, ""},
    {"LongArgument", {std::string(100'000, 'a')}, Input::kNull, ""},
    {"SeveralArguments", {"1", "2", "--", "x y"}, Input::kNull, ""},
    // A key waiting in standard input must not be taken for the key press.
    {"PipedInputLeftUnread", {}, Input::kPipe, "k\nmore lines\n\x1b[A"},
    {"PipedInputWithArguments", {"--help"}, Input::kPipe, "q"},
};

class WithoutTerminal : public testing::TestWithParam<QuietCase> {};

TEST_P(WithoutTerminal, WritesExactlyTheReportAndEndsAtOnce) {
  const QuietCase& c = GetParam();
  ChildProcess child({.program = kRectangle,
                      .arguments = c.arguments,
                      .terminal = Terminal::kNone,
                      .input = c.input,
                      .pipedInput = c.pipedInput,
                      .output = Output::kFile,
                      .error = ErrorOutput::kFile});
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(child.outputFile(), kReport);
  EXPECT_EQ(child.errorFile(), "");
  if (c.input == Input::kPipe) {
    EXPECT_EQ(child.unreadPipedInput(), c.pipedInput);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutTerminal, testing::ValuesIn(kQuietCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  Output output;
  int reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

const FailureCase kFailureCases[] = {
    {"FullDevice", Output::kFull, ENOSPC},
    {"ClosedStream", Output::kClosed, EBADF},
};

class UnwritableOutput : public testing::TestWithParam<FailureCase> {};

TEST_P(UnwritableOutput, IsReportedOnStandardErrorWithStatusOne) {
  const FailureCase& c = GetParam();
  ChildProcess child({.program = kRectangle,
                      .terminal = Terminal::kNone,
                      .input = Input::kNull,
                      .output = c.output,
                      .error = ErrorOutput::kFile});
  EXPECT_EQ(child.waitForExit(), exitedWith(1));
  EXPECT_EQ(child.errorFile(), "rectangle: cannot write to standard output: " +
                                   std::generic_category().message(c.reason) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableOutput, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the test does to the terminal around the program's start, in order. The program is
// started through held_start, which executes it on kStart.
enum class Step {
  kStopOutput,    // ^S typed, as a user holds the output
  kResumeOutput,  // ^Q typed
  kStart,
  kSettle,  // time for the program to reach its write and be held there
  kHangUp,  // the terminal closed, as its window is; SIGHUP is ignored
};

struct HeldCase {
  const char* name;
  bool nonblocking;  // O_NONBLOCK on standard output's open file description
  std::vector<Step> steps;
  int reason;  // the write failure reported, or 0 when the whole report is to arrive
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

using enum Step;
const HeldCase kHeldCases[] = {
    {"HungUpBeforeTheReport", false, {kHangUp, kStart}, EIO},
    {"HungUpWhileHeld", false, {kStopOutput, kStart, kSettle, kHangUp}, EIO},
    {"HeldThenResumed", false, {kStopOutput, kStart, kSettle, kResumeOutput}, 0},
    // Another program sharing the terminal's description set O_NONBLOCK: a held terminal
    // then fails a write with EAGAIN instead of blocking it.
    {"NonblockingHungUpBeforeTheReport", true, {kHangUp, kStart}, EIO},
    {"NonblockingHungUpWhileHeld", true, {kStopOutput, kStart, kSettle, kHangUp}, EIO},
    {"NonblockingHeldThenResumed", true, {kStopOutput, kStart, kSettle, kResumeOutput}, 0},
    {"NonblockingHeldTwice",
     true,
     {kStopOutput, kStart, kSettle, kResumeOutput, kStopOutput, kSettle, kResumeOutput},
     0},
};

// Until the terminal the process has as standard output takes no more output: a byte typed
// at the master is handled a little later.
bool waitUntilOutputStopped(pid_t pid) {
  const std::string name = "/proc/" + std::to_string(pid) + "/fd/1";
  const UniqueFd terminal(open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!terminal) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{terminal.get(), POLLOUT, 0};
    if (poll(&entry, 1, 0) == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The hang-up cases start the program through held_start, which, under a cross build's
// emulator, executes the emulator again: whether SIGHUP ignored at start is still ignored
// after that exec is the emulator's to keep.
class HeldTerminal : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldTerminal, ReportWaitsAndAFailureIsReported) {
  const HeldCase& c = GetParam();
  const auto start = std::find(c.steps.begin(), c.steps.end(), kStart);
  if (std::find(start, c.steps.end(), kHangUp) != c.steps.end()) {
    if (const std::string limit = emulatorExecLimit(); !limit.empty()) {
      GTEST_SKIP() << limit;
    }
  }
  std::vector<std::string> arguments;
  if (c.nonblocking) {
    arguments.emplace_back("--nonblocking");
  }
  arguments.insert(arguments.end(), kEmulator.begin(), kEmulator.end());
  arguments.emplace_back(kRectangle);
  ChildProcess child({.program = kHeldStart,
                      .arguments = arguments,
                      .input = Input::kCommands,
                      .output = Output::kTerminal,
                      .error = ErrorOutput::kFile,
                      .ignoredSignals = {SIGHUP}});
  for (const Step step : c.steps) {
    switch (step) {
      case kStopOutput:
        child.type("\x13");
        ASSERT_TRUE(waitUntilOutputStopped(child.pid()));
        break;
      case kResumeOutput:
        child.type("\x11");
        break;
      case kStart:
        child.send("go");
        break;
      case kSettle:
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(child.running()) << child.waitForExit().value() << ", " << child.errorFile();
        break;
      case kHangUp:
        child.closeTerminal();
        break;
    }
  }
  if (c.reason != 0) {
    EXPECT_EQ(child.waitForExit(), exitedWith(1));
    EXPECT_EQ(child.errorFile(), "rectangle: cannot write to standard output: " +
                                     std::generic_category().message(c.reason) + "\n");
    return;
  }
  const std::string shown = asShownByTerminal(kReport);
  EXPECT_EQ(child.readTerminal(shown.size()), shown);
  ASSERT_TRUE(child.waitForRawMode());
  child.type("x");
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(child.errorFile(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldTerminal, testing::ValuesIn(kHeldCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
