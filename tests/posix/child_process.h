#pragma once

// Starts one of the project's executables the way a user would meet it: in a session of its
// own, with or without a pseudo-terminal as its controlling terminal, and with each standard
// stream chosen. Everything it opens is closed, and the child killed and reaped, on
// destruction, so a failing test never leaves a process or a terminal behind.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Long enough for a loaded machine, short enough that a hang fails the test quickly.
inline constexpr std::chrono::seconds kDeadline{5};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class Terminal { kPseudo, kNone };
// kCommands: a pipe that stays open for send().
enum class Input { kTerminal, kPipe, kNull, kCommands };
enum class Output { kTerminal, kFile, kFull, kClosed };
enum class ErrorOutput { kTerminal, kFile };

struct Launch {
  std::string program;
  std::vector<std::string> arguments{};  // after argv[0]
  Terminal terminal = Terminal::kPseudo;
  Input input = Input::kTerminal;
  std::string pipedInput{};  // what the pipe holds when the program starts
  Output output = Output::kTerminal;
  ErrorOutput error = ErrorOutput::kFile;
  std::vector<int> ignoredSignals{};  // set to SIG_IGN before exec; all others are default
  // Changes the new terminal's settings before the program starts, so that a program that
  // puts back some settings of its own, rather than the ones it found, is seen.
  void (*adjustSettings)(termios&) = nullptr;
  // Every descriptor from 3 to FD_SETSIZE - 1 open when the program starts, as in a process
  // that holds many files: what it opens lands at FD_SETSIZE or above.
  bool lowDescriptorsTaken = false;
};

// How a process ended, comparable and printable so that tables of cases read plainly.
struct Ending {
  bool signaled = false;
  int value = 0;  // the exit status, or the signal that ended it
  friend bool operator==(const Ending&, const Ending&) = default;
};
constexpr Ending exitedWith(int status) {
  return {false, status};
}
constexpr Ending killedBy(int signal) {
  return {true, signal};
}
std::ostream& operator<<(std::ostream& out, const Ending& ending);

class ChildProcess {
 public:
  // Throws std::system_error when the child cannot be set up or the program not executed.
  explicit ChildProcess(const Launch& launch);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The terminal's settings as the parent's own slave descriptor sees them: now, and as
  // they were before the program started.
  termios terminalSettings() const;
  const termios& settingsAtStart() const { return atStart_; }
  // Changes them from outside, as a shell does between its jobs.
  void setTerminalSettings(const termios& settings);
  // Until the program has taken the terminal out of canonical mode; false if it ended first
  // or the deadline passed.
  bool waitForRawMode();
  void type(std::string_view bytes);
  // Writes to the program's standard input, when that is Input::kCommands.
  void send(std::string_view bytes);
  // Reads from the master until at least `count` more bytes came, the terminal closed or
  // the deadline passed, and returns what came.
  std::string readTerminal(std::size_t count);
  // Everything the terminal still holds for a reader, without waiting. Leaves the parent's
  // descriptor in non-canonical mode: compare the settings first.
  std::string pendingTerminalInput();
  // Closes the parent's slave descriptor and reads the master until it reports that no one
  // holds the terminal any more: call once the program has ended.
  std::string terminalOutputToEnd();
  // Hangs the terminal up under the program, as closing a terminal window does.
  void closeTerminal();

  void signal(int number) const;
  bool running();
  std::optional<Ending> waitForExit();
  // User and system time together, known once the program has been reaped.
  std::chrono::microseconds cpuTime() const { return cpuTime_; }

  std::string outputFile() const;
  std::string errorFile() const;
  std::string unreadPipedInput();

 private:
  bool reap(bool block);

  UniqueFd master_;
  UniqueFd slave_;  // keeps the terminal alive and lets the parent see its settings
  UniqueFd pipe_;   // the read end of standard input, to see what is left in it
  UniqueFd commands_;
  UniqueFd output_;
  UniqueFd error_;
  termios atStart_{};
  pid_t pid_ = -1;
  std::optional<Ending> ending_;
  std::chrono::microseconds cpuTime_{0};
};

// Makes this process the one that reaps the orphans among the processes it started, so that
// a test sees how a program ended whose parent died first. False where the system cannot.
bool adoptOrphans();
// The next orphan to end (pid -1: any, for while every child of the test itself still
// runs), with its pid, or none by the deadline.
std::optional<std::pair<pid_t, Ending>> waitForOrphan(pid_t pid = -1);

// The differences between two terminal settings, one field a line; empty when equal.
std::string settingsDifference(const termios& before, const termios& after);

// SIGHUP as the system abbreviates it, for names and messages.
std::string signalName(int number);

// The terminal hung up under the program: the cases that the hang-up tests share, with how
// the program must end in each.
struct HangupCase {
  const char* name;
  std::vector<int> ignoredSignals;
  Ending ending;
};
void PrintTo(const HangupCase& c, std::ostream* out);
inline const HangupCase kHangupCases[] = {
    {"SighupAtItsDefault", {}, killedBy(SIGHUP)},
    // No terminal to read any more: the read fails, and a failed read ends the wait.
    {"SighupIgnored", {SIGHUP}, exitedWith(0)},
};

// What the emulator of a cross build cannot do, found by doing it to a probe program
// (emulator_probe.cpp) that does nothing with signals by itself. Each gives the reason that
// a case cannot pass under this emulator, or empty; with no emulator, always empty.
//
// The signal sent to the probe, ignored at start or not.
std::string emulatorSignalLimit(int number, bool ignoredAtStart);
// SIGHUP ignored at start, through an exec of the emulator again, as held_start does it.
std::string emulatorExecLimit();
// A program sent `number` that ended as `ending`, by a SIGSEGV instead, when the emulator
// is seen to die so itself: qemu-user's own threads leave SIGFPE and SIGILL unblocked, and one
// sent while the program's thread has them blocked (around a change of its signal mask)
// lands in such a thread, which dies of a SIGSEGV without the program ever seeing the
// signal. Told from a crash of the program by the probe program, which never faults: sent
// the same signal while it blocks and unblocks signals, it must die of a SIGSEGV too.
std::string emulatorOwnCrash(int number, const std::optional<Ending>& ending);

// Why a case in a locale cannot run here, or empty: it needs the locales built for the tests
// (builtLocale) and there are none, or it is EUC-JP (its name says so), which the C library,
// linked as the program is, may not read here: a probe program (locale_probe.cpp) reads one
// character in that locale, as such a build may find no conversion modules where its own
// system keeps them.
std::string localeLimit(std::string_view caseName, bool builtLocale);

}  // namespace e2e
