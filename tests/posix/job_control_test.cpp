// The program as a job of an interactive shell: in its own process group, handed the
// terminal or not, stopped and continued. The shell here is dash-like and never puts
// settings back itself, so each check of the settings from outside sees exactly what the
// program left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "executables.h"
#include "expected_report.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a line editor leaves while the shell reads a command: a job that read these in the
// background would put them back for the next command.
void lineEditorSettings(termios& settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  settings.c_cc[VMIN] = 1;
}

std::string stopped(int number) {
  return "stopped " + std::to_string(number);
}
std::string exited(int status) {
  return "exited " + std::to_string(status);
}
const std::string kContinued = "continued";

// The words that run the program, under the emulator of a cross build.
std::vector<std::string> rectangleWords() {
  std::vector<std::string> words(kEmulator.begin(), kEmulator.end());
  words.emplace_back(kRectangle);
  return words;
}

// The same, as one line for sh.
std::string rectangleCommand() {
  std::string line;
  for (const std::string& word : rectangleWords()) {
    line += (line.empty() ? "'" : " '") + word + "'";
  }
  return line;
}

struct Start {
  bool background = false;
  std::vector<int> ignored{};
  void (*adjustSettings)(termios&) = nullptr;
  std::vector<std::string> job = rectangleWords();  // stages separated by "|"
  bool stay = false;  // the shell holds the terminal on after the job, as at its prompt
};

// The program run by the job shell at a new pseudo-terminal, and what the shell reports.
class Job {
 public:
  explicit Job(const Start& start) : shell_(launch(start)) {
    const std::optional<std::string> first = nextEvent();
    if (first && first->rfind("job ", 0) == 0) {
      std::istringstream words(first->substr(4));
      for (pid_t process = 0; words >> process;) {
        pids_.push_back(process);
      }
      pid_ = pids_.empty() ? -1 : pids_.front();
    }
  }
  ~Job() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
    }
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The job's processes, its leader first.
  const std::vector<pid_t>& pids() const { return pids_; }
  ChildProcess& shell() { return shell_; }
  void signal(int number) const { kill(pid_, number); }
  void command(const std::string& line) { shell_.send(line + "\n"); }

  // The shell's next report, or none by the deadline.
  std::optional<std::string> nextEvent(std::chrono::milliseconds limit = kDeadline) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const std::string all = shell_.outputFile();
      const std::size_t end = all.find('\n', read_);
      if (end != std::string::npos) {
        std::string line = all.substr(read_, end - read_);
        read_ = end + 1;
        ended_ = ended_ || line.rfind("exited", 0) == 0 || line.rfind("killed", 0) == 0;
        return line;
      }
      if (Clock::now() >= deadline) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  // The settings as the terminal has them now, against those it had before the program.
  std::string changedSettings() const {
    return settingsDifference(shell_.settingsAtStart(), shell_.terminalSettings());
  }

 private:
  static Launch launch(const Start& start) {
    std::vector<std::string> arguments;
    if (start.background) {
      arguments.emplace_back("--background");
    }
    if (start.stay) {
      arguments.emplace_back("--stay");
    }
    for (int number : start.ignored) {
      arguments.emplace_back("--ignore");
      arguments.push_back(std::to_string(number));
    }
    arguments.insert(arguments.end(), start.job.begin(), start.job.end());
    return {.program = kJobShell,
            .arguments = arguments,
            .input = Input::kCommands,
            .output = Output::kFile,
            .error = ErrorOutput::kFile,
            .adjustSettings = start.adjustSettings};
  }

  ChildProcess shell_;
  pid_t pid_ = -1;
  std::vector<pid_t> pids_;
  bool ended_ = false;
  std::size_t read_ = 0;
};

// The report comes out at once in every case, the foreground or not.
void expectReport(Job& job) {
  const std::string shown = asShownByTerminal(kReport);
  EXPECT_EQ(job.shell().readTerminal(shown.size()), shown);
}

// The key ends the wait, is not echoed, and the terminal is as it was before the program.
void expectKeyEndsTheWait(Job& job) {
  ASSERT_TRUE(job.shell().waitForRawMode()) << "not raw in the foreground";
  job.shell().type("k");
  EXPECT_EQ(job.nextEvent(), exited(0));
  EXPECT_EQ(job.changedSettings(), "");
  EXPECT_EQ(job.shell().terminalOutputToEnd(), "");
}

class StopSignal : public testing::TestWithParam<int> {};

// The shell that takes over gets its terminal back as it was; after fg the wait goes on raw.
TEST_P(StopSignal, GivesTheTerminalBackWhileStoppedAndTakesItAgainInTheForeground) {
  const int number = GetParam();
  Job job({});
  ASSERT_TRUE(job.started());
  expectReport(job);
  ASSERT_TRUE(job.shell().waitForRawMode());
  job.signal(number);
  EXPECT_EQ(job.nextEvent(), stopped(number));
  EXPECT_EQ(job.changedSettings(), "") << "left raw for the shell";
  job.command("fg");
  EXPECT_EQ(job.nextEvent(), kContinued);
  expectKeyEndsTheWait(job);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const auto& info) {
                           return "SIG" + std::string(sigabbrev_np(info.param));
                         });

// Continued in the background, it leaves the terminal alone and stops again as soon as it
// wants it, until it is brought to the foreground.
TEST(ContinuedInTheBackground, StopsForTheTerminalUntilBroughtToTheForeground) {
  Job job({});
  ASSERT_TRUE(job.started());
  expectReport(job);
  ASSERT_TRUE(job.shell().waitForRawMode());
  job.signal(SIGTSTP);
  EXPECT_EQ(job.nextEvent(), stopped(SIGTSTP));
  job.command("bg");
  EXPECT_EQ(job.nextEvent(), kContinued);
  EXPECT_EQ(job.nextEvent(), stopped(SIGTTIN));
  EXPECT_EQ(job.changedSettings(), "");
  job.command("fg");
  EXPECT_EQ(job.nextEvent(), kContinued);
  expectKeyEndsTheWait(job);
}

// SIGSTOP cannot be caught, so the terminal stays raw while stopped; a shell such as bash
// then puts its own settings back, and after fg the wait must be raw again, not cooked.
TEST(StoppedBySigstop, IsRawAgainAfterTheShellResetTheTerminal) {
  Job job({});
  ASSERT_TRUE(job.started());
  expectReport(job);
  ASSERT_TRUE(job.shell().waitForRawMode());
  job.signal(SIGSTOP);
  EXPECT_EQ(job.nextEvent(), stopped(SIGSTOP));
  job.shell().setTerminalSettings(job.shell().settingsAtStart());
  job.command("fg");
  EXPECT_EQ(job.nextEvent(), kContinued);
  expectKeyEndsTheWait(job);
}

// The pseudo-terminal that is a process's controlling terminal, by its device number in
// /proc/PID/stat (Linux's own numbering of /dev/pts, from major 136).
std::string controllingTerminal(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) {
    return "";
  }
  std::istringstream fields(line.substr(end + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  long session = 0;
  unsigned long device = 0;
  if (!(fields >> state >> parent >> group >> session >> device)) {
    return "";
  }
  const unsigned long major = (device >> 8) & 0xFFF;
  const unsigned long minor = (device & 0xFF) | ((device >> 12) & 0xFFF00);
  if (major < 136 || major > 143) {
    return "";
  }
  return "/dev/pts/" + std::to_string((major - 136) * 256 + minor);
}

// Until the program has read everything typed so far: the terminal's input queue is empty.
bool readEverythingTyped(pid_t pid) {
  const UniqueFd terminal(
      open(controllingTerminal(pid).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (terminal.get() < 0) {
    return false;
  }
  const auto deadline = Clock::now() + kDeadline;
  for (int queued = 1; Clock::now() < deadline;) {
    if (ioctl(terminal.get(), FIONREAD, &queued) != 0) {
      return false;
    }
    if (queued == 0) {
      return true;  // no sleep: the stop must come within the escape wait
    }
  }
  return false;
}

class StopInsideAKey : public testing::TestWithParam<int> {};

// What one try showed: the codes keyprobe printed, and what it left for the shell.
struct StopTry {
  std::string codes;
  std::string leftForTheShell;
};

// One try of a stop between ESC [ and A. The stop must come, and after fg the A, each within
// the escape wait; a busy machine can make the test itself later than that.
StopTry stopBetweenTheBytesOfAKey(int number) {
  std::vector<std::string> words(kEmulator.begin(), kEmulator.end());
  words.emplace_back(kKeyprobe);
  words.emplace_back("2");
  Job job({.job = words});
  if (!job.started() || !job.shell().waitForRawMode()) {
    ADD_FAILURE() << "keyprobe did not start its wait";
    return {};
  }
  job.shell().type("\x1b[");
  EXPECT_TRUE(readEverythingTyped(job.pid())) << "ESC [ not read";
  job.signal(number);
  if (job.nextEvent() == stopped(number)) {
    std::this_thread::sleep_for(300ms);  // the stop's own length, ten escape waits
    // As bash does after a SIGSTOP, which the program cannot see coming: so that the
    // program being raw again tells that it has been continued.
    job.shell().setTerminalSettings(job.shell().settingsAtStart());
    job.command("fg");
    EXPECT_EQ(job.nextEvent(), kContinued);
    if (job.shell().waitForRawMode()) {
      job.shell().type("A");
    }
    EXPECT_EQ(job.nextEvent(), exited(0));
  }
  EXPECT_EQ(job.changedSettings(), "");
  StopTry result;
  result.leftForTheShell = job.shell().pendingTerminalInput();
  result.codes = job.shell().terminalOutputToEnd();  // last: it ends the terminal
  return result;
}

// A stop between the bytes of one key, far longer than the escape wait, does not count
// against it: after fg the rest of the key still completes it, and nothing is left for the
// shell. keyprobe shows the codes: the Up arrow's, not Alt+['s. A try that the test itself
// was late for is tried again; a reader that counts the stop fails every try.
TEST_P(StopInsideAKey, TheRestAfterFgStillCompletesTheKey) {
  const std::string up = asShownByTerminal("0\n72\n");
  StopTry last;
  for (int tries = 0; tries < 3 && !HasFailure(); ++tries) {
    last = stopBetweenTheBytesOfAKey(GetParam());
    if (last.codes == up && last.leftForTheShell.empty()) {
      break;
    }
  }
  EXPECT_EQ(last.leftForTheShell, "") << "left for the shell";
  EXPECT_EQ(last.codes, up);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopInsideAKey, testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& info) {
                           return "SIG" + std::string(sigabbrev_np(info.param));
                         });

struct BackgroundCase {
  const char* name;
  std::vector<std::string> whileInTheBackground;  // shell commands before fg
  std::vector<std::string> events;                // what each of them brings
};

void PrintTo(const BackgroundCase& c, std::ostream* out) {
  *out << c.name;
}

const BackgroundCase kBackgroundCases[] = {
    {"BroughtToTheForeground", {}, {}},
    {"ContinuedInTheBackgroundFirst", {"bg"}, {kContinued, stopped(SIGTTIN)}},
};

class StartedInTheBackground : public testing::TestWithParam<BackgroundCase> {};

// Started with &, it must not read the settings of the line editor that has the terminal
// meanwhile: it waits stopped, and reads the settings it finds once in the foreground.
TEST_P(StartedInTheBackground, WaitsStoppedAndTakesTheSettingsFoundInTheForeground) {
  const BackgroundCase& c = GetParam();
  Job job({.background = true, .adjustSettings = lineEditorSettings});
  ASSERT_TRUE(job.started());
  expectReport(job);
  EXPECT_EQ(job.nextEvent(), stopped(SIGTTIN));
  for (const std::string& command : c.whileInTheBackground) {
    job.command(command);
  }
  for (const std::string& event : c.events) {
    EXPECT_EQ(job.nextEvent(), event);
  }
  EXPECT_EQ(job.changedSettings(), "");

  // The shell puts the cooked settings back before it hands the terminal over.
  termios cooked = job.shell().settingsAtStart();
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_iflag |= ICRNL;
  job.shell().setTerminalSettings(cooked);
  job.command("fg");
  EXPECT_EQ(job.nextEvent(), kContinued);
  ASSERT_TRUE(job.shell().waitForRawMode());
  job.shell().type("k");
  EXPECT_EQ(job.nextEvent(), exited(0));
  EXPECT_EQ(settingsDifference(cooked, job.shell().terminalSettings()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StartedInTheBackground, testing::ValuesIn(kBackgroundCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoEffectCase {
  const char* name;
  int signal;
  std::vector<int> ignored;
};

void PrintTo(const NoEffectCase& c, std::ostream* out) {
  *out << c.name;
}

const NoEffectCase kNoEffectCases[] = {
    {"WindowResized", SIGWINCH, {}},
    {"SigtstpIgnoredAtStart", SIGTSTP, {SIGTSTP}},
    {"SigttinIgnoredAtStart", SIGTTIN, {SIGTTIN}},
};

class NoEffect : public testing::TestWithParam<NoEffectCase> {};

TEST_P(NoEffect, TheWaitGoesOnRaw) {
  const NoEffectCase& c = GetParam();
  Job job({.ignored = c.ignored});
  ASSERT_TRUE(job.started());
  expectReport(job);
  ASSERT_TRUE(job.shell().waitForRawMode());
  job.signal(c.signal);
  EXPECT_EQ(job.nextEvent(300ms), std::nullopt);
  expectKeyEndsTheWait(job);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoEffect, testing::ValuesIn(kNoEffectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Until the process has ended and its parent reaped it.
bool waitUntilGone(pid_t pid) {
  const auto deadline = Clock::now() + kDeadline;
  while (kill(pid, 0) == 0) {
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Stops a process and waits until it is stopped: a byte typed before might still reach the
// read it was in.
bool stopAndWait(pid_t pid) {
  kill(pid, SIGSTOP);
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  const auto deadline = Clock::now() + kDeadline;
  for (;;) {
    std::ifstream file(stat);
    std::string line;
    std::getline(file, line);
    const std::size_t end = line.rfind(')');
    if (end != std::string::npos && line.compare(end, 3, ") T") == 0) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
}

// Until the terminal's settings are no longer `these`: another program changed them.
bool waitForChangeFrom(ChildProcess& shell, const termios& these) {
  const auto deadline = Clock::now() + kDeadline;
  while (settingsDifference(these, shell.terminalSettings()).empty()) {
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A stage that starts its program only once the other stage's program has taken the
// terminal, well after.
std::vector<std::string> later(const std::string& command) {
  return {"/bin/sh", "-c", "sleep 0.3; exec " + command};
}

std::vector<std::string> pipeline(std::vector<std::string> left,
                                  const std::vector<std::string>& right) {
  left.emplace_back("|");
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// rectangle | rectangle: the later wait finds the earlier one's raw settings. Whichever
// reads the first key, the terminal ends as the user had it. The second process of the
// pipeline is stopped while the first key is typed, so that the other one reads it, and
// continued for the second key.
struct TwoWaitsCase {
  const char* name;
  bool leaderTakesFirst;  // or the second stage does
  bool stopTheOther;      // or both wait for the first key, and either may read it
};

void PrintTo(const TwoWaitsCase& c, std::ostream* out) {
  *out << c.name;
}

const TwoWaitsCase kTwoWaitsCases[] = {
    {"TheFirstToTakeReadsFirst", true, true},
    {"TheSecondToTakeReadsFirst", false, true},
    {"EitherReadsFirst", true, false},
};

class TwoWaitsOnOneTerminal : public testing::TestWithParam<TwoWaitsCase> {};

TEST_P(TwoWaitsOnOneTerminal, LeaveTheTerminalAsTheUserHadIt) {
  const TwoWaitsCase& c = GetParam();
  const std::vector<std::string> now = rectangleWords();
  const std::vector<std::string> delayed = later(rectangleCommand());
  Job job({.job = c.leaderTakesFirst ? pipeline(now, delayed) : pipeline(delayed, now)});
  ASSERT_TRUE(job.started());
  ASSERT_EQ(job.pids().size(), 2U);
  ASSERT_TRUE(job.shell().waitForRawMode());
  std::this_thread::sleep_for(600ms);  // the later one has taken it too
  const pid_t leader = job.pids()[0];
  const pid_t other = job.pids()[1];
  if (c.stopTheOther) {
    ASSERT_TRUE(stopAndWait(other));  // the shell waits for its leader's stops only
    job.shell().type("a");
    ASSERT_TRUE(waitUntilGone(leader));
    kill(other, SIGCONT);
    std::this_thread::sleep_for(100ms);
    job.shell().type("b");
  } else {
    job.shell().type("a");
    std::this_thread::sleep_for(300ms);
    // The one left may find the cooked settings back, and then wants a whole line.
    job.shell().type("b\r");
  }
  EXPECT_EQ(job.nextEvent(), exited(0));
  EXPECT_EQ(job.changedSettings(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoWaitsOnOneTerminal, testing::ValuesIn(kTwoWaitsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// rectangle | less, less started once the wait has the terminal: the key the wait reads
// leaves less's settings alone, so less goes on without Enter.
TEST(WaitAndPager, TheWaitLeavesThePagersSettings) {
  if (access("/usr/bin/less", X_OK) != 0) {
    GTEST_SKIP() << "less is not installed";
  }
  Job job({.job = pipeline(rectangleWords(),
                           later("env TERM=xterm LESSHISTFILE=- LESS= /usr/bin/less"))});
  ASSERT_TRUE(job.started());
  ASSERT_EQ(job.pids().size(), 2U);
  ASSERT_TRUE(job.shell().waitForRawMode());
  const termios raw = job.shell().terminalSettings();
  ASSERT_TRUE(waitForChangeFrom(job.shell(), raw)) << "less did not set the terminal";
  std::this_thread::sleep_for(200ms);
  const termios pager = job.shell().terminalSettings();
  const pid_t rectangle = job.pids()[0];
  const pid_t less = job.pids()[1];
  ASSERT_TRUE(stopAndWait(less));  // so that the wait reads the key
  job.shell().type("x");
  ASSERT_TRUE(waitUntilGone(rectangle));
  EXPECT_EQ(settingsDifference(pager, job.shell().terminalSettings()), "");
  kill(less, SIGCONT);
  job.shell().type("q");
  EXPECT_EQ(job.nextEvent(), exited(0)) << "less did not take q alone";
}

// sh -c 'rectangle & sleep 1': the script ends and its shell takes the terminal back while
// the wait still runs, in a process group that no shell will bring back. The wait then
// gives the terminal back and ends, and what is typed at the prompt, if anything, is the
// shell's.
void leftBehindInTheBackground(const std::string& typed) {
  if (!adoptOrphans()) {
    GTEST_SKIP() << "no way to reap an orphan here";
  }
  Job job({.job = {"/bin/sh", "-c", rectangleCommand() + " & sleep 1"}, .stay = true});
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(job.shell().waitForRawMode());
  EXPECT_EQ(job.nextEvent(), exited(0));
  if (!typed.empty()) {
    job.shell().type(typed);
  }
  const auto orphan = waitForOrphan();
  ASSERT_TRUE(orphan) << "the wait went on in the background";
  EXPECT_EQ(orphan->second, exitedWith(0));
  EXPECT_EQ(job.changedSettings(), "");
  if (!typed.empty()) {
    EXPECT_EQ(job.shell().pendingTerminalInput(), typed);
  }
}

TEST(LeftBehindInTheBackground, GivesTheTerminalBackAndLeavesTheNextKey) {
  leftBehindInTheBackground("k");
}

// With no key typed, the wait sees by itself, at its next look at the foreground, that its
// group lost the terminal, and gives it back and ends, well within the deadline.
TEST(LeftBehindInTheBackground, GivesTheTerminalBackWithNoKeyTyped) {
  leftBehindInTheBackground("");
}

// The shell dies during the wait, as when its window is closed under it but the terminal
// lives on: the session loses its terminal, and the foreground job gets SIGHUP. The
// settings still go back, through the descriptor the wait has open.
class ShellDies : public testing::TestWithParam<HangupCase> {};

TEST_P(ShellDies, TheSettingsGoBack) {
  const HangupCase& c = GetParam();
  if (!adoptOrphans()) {
    GTEST_SKIP() << "no way to reap an orphan here";
  }
  Job job({.ignored = c.ignoredSignals});
  ASSERT_TRUE(job.started());
  expectReport(job);
  ASSERT_TRUE(job.shell().waitForRawMode());
  job.shell().signal(SIGKILL);
  EXPECT_EQ(job.shell().waitForExit(), killedBy(SIGKILL));
  const auto orphan = waitForOrphan(job.pid());
  ASSERT_TRUE(orphan) << "the wait went on";
  EXPECT_EQ(orphan->second, c.ending);
  EXPECT_EQ(job.changedSettings(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellDies, testing::ValuesIn(kHangupCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
