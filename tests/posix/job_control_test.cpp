// The program as a job of an interactive shell: in its own process group, handed the
// terminal or not, stopped and continued. The shell here is dash-like and never puts
// settings back itself, so each check of the settings from outside sees exactly what the
// program left.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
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

struct Start {
  bool background = false;
  std::vector<int> ignored{};
  void (*adjustSettings)(termios&) = nullptr;
};

// The program run by the job shell at a new pseudo-terminal, and what the shell reports.
class Job {
 public:
  explicit Job(const Start& start) : shell_(launch(start)) {
    const std::optional<std::string> first = nextEvent();
    if (first && first->rfind("job ", 0) == 0) {
      pid_ = std::stoi(first->substr(4));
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
    for (int number : start.ignored) {
      arguments.emplace_back("--ignore");
      arguments.push_back(std::to_string(number));
    }
    arguments.insert(arguments.end(), kEmulator.begin(), kEmulator.end());
    arguments.emplace_back(kRectangle);
    return {.program = kJobShell,
            .arguments = arguments,
            .input = Input::kCommands,
            .output = Output::kFile,
            .error = ErrorOutput::kFile,
            .adjustSettings = start.adjustSettings};
  }

  ChildProcess shell_;
  pid_t pid_ = -1;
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

}  // namespace
}  // namespace e2e
