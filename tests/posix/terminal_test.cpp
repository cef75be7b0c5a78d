// The program at a pseudo-terminal that is its controlling terminal, as a person at a
// terminal meets it: it waits for one key, takes only that key, and leaves the terminal as
// it found it, however the wait ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.h"
#include "executables.h"
#include "expected_report.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPipedInput = "k\npiped\n";

// Cooked, but not a new terminal's defaults: restoring defaults instead of what was found
// shows up as a difference.
void unusualSettings(termios& settings) {
  settings.c_iflag |= IUTF8 | IXOFF;
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | ECHOKE | IEXTEN);
  settings.c_cc[VERASE] = 0x08;
  settings.c_cc[VMIN] = 4;
  settings.c_cc[VTIME] = 2;
}

struct StreamsCase {
  const char* name;
  Input input;
  Output output;
  void (*adjustSettings)(termios&);
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StreamsCase& c, std::ostream* out) {
  *out << c.name;
}

const StreamsCase kStreamsCases[] = {
    {"AllOnTheTerminal", Input::kTerminal, Output::kTerminal, nullptr},
    {"UnusualSettings", Input::kTerminal, Output::kTerminal, unusualSettings},
    {"OutputToAFile", Input::kTerminal, Output::kFile, nullptr},
    {"InputFromAPipeOutputToAFile", Input::kPipe, Output::kFile, nullptr},
    {"InputFromAPipe", Input::kPipe, Output::kTerminal, nullptr},
};

class AtTheTerminal : public testing::TestWithParam<StreamsCase> {};

TEST_P(AtTheTerminal, ShowsTheReportWaitsForOneKeyAndRestoresTheTerminal) {
  const StreamsCase& c = GetParam();
  ChildProcess child({.program = kRectangle,
                      .input = c.input,
                      .pipedInput = std::string(kPipedInput),
                      .output = c.output,
                      .error = ErrorOutput::kTerminal,
                      .adjustSettings = c.adjustSettings});
  ASSERT_TRUE(child.waitForRawMode());
  // The report is out in full before the wait.
  if (c.output == Output::kTerminal) {
    const std::string shown = asShownByTerminal(kReport);
    EXPECT_EQ(child.readTerminal(shown.size()), shown);
  } else {
    EXPECT_EQ(child.outputFile(), kReport);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(child.running()) << "ended before any key";

  // One write, as a fast typist or a paste gives it: only the first byte is the key.
  child.type("xyz");
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
  EXPECT_EQ(child.pendingTerminalInput(), "yz");
  if (c.input == Input::kPipe) {
    EXPECT_EQ(child.unreadPipedInput(), kPipedInput);
  }
  // Nothing after the report: the key was not echoed.
  EXPECT_EQ(child.terminalOutputToEnd(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, AtTheTerminal, testing::ValuesIn(kStreamsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TypeaheadCase {
  const char* name;
  std::string typed;
  std::string left;
};

void PrintTo(const TypeaheadCase& c, std::ostream* out) {
  *out << c.name;
}

const TypeaheadCase kTypeaheadCases[] = {
    {"CursorKey", "\x1b[Aq", "q"},
    {"ShiftF5", "\x1b[15;2~ab", "ab"},
    {"ApplicationModeF1", "\x1bOP\x1bOP", "\x1bOP"},
    {"AltKey", "\x1bxy", "y"},
    {"CtrlCIsAKey", "\x03\x03", "\x03"},
    {"Enter", "\r\r", "\r"},
    {"TwoByteCharacter", "\xc3\xa9z", "z"},
};

class Typeahead : public testing::TestWithParam<TypeaheadCase> {};

TEST_P(Typeahead, TheWholeKeyIsTakenAndNothingAfterIt) {
  const TypeaheadCase& c = GetParam();
  ChildProcess child({.program = kRectangle, .error = ErrorOutput::kTerminal});
  ASSERT_TRUE(child.waitForRawMode());
  const std::string shown = asShownByTerminal(kReport);
  EXPECT_EQ(child.readTerminal(shown.size()), shown);
  child.type(c.typed);
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
  EXPECT_EQ(child.pendingTerminalInput(), c.left);
  EXPECT_EQ(child.terminalOutputToEnd(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Typeahead, testing::ValuesIn(kTypeaheadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedOutputAtTheTerminal, IsReportedOnStandardErrorAndNeverWrittenToTheTerminal) {
  ChildProcess child(
      {.program = kRectangle, .output = Output::kClosed, .error = ErrorOutput::kFile});
  // Reported before the wait, which still comes so that a window shows the message.
  ASSERT_TRUE(child.waitForRawMode());
  EXPECT_EQ(child.errorFile(), "rectangle: cannot write to standard output: " +
                                   std::generic_category().message(EBADF) + "\n");
  child.type("k");
  EXPECT_EQ(child.waitForExit(), exitedWith(1));
  EXPECT_EQ(child.terminalOutputToEnd(), "");
}

// Every signal whose default action ends the process and that can be caught, the faults
// sent from outside among them.
const int kFatalSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGALRM,   SIGUSR1,
                             SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF,
                             SIGSYS,  SIGTRAP, SIGSEGV, SIGBUS,    SIGFPE,    SIGILL,
                             SIGABRT, SIGPOLL, SIGPWR,  SIGSTKFLT, SIGRTMIN,  SIGRTMAX};

class FatalSignal : public testing::TestWithParam<int> {};

TEST_P(FatalSignal, EndsTheWaitByThatSignalWithTheTerminalRestored) {
  const int number = GetParam();
  if (const std::string limit = emulatorSignalLimit(number, false); !limit.empty()) {
    GTEST_SKIP() << limit;
  }
  ChildProcess child({.program = kRectangle, .adjustSettings = unusualSettings});
  ASSERT_TRUE(child.waitForRawMode());
  child.signal(number);
  const std::optional<Ending> ending = child.waitForExit();
  if (const std::string crash = emulatorOwnCrash(number, ending); !crash.empty()) {
    GTEST_SKIP() << crash;
  }
  EXPECT_EQ(ending, killedBy(number)) << "standard error: " << child.errorFile();
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
}

// Ignored by whoever started it, as nohup does for SIGHUP: the program must not take the
// signal over. A signal to an ignoring process is discarded when sent, so the key typed
// after it is read by a program that has already not died.
TEST_P(FatalSignal, StaysIgnoredWhenIgnoredAtStart) {
  const int number = GetParam();
  if (const std::string limit = emulatorSignalLimit(number, true); !limit.empty()) {
    GTEST_SKIP() << limit;
  }
  ChildProcess child({.program = kRectangle, .ignoredSignals = {number}});
  ASSERT_TRUE(child.waitForRawMode());
  child.signal(number);
  child.type("k");
  const std::optional<Ending> ending = child.waitForExit();
  if (const std::string crash = emulatorOwnCrash(number, ending); !crash.empty()) {
    GTEST_SKIP() << crash;
  }
  EXPECT_EQ(ending, exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
  EXPECT_EQ(child.errorFile(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, testing::ValuesIn(kFatalSignals),
                         [](const auto& info) { return signalName(info.param); });

class Hangup : public testing::TestWithParam<HangupCase> {};

TEST_P(Hangup, ClosingTheTerminalEndsTheWaitWithoutSpinning) {
  const HangupCase& c = GetParam();
  ChildProcess child({.program = kRectangle, .ignoredSignals = c.ignoredSignals});
  ASSERT_TRUE(child.waitForRawMode());
  child.closeTerminal();
  EXPECT_EQ(child.waitForExit(), c.ending);
  EXPECT_LT(child.cpuTime(), 500ms) << child.cpuTime().count() << " us of CPU";
}

INSTANTIATE_TEST_SUITE_P(Cases, Hangup, testing::ValuesIn(kHangupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the process has its terminal open at `lowest` or a little above (an emulator opens
// a few files of its own first).
bool terminalOpenAbove(pid_t pid, int lowest) {
  for (int number = lowest; number < lowest + 16; ++number) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(number);
    std::array<char, 64> target{};
    const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    const std::string_view name(target.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    if (name == "/dev/tty" || name.starts_with("/dev/pts/")) {
      return true;
    }
  }
  return false;
}

// A process that holds many files: the terminal it opens lands above what select() can
// wait on, and the wait works all the same.
TEST(EveryLowDescriptorTaken, TheWaitStillTakesOneKey) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < FD_SETSIZE + 16) {
    GTEST_SKIP() << "no room for descriptors above " << FD_SETSIZE;
  }
  ChildProcess child({.program = kRectangle,
                      .output = Output::kFile,
                      .adjustSettings = unusualSettings,
                      .lowDescriptorsTaken = true});
  ASSERT_TRUE(child.waitForRawMode());
  EXPECT_TRUE(terminalOpenAbove(child.pid(), FD_SETSIZE)) << "no terminal from " << FD_SETSIZE;
  child.type("xy");
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
  EXPECT_EQ(child.pendingTerminalInput(), "y");
}

// The escape wait is a deadline: signals caught meanwhile, one every few milliseconds, do
// not put it off, and the lone Esc is taken while they still come.
TEST(EscapeWait, IsNotPutOffBySignals) {
  ChildProcess child({.program = kRectangle, .output = Output::kFile});
  ASSERT_TRUE(child.waitForRawMode());
  child.type("\x1b");
  bool endedDuringTheSignals = false;
  for (int sent = 0; sent < 400 && !endedDuringTheSignals; ++sent) {
    child.signal(SIGCONT);
    std::this_thread::sleep_for(5ms);
    endedDuringTheSignals = !child.running();
  }
  EXPECT_TRUE(endedDuringTheSignals) << "Esc not taken in 2 s of SIGCONT";
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
}

}  // namespace
}  // namespace e2e
