// A small job-control shell for the tests: run as the session leader of a terminal, it starts
// one job in a process group of its own, in the foreground or the background, and then does
// what an interactive shell does for it, on commands read from standard input:
//   fg    hand the job the terminal and continue it
//   bg    continue it where it is, in the background
// The job is one program or a pipeline of them, separated by a "|" argument; the first is
// the group's leader, and the job's stops and continues are the leader's.
// Like dash, and unlike bash, it never touches the terminal's settings, so whatever a job
// leaves there is what the next command gets. It takes the terminal back when the job stops
// or ends, and reports on standard output, one line each:
//   job PID... | stopped SIGNAL | continued | exited STATUS | killed SIGNAL
// (the job's processes, leader first; the ending is the last program's, once all ended).
// It then ends too, or with --stay goes on holding the terminal, as a shell at its prompt,
// until its standard input ends.
// Usage: job_shell [--background] [--stay] [--ignore SIGNAL]... PROGRAM [ARGUMENT]... [| ...]
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kShellIgnores[] = {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT};

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "job_shell: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void setAction(int number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

constexpr const char* kUsage =
    "usage: job_shell [--background] [--stay] [--ignore SIGNAL]... PROGRAM... [| PROGRAM...]\n";

struct Stage {
  char** argv;
  int input;   // the terminal or a pipe's read end
  int output;  // the terminal or a pipe's write end
};

[[noreturn]] void runStage(int terminal, pid_t group, bool foreground,
                           const std::vector<int>& ignored, const Stage& stage) {
  setpgid(0, group);
  if (foreground) {
    tcsetpgrp(terminal, getpgrp());
  }
  for (int number : kShellIgnores) {
    setAction(number, SIG_DFL);
  }
  for (int number : ignored) {
    setAction(number, SIG_IGN);
  }
  dup2(stage.input, STDIN_FILENO);
  dup2(stage.output, STDOUT_FILENO);
  dup2(terminal, STDERR_FILENO);
  execv(stage.argv[0], stage.argv);
  std::fprintf(stderr, "job_shell: exec %s: %s\n", stage.argv[0], std::strerror(errno));
  _exit(127);
}

// What waitpid says of the job, as a line of the report; empty when it said nothing.
std::string describe(int status) {
  if (WIFSTOPPED(status)) {
    return "stopped " + std::to_string(WSTOPSIG(status));
  }
  if (WIFCONTINUED(status)) {
    return "continued";
  }
  if (WIFEXITED(status)) {
    return "exited " + std::to_string(WEXITSTATUS(status));
  }
  return "killed " + std::to_string(WTERMSIG(status));
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = true;
  bool stay = false;
  std::vector<int> ignored;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--background") == 0) {
      foreground = false;
    } else if (std::strcmp(argv[first], "--stay") == 0) {
      stay = true;
    } else if (std::strcmp(argv[first], "--ignore") == 0 && first + 1 < argc) {
      ignored.push_back(std::atoi(argv[++first]));
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  // Each stage's words end where a "|" stood.
  std::vector<char**> stages{argv + first};
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "|") == 0) {
      argv[i] = nullptr;
      stages.push_back(argv + i + 1);
    }
  }
  for (char** words : stages) {
    if (words[0] == nullptr) {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }

  const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (terminal < 0) {
    die("open /dev/tty");
  }
  for (int number : kShellIgnores) {
    setAction(number, SIG_IGN);
  }
  if (tcsetpgrp(terminal, getpgrp()) != 0) {
    die("tcsetpgrp");
  }

  std::vector<pid_t> processes;
  int input = terminal;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    int ends[2] = {-1, -1};
    const bool last = i + 1 == stages.size();
    if (!last && pipe2(ends, O_CLOEXEC) != 0) {
      die("pipe");
    }
    const Stage stage{stages[i], input, last ? terminal : ends[1]};
    const pid_t group = processes.empty() ? 0 : processes.front();
    const pid_t process = fork();
    if (process < 0) {
      die("fork");
    }
    if (process == 0) {
      runStage(terminal, group, foreground, ignored, stage);
    }
    // Both sides set the group, so that it exists whichever runs first.
    setpgid(process, group == 0 ? process : group);
    processes.push_back(process);
    if (input != terminal) {
      close(input);
    }
    if (!last) {
      close(ends[1]);
      input = ends[0];
    }
  }
  const pid_t job = processes.front();
  if (foreground) {
    tcsetpgrp(terminal, job);
  }
  std::string started = "job";
  for (const pid_t process : processes) {
    started += ' ';
    started += std::to_string(process);
  }
  report(started);

  std::string commands;
  std::vector<bool> reaped(processes.size(), false);
  std::size_t running = processes.size();
  std::string ending;  // the last program's
  bool ended = false;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 5) > 0) {
      char buffer[64];
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count <= 0) {
        if (!ended) {
          kill(-job, SIGKILL);  // the test is gone: so is its job
          for (std::size_t i = 0; i < processes.size(); ++i) {
            if (!reaped[i]) {
              waitpid(processes[i], nullptr, 0);
            }
          }
        }
        return 0;
      }
      commands.append(buffer, static_cast<std::size_t>(count));
    }
    for (std::size_t end; (end = commands.find('\n')) != std::string::npos;) {
      const std::string command = commands.substr(0, end);
      commands.erase(0, end + 1);
      if (command == "fg") {
        tcsetpgrp(terminal, job);
      }
      if (command == "fg" || command == "bg") {
        kill(-job, SIGCONT);
      }
    }
    if (ended) {
      continue;
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
      if (reaped[i]) {
        continue;
      }
      int status = 0;
      const int options = i == 0 ? WNOHANG | WUNTRACED | WCONTINUED : WNOHANG;
      if (waitpid(processes[i], &status, options) != processes[i]) {
        continue;
      }
      if (WIFSTOPPED(status)) {
        tcsetpgrp(terminal, getpgrp());
      }
      if (WIFSTOPPED(status) || WIFCONTINUED(status)) {
        report(describe(status));
        continue;
      }
      reaped[i] = true;
      if (i + 1 == processes.size()) {
        ending = describe(status);
      }
      if (--running == 0) {
        tcsetpgrp(terminal, getpgrp());
        report(ending);
        if (!stay) {
          return 0;
        }
        ended = true;
      }
    }
  }
}
