// Times whole runs of programs, from spawn to exit. Each child starts a new session, so it
// has no controlling terminal, and reads and writes /dev/null. The programs take turns
// (A, B, A, B, ...) so that drift in the machine's state falls on all of them alike.
//
// With --pty KEYS, each run has a new pseudo-terminal instead: KEYS are typed at it before
// the start (so a key wait ends at once on what is already there), and its slave, opened by
// the new session's leader, becomes the child's controlling terminal and its standard
// streams. What the terminal showed must contain the report in the file EXPECTED, as the
// terminal shows it (each "\n" as "\r\n").
//
// usage: spawn_timer [--pty KEYS EXPECTED] RUNS WARMUP PROGRAM...
// prints, per program: median p10 p90 min max (microseconds), the least peak resident set
// of its runs (kB), then the path, tab-separated. Built statically, this process stays
// smaller than the programs, whose peak would otherwise include its pages from before exec.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double nowMicroseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1e6 + (double)now.tv_nsec / 1e3;
}

static int compareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

// Linear between the two nearest ranks; the samples are sorted.
static double percentile(const double* sorted, size_t count, double p) {
  const double position = p / 100.0 * (double)(count - 1);
  const size_t low = (size_t)position;
  const size_t high = low + 1 < count ? low + 1 : low;
  const double fraction = position - (double)low;
  return sorted[low] + (sorted[high] - sorted[low]) * fraction;
}

struct launcher {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// The file actions: standard input and output on /dev/null, or on the slave `terminal`,
// which the session leader opens without O_NOCTTY and so takes as its controlling terminal.
static int setUp(struct launcher* launcher, const char* terminal) {
  int failure = posix_spawn_file_actions_init(&launcher->actions);
  if (failure == 0 && terminal == NULL) {
    failure = posix_spawn_file_actions_addopen(&launcher->actions, STDIN_FILENO, "/dev/null",
                                               O_RDONLY, 0);
    if (failure == 0) {
      failure = posix_spawn_file_actions_addopen(&launcher->actions, STDOUT_FILENO, "/dev/null",
                                                 O_WRONLY, 0);
    }
  } else if (failure == 0) {
    failure =
        posix_spawn_file_actions_addopen(&launcher->actions, STDIN_FILENO, terminal, O_RDWR, 0);
    if (failure == 0) {
      failure = posix_spawn_file_actions_adddup2(&launcher->actions, STDIN_FILENO, STDOUT_FILENO);
    }
    if (failure == 0) {
      failure = posix_spawn_file_actions_adddup2(&launcher->actions, STDIN_FILENO, STDERR_FILENO);
    }
  }
  if (failure == 0) {
    failure = posix_spawnattr_init(&launcher->attributes);
  }
  if (failure == 0) {
    failure = posix_spawnattr_setflags(&launcher->attributes, POSIX_SPAWN_SETSID);
  }
  return failure;
}

static void tearDown(struct launcher* launcher) {
  posix_spawn_file_actions_destroy(&launcher->actions);
  posix_spawnattr_destroy(&launcher->attributes);
}

// One run; the time in microseconds, or a negative number if it did not exit with 0.
// The peak resident set of the last run, in kB.
static long lastPeak;

static double spawnOnce(const struct launcher* launcher, char* path) {
  char* argv[] = {path, NULL};
  pid_t child = 0;
  const double start = nowMicroseconds();
  const int failure =
      posix_spawn(&child, path, &launcher->actions, &launcher->attributes, argv, environ);
  if (failure != 0) {
    fprintf(stderr, "spawn_timer: %s: %s\n", path, strerror(failure));
    return -1.0;
  }
  int status = 0;
  struct rusage usage;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("spawn_timer: wait4");
      return -1.0;
    }
  }
  const double elapsed = nowMicroseconds() - start;
  lastPeak = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_timer: %s: ended with status 0x%x\n", path, status);
    return -1.0;
  }
  return elapsed;
}

// The terminal's side of a run at a pseudo-terminal: the keys typed, the report it must show.
struct terminal_run {
  const char* keys;
  char* shown;  // the expected report with "\n" as "\r\n"
};

static char* readReport(const char* name) {
  FILE* file = fopen(name, "rb");
  if (file == NULL) {
    perror(name);
    return NULL;
  }
  char text[4096];
  const size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  char* shown = malloc(2 * length + 1);
  if (shown == NULL) {
    return NULL;
  }
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      shown[used++] = '\r';
    }
    shown[used++] = text[i];
  }
  shown[used] = '\0';
  return shown;
}

// One run at a new pseudo-terminal. Setting it up and reading what it showed are not timed.
static double runAtTerminal(const struct terminal_run* run, char* path) {
  double elapsed = -1.0;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    perror("spawn_timer: pseudo-terminal");
    if (master >= 0) {
      close(master);
    }
    return elapsed;
  }
  struct launcher launcher;
  const size_t keys = strlen(run->keys);
  int failure = setUp(&launcher, name);
  if (failure != 0) {
    fprintf(stderr, "spawn_timer: %s\n", strerror(failure));
  } else if (write(master, run->keys, keys) != (ssize_t)keys) {
    perror("spawn_timer: typing");
  } else {
    elapsed = spawnOnce(&launcher, path);
  }
  if (failure == 0) {
    tearDown(&launcher);
  }
  // Everything is in the master's buffer by now; the read ends with EIO, as no one holds
  // the slave any more.
  char shown[8192];
  size_t length = 0;
  for (;;) {
    const ssize_t count = read(master, shown + length, sizeof shown - 1 - length);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0 || (length += (size_t)count) == sizeof shown - 1) {
      break;
    }
  }
  shown[length] = '\0';
  close(master);
  if (elapsed >= 0.0 && strstr(shown, run->shown) == NULL) {
    fprintf(stderr, "spawn_timer: %s did not show the report at the terminal\n", path);
    elapsed = -1.0;
  }
  return elapsed;
}

int main(int argc, char* argv[]) {
  struct terminal_run terminal = {NULL, NULL};
  if (argc >= 4 && strcmp(argv[1], "--pty") == 0) {
    terminal.keys = argv[2];
    terminal.shown = readReport(argv[3]);
    if (terminal.shown == NULL) {
      return 1;
    }
    argc -= 3;
    argv += 3;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: spawn_timer [--pty KEYS EXPECTED] RUNS WARMUP PROGRAM...\n");
    return 2;
  }
  const long runs = strtol(argv[1], NULL, 10);
  const long warmup = strtol(argv[2], NULL, 10);
  const int programs = argc - 3;
  char** paths = argv + 3;
  if (runs < 1 || warmup < 0) {
    fprintf(stderr, "spawn_timer: RUNS must be at least 1 and WARMUP at least 0\n");
    return 2;
  }

  struct launcher launcher;
  if (terminal.keys == NULL) {
    const int failure = setUp(&launcher, NULL);
    if (failure != 0) {
      fprintf(stderr, "spawn_timer: %s\n", strerror(failure));
      return 1;
    }
  }

  double* samples = malloc(sizeof *samples * (size_t)runs * (size_t)programs);
  long* peaks = calloc((size_t)programs, sizeof *peaks);
  if (samples == NULL || peaks == NULL) {
    perror("spawn_timer");
    return 1;
  }

  for (long round = -warmup; round < runs; ++round) {
    for (int p = 0; p < programs; ++p) {
      const double elapsed = terminal.keys != NULL ? runAtTerminal(&terminal, paths[p])
                                                   : spawnOnce(&launcher, paths[p]);
      if (elapsed < 0.0) {
        return 1;
      }
      if (peaks[p] == 0 || lastPeak < peaks[p]) {
        peaks[p] = lastPeak;
      }
      if (round >= 0) {
        samples[(size_t)p * (size_t)runs + (size_t)round] = elapsed;
      }
    }
  }

  for (int p = 0; p < programs; ++p) {
    double* own = samples + (size_t)p * (size_t)runs;
    qsort(own, (size_t)runs, sizeof *own, compareDoubles);
    printf("%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%ld\t%s\n", percentile(own, (size_t)runs, 50.0),
           percentile(own, (size_t)runs, 10.0), percentile(own, (size_t)runs, 90.0), own[0],
           own[runs - 1], peaks[p], paths[p]);
  }
  free(peaks);
  free(samples);
  return 0;
}
