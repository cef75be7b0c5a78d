// A small job-control shell for the tests: run as the session leader of a terminal, it starts
// one job in a process group of its own, in the foreground or the background, and then does
// what an interactive shell does for it, on commands read from standard input:
//   fg    hand the job the terminal and continue it
//   bg    continue it where it is, in the background
// Like dash, and unlike bash, it never touches the terminal's settings, so whatever a job
// leaves there is what the next command gets. It takes the terminal back when the job stops
// and reports on standard output, one line each:
//   job PID | stopped SIGNAL | continued | exited STATUS | killed SIGNAL
// Usage: job_shell [--background] [--ignore SIGNAL]... PROGRAM [ARGUMENT]...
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

[[noreturn]] void runJob(int terminal, bool foreground, const std::vector<int>& ignored,
                         char** argv) {
  setpgid(0, 0);
  if (foreground) {
    tcsetpgrp(terminal, getpgrp());
  }
  for (int number : kShellIgnores) {
    setAction(number, SIG_DFL);
  }
  for (int number : ignored) {
    setAction(number, SIG_IGN);
  }
  for (int stream = 0; stream < 3; ++stream) {
    dup2(terminal, stream);
  }
  execv(argv[0], argv);
  std::fprintf(stderr, "job_shell: exec %s: %s\n", argv[0], std::strerror(errno));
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
  std::vector<int> ignored;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--background") == 0) {
      foreground = false;
    } else if (std::strcmp(argv[first], "--ignore") == 0 && first + 1 < argc) {
      ignored.push_back(std::atoi(argv[++first]));
    } else {
      std::fprintf(stderr, "usage: job_shell [--background] [--ignore SIGNAL]... PROGRAM...\n");
      return 2;
    }
  }
  if (first == argc) {
    std::fprintf(stderr, "usage: job_shell [--background] [--ignore SIGNAL]... PROGRAM...\n");
    return 2;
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

  const pid_t job = fork();
  if (job < 0) {
    die("fork");
  }
  if (job == 0) {
    runJob(terminal, foreground, ignored, argv + first);
  }
  // Both sides set the group, so that it exists whichever runs first.
  setpgid(job, job);
  if (foreground) {
    tcsetpgrp(terminal, job);
  }
  report("job " + std::to_string(job));

  std::string commands;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 5) > 0) {
      char buffer[64];
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count <= 0) {
        kill(-job, SIGKILL);  // the test is gone: so is its job
        waitpid(job, nullptr, 0);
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
    int status = 0;
    const pid_t changed = waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED);
    if (changed != job) {
      continue;
    }
    if (WIFSTOPPED(status)) {
      tcsetpgrp(terminal, getpgrp());
    }
    report(describe(status));
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      return 0;
    }
  }
}
