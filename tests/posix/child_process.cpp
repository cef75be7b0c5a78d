/*
 * Runs a program in a child process with its standard streams on a pseudo-terminal, a pipe, a file
 * or a device, and lets a test type to it, signal it and see how it ended. The constructor
 * prepares descriptors and arguments in a ChildPlan, forks, and learns through a close-on-exec
 * pipe whether exec succeeded. From then on reap() alone collects the child's ending and keeps it
 * for the other methods. The parent holds both ends of the terminal, so settings and unread input
 * stay within reach until the slave is closed. The functions at the end start probe programs to
 * tell a limit of the emulator or C library from a failure of the program under test.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "executables.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
// The pause between two looks in the waiting loops, which are bounded by kDeadline; an event may
// be noticed this much late.
constexpr std::chrono::milliseconds kPollStep{2};

// Takes the reason from errno, so nothing that may change errno can come between the failed call
// and this one.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// For calls that return a negative number and set errno on failure; one that returns the error
// number itself, as ptsname_r() does, needs its own check.
int checked(int result, const char* what) {
  if (result < 0) {
    fail(what);
  }
  return result;
}

// Unlinked at once: the descriptor is the only way to it, and nothing is left in /tmp.
UniqueFd temporaryFile() {
  const char* directory = std::getenv("TMPDIR");
  // mkostemp() writes the chosen name over the six X, so the string must be writable, and unlink()
  // then sees the real name.
  std::string name = std::string(directory != nullptr ? directory : "/tmp") + "/e2e-XXXXXX";
  UniqueFd fd(checked(mkostemp(name.data(), O_CLOEXEC), "mkostemp"));
  unlink(name.c_str());
  return fd;
}

UniqueFd openDevice(const char* name, int flags) {
  return UniqueFd(checked(open(name, flags | O_CLOEXEC), name));
}

// The child's stream shares its file offset with this descriptor. pread() keeps a place of its
// own, so reading does not move where the program writes next. 5000 bytes come as 4096, 904 and
// then 0, which ends the loop; an error other than EINTR also returns what was read so far.
std::string readFromStart(int fd) {
  std::string content;
  std::array<char, 4096> buffer;
  for (off_t offset = 0;;) {
    const ssize_t count = pread(fd, buffer.data(), buffer.size(), offset);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return content;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
    offset += count;
  }
}

// Reads what is there now; stops at end of file or when a read would block.
std::string readAvailable(int fd) {
  std::string content;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return content;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

// What the child does between fork and exec, prepared in full beforehand: after fork only
// async-signal-safe calls are made.
constexpr int kOnTerminal = -2;
// Both marks are negative, so neither can be taken for a descriptor.
constexpr int kClosed = -1;

// The number goes through the report pipe and indexes kStepNames in the parent, so both lists must
// keep the same order.
enum class Step : int {
  kSetsid,
  kOpenTerminal,
  kControllingTerminal,
  kMoveFd,
  kDup2,
  kTakeLowDescriptors,
  kExec
};
constexpr const char* kStepNames[] = {"setsid", "open the terminal",         "TIOCSCTTY", "F_DUPFD",
                                      "dup2",   "take every low descriptor", "exec"};

// The pointers lead into locals of the ChildProcess constructor; they stay valid in the child
// because fork() copies the memory they point to.
struct ChildPlan {
  const char* terminal = nullptr;  // the slave's name, or none
  std::array<int, 3> streams{};    // a descriptor, kOnTerminal or kClosed
  const int* ignored = nullptr;
  std::size_t ignoredCount = 0;
  char* const* argv = nullptr;
  int report = -1;  // the write end of a close-on-exec pipe: silent when exec succeeds
  bool lowDescriptorsTaken = false;
};

[[noreturn]] void failInChild(const ChildPlan& plan, Step step) {
  // errno is saved before write() can change it. The two integers go out in one write, small
  // enough for a pipe to take whole.
  const std::array<int, 2> failure{errno, static_cast<int>(step)};
  [[maybe_unused]] const ssize_t written = write(plan.report, failure.data(), sizeof failure);
  // _exit() leaves out the exit handlers and the stdio buffers copied from the test runner, which
  // exit() would run and flush a second time.
  _exit(127);
}

// Fills 3 to FD_SETSIZE - 1 with /dev/null; the report pipe moves above them, and is closed
// on exec, which leaves FD_SETSIZE the lowest free number.
bool takeLowDescriptors(ChildPlan& plan) {
  // A descriptor's number must lie below the soft limit, so the limit has to leave room for the
  // copies made from FD_SETSIZE up. With an FD_SETSIZE of 1024 that is a limit of 1040.
  constexpr int kRoom = FD_SETSIZE + 16;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  if (limit.rlim_cur < kRoom) {
    limit.rlim_cur = kRoom;
    // Fails when the hard limit is lower. A raised limit outlives exec, so the program runs with
    // it too.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return false;
    }
  }
  // Copied before close_range() below closes the old number. Until plan.report is changed, a
  // failure is still reported through the old one.
  const int report = fcntl(plan.report, F_DUPFD_CLOEXEC, FD_SETSIZE);
  const int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The source of the dup2() calls must itself lie above the range that they fill.
  const int null = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, FD_SETSIZE);
  if (report < 0 || null < 0) {
    return false;
  }
  plan.report = report;
  close_range(3, FD_SETSIZE - 1, 0);
  for (int number = 3; number < FD_SETSIZE; ++number) {
    // dup2() does not pass on close-on-exec, so these copies stay open in the program while their
    // source closes.
    if (dup2(null, number) < 0) {
      return false;
    }
  }
  return true;
}

[[noreturn]] void runChild(ChildPlan plan) {
  // Start from the defaults whatever the test runner inherited (a shell's background job
  // has SIGINT and SIGQUIT ignored), then ignore what the case asks for.
  sigset_t none;
  // The signal mask outlives exec: a signal blocked in the test runner would stay blocked in the
  // program.
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action{};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    // The result is not checked, since SIGKILL and SIGSTOP refuse any change and the loop passes
    // over them too.
    sigaction(number, &action, nullptr);
  }
  action.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < plan.ignoredCount; ++i) {
    sigaction(plan.ignored[i], &action, nullptr);
  }
  // SIGQUIT would otherwise leave a core file beside the tests.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);

  // Only a session leader without a controlling terminal can take one, so the new session must
  // come before the terminal is opened.
  if (setsid() < 0) {
    failInChild(plan, Step::kSetsid);
  }
  int terminal = -1;
  if (plan.terminal != nullptr) {
    // The first terminal a session leader opens becomes its controlling terminal; the ioctl
    // makes that explicit.
    terminal = open(plan.terminal, O_RDWR | O_CLOEXEC);
    if (terminal < 0) {
      failInChild(plan, Step::kOpenTerminal);
    }
    if (ioctl(terminal, TIOCSCTTY, 0) < 0) {
      failInChild(plan, Step::kControllingTerminal);
    }
  }
  // Every source above 2 first, so that no dup2 below overwrites another's source.
  for (int& source : plan.streams) {
    if (source == kOnTerminal) {
      source = terminal;
    }
    // kClosed is negative and passes through untouched. The copies are close-on-exec, so the
    // program sees only the numbers 0 to 2 made from them.
    if (source >= 0 && (source = fcntl(source, F_DUPFD_CLOEXEC, 3)) < 0) {
      failInChild(plan, Step::kMoveFd);
    }
  }
  for (int number = 0; number < 3; ++number) {
    // The number that dup2() makes has no close-on-exec flag, which is what carries the three
    // streams through exec.
    const int source = plan.streams[static_cast<std::size_t>(number)];
    if (source == kClosed) {
      close(number);
    } else if (dup2(source, number) < 0) {
      failInChild(plan, Step::kDup2);
    }
  }
  // Nothing else the test runner has open reaches the program.
  close_range(3, std::numeric_limits<unsigned>::max(), CLOSE_RANGE_CLOEXEC);
  // Must follow the marking above, which would otherwise make the filled descriptors close on exec
  // and leave the low numbers free again.
  if (plan.lowDescriptorsTaken && !takeLowDescriptors(plan)) {
    failInChild(plan, Step::kTakeLowDescriptors);
  }
  // Returns only on failure. There is no search of PATH, so the first word must be a path to the
  // executable.
  execv(plan.argv[0], plan.argv);
  failInChild(plan, Step::kExec);
}

}  // namespace

// A negative number stands for holding none, so nothing is closed then.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    close(fd_);
  }
  fd_ = fd;
}

std::ostream& operator<<(std::ostream& out, const Ending& ending) {
  if (!ending.signaled) {
    return out << "exit status " << ending.value;
  }
  // The abbreviation comes without its prefix, and is null for a number that has none: signal 1
  // prints as "killed by SIGHUP (1)", a nameless 40 as "killed by SIG? (40)".
  const char* name = sigabbrev_np(ending.value);
  return out << "killed by SIG" << (name != nullptr ? name : "?") << " (" << ending.value << ")";
}

ChildProcess::ChildProcess(const Launch& launch) {
  const bool pseudo = launch.terminal == Terminal::kPseudo;
  if (!pseudo && (launch.input == Input::kTerminal || launch.output == Output::kTerminal ||
                  launch.error == ErrorOutput::kTerminal)) {
    throw std::invalid_argument("a stream on the terminal needs a terminal");
  }

  ChildPlan plan;
  std::array<char, 128> slaveName{};
  if (pseudo) {
    // O_NOCTTY keeps the terminal from becoming the test runner's own controlling terminal.
    master_.reset(checked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt"));
    checked(grantpt(master_.get()), "grantpt");
    checked(unlockpt(master_.get()), "unlockpt");
    // ptsname_r() returns the error number; storing it in errno lets fail() report it.
    errno = ptsname_r(master_.get(), slaveName.data(), slaveName.size());
    if (errno != 0) {
      fail("ptsname_r");
    }
    // While the parent holds the slave open, the terminal does not hang up when the program closes
    // its descriptors, and the settings can still be read after it ends.
    slave_ = openDevice(slaveName.data(), O_RDWR | O_NOCTTY);
    // Adjusted before atStart_ is recorded, so a later comparison shows what the program changed
    // and not what the case set up.
    if (launch.adjustSettings != nullptr) {
      termios settings = terminalSettings();
      launch.adjustSettings(settings);
      setTerminalSettings(settings);
    }
    atStart_ = terminalSettings();
    plan.terminal = slaveName.data();
  }

  // Declared outside the switch so that the descriptor is still open at fork(); full below is kept
  // for the same reason.
  UniqueFd null;
  switch (launch.input) {
    case Input::kTerminal:
      plan.streams[0] = kOnTerminal;
      break;
    case Input::kPipe: {
      std::array<int, 2> ends{};
      checked(pipe2(ends.data(), O_CLOEXEC), "pipe2");
      pipe_.reset(ends[0]);
      // Closes at the end of this case, so the program meets end of file after the data. The read
      // end stays in pipe_, through which unreadPipedInput() finds what the program left.
      UniqueFd writeEnd(ends[1]);
      const std::string& data = launch.pipedInput;
      // No one reads yet, so the data must fit into the pipe's buffer; a larger input would block
      // here.
      if (write(writeEnd.get(), data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        fail("write to the pipe");
      }
      plan.streams[0] = pipe_.get();
      break;
    }
    case Input::kNull:
      null = openDevice("/dev/null", O_RDONLY);
      plan.streams[0] = null.get();
      break;
    case Input::kCommands: {
      std::array<int, 2> ends{};
      checked(pipe2(ends.data(), O_CLOEXEC), "pipe2");
      pipe_.reset(ends[0]);
      // The write end stays open, so the program waits for more input instead of meeting end of
      // file.
      commands_.reset(ends[1]);
      plan.streams[0] = pipe_.get();
      break;
    }
  }

  UniqueFd full;
  switch (launch.output) {
    case Output::kTerminal:
      plan.streams[1] = kOnTerminal;
      break;
    case Output::kFile:
      output_ = temporaryFile();
      plan.streams[1] = output_.get();
      break;
    case Output::kFull:
      // Writes to this device fail with ENOSPC, as on a full disk.
      full = openDevice("/dev/full", O_WRONLY);
      plan.streams[1] = full.get();
      break;
    case Output::kClosed:
      plan.streams[1] = kClosed;
      break;
  }

  if (launch.error == ErrorOutput::kTerminal) {
    plan.streams[2] = kOnTerminal;
  } else {
    error_ = temporaryFile();
    plan.streams[2] = error_.get();
  }

  // A cross build's executables run under its emulator, as CTest runs the tests.
  std::vector<std::string> words(kEmulator.begin(), kEmulator.end());
  // Under an emulator, its path becomes argv[0] and the program one of its arguments; without one,
  // the program is argv[0].
  words.push_back(launch.program);
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    // Points into words, which must not grow or change from here until the child has called exec.
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  plan.argv = argv.data();
  plan.ignored = launch.ignoredSignals.data();
  plan.ignoredCount = launch.ignoredSignals.size();
  plan.lowDescriptorsTaken = launch.lowDescriptorsTaken;

  std::array<int, 2> report{};
  checked(pipe2(report.data(), O_CLOEXEC), "pipe2");
  UniqueFd reportRead(report[0]);
  UniqueFd reportWrite(report[1]);
  plan.report = reportWrite.get();

  pid_ = checked(fork(), "fork");
  if (pid_ == 0) {
    runChild(plan);
  }
  // The parent's copy must go first: while any write end is open, the read below does not meet end
  // of file.
  reportWrite.reset();
  std::array<int, 2> failure{};
  ssize_t count = 0;
  // Blocks until exec closes the child's write end, which gives 0, or a failed step sends its
  // report. The constructor therefore returns only after exec has succeeded.
  do {
    count = read(reportRead.get(), failure.data(), sizeof failure);
  } while (count < 0 && errno == EINTR);
  if (count > 0) {
    // A constructor that throws gets no destructor call, so the failed child is collected here.
    // errno is set afterwards because waiting may change it.
    reap(true);
    pid_ = -1;
    errno = failure[0];
    fail(failure[1] >= 0 && static_cast<std::size_t>(failure[1]) < std::size(kStepNames)
             ? kStepNames[failure[1]]
             : "child set-up");
  }
}

ChildProcess::~ChildProcess() {
  // Once reaped, the number may belong to another process, so only a child that is not yet
  // collected is killed.
  if (pid_ > 0 && !ending_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
}

bool ChildProcess::reap(bool block) {
  // An ending can be collected only once; later calls answer from the stored one.
  if (ending_) {
    return true;
  }
  int status = 0;
  rusage usage{};
  pid_t result = 0;
  do {
    result = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  } while (result < 0 && errno == EINTR);
  // Without blocking, wait4() gives 0 while the child runs. A failed wait also counts as not
  // ended.
  if (result != pid_) {
    return false;
  }
  // Without WUNTRACED a stopped child is not reported, so exit and death by signal are the two
  // cases.
  ending_ = WIFSIGNALED(status) ? killedBy(WTERMSIG(status)) : exitedWith(WEXITSTATUS(status));
  using std::chrono::microseconds;
  using std::chrono::seconds;
  // User and system time together, for the child and those of its own children that it waited for.
  cpuTime_ = seconds(usage.ru_utime.tv_sec) + microseconds(usage.ru_utime.tv_usec) +
             seconds(usage.ru_stime.tv_sec) + microseconds(usage.ru_stime.tv_usec);
  return true;
}

termios ChildProcess::terminalSettings() const {
  termios settings{};
  // Needs the slave still open: after terminalOutputToEnd() or closeTerminal() this throws.
  checked(tcgetattr(slave_.get(), &settings), "tcgetattr");
  return settings;
}

// Takes a cleared ICANON as the sign that the program now reads key by key. The terminal must
// start in canonical mode for this to mean anything; false means that the program ended or the
// deadline passed.
bool ChildProcess::waitForRawMode() {
  const auto deadline = Clock::now() + kDeadline;
  while (Clock::now() < deadline && running()) {
    if ((terminalSettings().c_lflag & ICANON) == 0) {
      return true;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

namespace {
// write() may take only part of the bytes: if it takes 4 of 10, the loop goes on with the other 6.
void writeAll(int fd, std::string_view bytes, const char* what) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      fail(what);
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}
}  // namespace

void ChildProcess::type(std::string_view bytes) {
  // Bytes written to the master pass through the terminal's input processing like typed keys: with
  // ISIG set and the usual settings, byte 3 becomes SIGINT.
  writeAll(master_.get(), bytes, "write to the terminal");
}

void ChildProcess::send(std::string_view bytes) {
  // Only a launch with Input::kCommands has this pipe.
  writeAll(commands_.get(), bytes, "write to standard input");
}

void ChildProcess::setTerminalSettings(const termios& settings) {
  checked(tcsetattr(slave_.get(), TCSANOW, &settings), "tcsetattr");
}

// Waits for at least count bytes, under one deadline for the whole call. The result can be longer,
// as a read takes all that fits the buffer, or shorter when time runs out or the terminal closes.
std::string ChildProcess::readTerminal(std::size_t count) {
  std::string content;
  std::array<char, 4096> buffer;
  const auto deadline = Clock::now() + kDeadline;
  while (content.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative time would make poll() wait without limit; less than a whole millisecond rounds
    // to 0 and ends the wait.
    if (left.count() <= 0) {
      break;
    }
    pollfd entry{master_.get(), POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      break;
    }
    const ssize_t got = read(master_.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // EIO: the last slave descriptor is closed and everything was read
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return content;
}

std::string ChildProcess::pendingTerminalInput() {
  // Canonical mode would hold back a line without its newline.
  termios settings = terminalSettings();
  // With VMIN and VTIME both 0, a read with nothing pending returns 0 at once, where
  // readAvailable() stops. The changed settings stay, so compare settings before calling this.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  // TCSANOW keeps the unread input, which TCSAFLUSH would throw away.
  checked(tcsetattr(slave_.get(), TCSANOW, &settings), "tcsetattr");
  return readAvailable(slave_.get());
}

std::string ChildProcess::terminalOutputToEnd() {
  // The parent's own slave would keep the terminal open, and the read would last until the
  // deadline instead of ending with the program's last descriptor.
  slave_.reset();
  return readTerminal(std::numeric_limits<std::size_t>::max());
}

void ChildProcess::closeTerminal() {
  // Closing the master hangs up the terminal, and the kernel sends SIGHUP to the session leader,
  // which is the child.
  master_.reset();
  slave_.reset();
}

void ChildProcess::signal(int number) const {
  // A child that has ended but is not yet reaped still accepts a signal; after reaping, the call
  // is no longer about this child.
  checked(kill(pid_, number), "kill");
}

bool ChildProcess::running() {
  // Asking also collects the ending if there is one, so a false answer means that waitForExit()
  // returns at once.
  return !reap(false);
}

// At the deadline the child is left running, and the destructor kills it.
std::optional<Ending> ChildProcess::waitForExit() {
  const auto deadline = Clock::now() + kDeadline;
  while (!reap(false)) {
    if (Clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  return ending_;
}

std::string ChildProcess::outputFile() const {
  return readFromStart(output_.get());
}

std::string ChildProcess::errorFile() const {
  return readFromStart(error_.get());
}

std::string ChildProcess::unreadPipedInput() {
  // Without this, an empty pipe whose write end is open would block the read. The flag belongs to
  // the open pipe end, which the program's standard input shares, so call this after the program
  // has ended.
  checked(fcntl(pipe_.get(), F_SETFL, O_NONBLOCK), "fcntl");
  return readAvailable(pipe_.get());
}

bool adoptOrphans() {
  // Orphaned descendants then become children of this process instead of init's, which lets
  // waitForOrphan() collect them.
  return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

std::optional<std::pair<pid_t, Ending>> waitForOrphan(pid_t pid) {
  const auto deadline = Clock::now() + kDeadline;
  for (;;) {
    int status = 0;
    // Before its parent dies, the orphan is not this process's to wait for (ECHILD).
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    // 0 (still running) and -1 (not yet a child of this process) both lead to another try until
    // the deadline.
    if (ended > 0) {
      return std::pair{ended, WIFSIGNALED(status) ? killedBy(WTERMSIG(status))
                                                  : exitedWith(WEXITSTATUS(status))};
    }
    if (Clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

// Equal settings give an empty string; otherwise there is one line for each field that differs.
std::string settingsDifference(const termios& before, const termios& after) {
  std::ostringstream differences;
  differences << std::hex << std::showbase;
  const auto compare = [&](const char* name, unsigned long was, unsigned long is) {
    if (was != is) {
      differences << name << ": " << was << " -> " << is << '\n';
    }
  };
  compare("c_iflag", before.c_iflag, after.c_iflag);
  compare("c_oflag", before.c_oflag, after.c_oflag);
  compare("c_cflag", before.c_cflag, after.c_cflag);
  compare("c_lflag", before.c_lflag, after.c_lflag);
  compare("c_line", before.c_line, after.c_line);
  for (std::size_t i = 0; i < NCCS; ++i) {
    // The index is turned to text outside the hex stream and stays decimal: slot 10 going from 1
    // to 0 prints "c_cc[10]: 0x1 -> 0".
    const std::string name = "c_cc[" + std::to_string(i) + "]";
    compare(name.c_str(), before.c_cc[i], after.c_cc[i]);
  }
  compare("input speed", cfgetispeed(&before), cfgetispeed(&after));
  compare("output speed", cfgetospeed(&before), cfgetospeed(&after));
  return differences.str();
}

std::string signalName(int number) {
  const char* name = sigabbrev_np(number);
  // Signal 1 gives "SIGHUP", a number without a name such as 40 gives "Signal40".
  return name != nullptr ? std::string("SIG") + name : "Signal" + std::to_string(number);
}

// GoogleTest finds this overload by argument-dependent lookup and shows the case by its name in
// its messages.
void PrintTo(const HangupCase& c, std::ostream* out) {
  *out << c.name;
}

namespace {

std::string emulatorName() {
  const std::string emulator = kEmulator[0];
  // Without a slash, rfind() gives npos, and npos + 1 wraps to 0, so the whole string is kept.
  // Callers check kUnderEmulator first, as there is no first word otherwise.
  return emulator.substr(emulator.rfind('/') + 1);
}

std::string probeEnding(const std::optional<Ending>& ending) {
  std::ostringstream out;
  if (ending) {
    out << "ended " << *ending;
  } else {
    out << "did not end";
  }
  return out.str();
}

}  // namespace

// An empty result means that no limit was found and the test's own outcome counts; other text
// describes what the emulator cannot do.
std::string emulatorSignalLimit(int number, bool ignoredAtStart) {
  if (!kUnderEmulator) {
    return "";
  }
  std::vector<int> ignored;
  if (ignoredAtStart) {
    ignored.push_back(number);
  }
  ChildProcess probe({.program = kEmulatorProbe, .ignoredSignals = ignored});
  if (!probe.waitForRawMode()) {
    return "";  // the test itself then says what went wrong
  }
  // Calls kill() directly, since signal() would throw where the failure is the answer sought.
  if (kill(probe.pid(), number) != 0) {
    return emulatorName() + " cannot send the target's signal " + std::to_string(number) +
           ": kill() fails with " + std::generic_category().message(errno);
  }
  // A probe that ignores the signal lives on and needs a key to end with status 0; one that does
  // not must die of the signal.
  if (ignoredAtStart) {
    probe.type("k");
  }
  const std::optional<Ending> ending = probe.waitForExit();
  if (ending == (ignoredAtStart ? exitedWith(0) : killedBy(number))) {
    return "";
  }
  return emulatorName() + (ignoredAtStart ? " does not keep " : " does not deliver ") +
         signalName(number) + (ignoredAtStart ? " ignored as a program found it at start" : "") +
         ": a probe program that does nothing with signals " + probeEnding(ending);
}

std::string emulatorExecLimit() {
  if (!kUnderEmulator) {
    return "";
  }
  // The constructor puts the emulator in front as well, so the full command line is emulator,
  // probe, emulator, probe.
  std::vector<std::string> arguments(kEmulator.begin(), kEmulator.end());
  arguments.emplace_back(kEmulatorProbe);
  ChildProcess probe(
      {.program = kEmulatorProbe, .arguments = arguments, .ignoredSignals = {SIGHUP}});
  if (!probe.waitForRawMode()) {
    return "";  // the test itself then says what went wrong
  }
  kill(probe.pid(), SIGHUP);
  probe.type("k");
  const std::optional<Ending> ending = probe.waitForExit();
  // A probe that did not end in time has no ending, which is unequal to exit status 0 and is
  // reported below as well.
  if (ending == exitedWith(0)) {
    return "";
  }
  return emulatorName() + " does not keep SIGHUP ignored through an exec: a probe program " +
         "started so " + probeEnding(ending);
}

std::string emulatorOwnCrash(int number, const std::optional<Ending>& ending) {
  // Only an unexpected SIGSEGV is looked into; when SIGSEGV is itself the signal sent, the two
  // causes cannot be told apart.
  if (!kUnderEmulator || number == SIGSEGV || ending != killedBy(SIGSEGV)) {
    return "";
  }
  // A few percent of the tries meet the moment: a bound, which a crash of the emulator's
  // own meets in all but a few runs in a thousand, and which only a failure pays.
  constexpr int kTries = 100;
  for (int tryNumber = 1; tryNumber <= kTries; ++tryNumber) {
    ChildProcess probe({.program = kEmulatorProbe, .arguments = {"--masking"}});
    if (!probe.waitForRawMode()) {
      return "";
    }
    probe.signal(number);
    const std::optional<Ending> probeEnded = probe.waitForExit();
    if (probeEnded == killedBy(SIGSEGV)) {
      return emulatorName() + " died of a SIGSEGV of its own: sent " + signalName(number) +
             ", a probe program that only blocks and unblocks signals died so too (try " +
             std::to_string(tryNumber) + ")";
    }
    // Death by the signal sent is the normal outcome and leads to the next try. Any other ending
    // proves nothing, so the search stops.
    if (probeEnded != killedBy(number)) {
      return "";
    }
  }
  return "";
}

std::string localeLimit(std::string_view caseName, bool builtLocale) {
  if (builtLocale && *kTestLocales == '\0') {
    return "no locales built for the tests: localedef, or the locales package's charmaps, "
           "were missing at configure time";
  }
  // The case's name decides whether the probe is needed at all, so a new EUC-JP case must have
  // EucJp in its name.
  if (caseName.find("EucJp") == std::string_view::npos) {
    return "";
  }
  // A static local, so the probe runs at most once in a test process and later cases reuse its
  // answer.
  static const std::string eucJp = [] {
    ChildProcess probe({.program = kLocaleProbe, .arguments = {kTestLocales}});
    const std::optional<Ending> ending = probe.waitForExit();
    return ending == exitedWith(0)
               ? std::string()
               : "the C library, linked as the program is, cannot read EUC-JP here: no "
                 "conversion modules where its own system keeps them (a probe program " +
                     probeEnding(ending) + ")";
  }();
  return eucJp;
}

}  // namespace e2e
