// Times whole runs of programs, from spawn to exit. Each child starts a new session. The
// programs take turns in an order shuffled every round, so that drift in the machine's state,
// and whatever one program leaves behind for the next, falls on all of them alike.
//
// Where a run happens (--at):
//   none   no controlling terminal; standard input and output on /dev/null;
//   typed  a new pseudo-terminal, its slave the child's controlling terminal and its three
//          streams, with KEYS typed before the spawn (a key wait ends at once on them);
//   after  the same, with KEYS written to the master right after the spawn returns.
// At a terminal, what it showed must hold the report in the file EXPECTED as the terminal
// shows it (each "\n" as "\r\n"). Until the program turns echo off, the terminal echoes what
// is typed, and that echo may land before or inside the report: it is accepted there.
//
// usage: spawn_timer [--at none|typed|after] [--keys KEYS] [--expect EXPECTED] [--seed N]
//                    RUNS WARMUP PROGRAM...
//        spawn_timer [--at ...] [--keys KEYS] [--expect EXPECTED] --once COMMAND [ARG...]
// prints, per program: median p10 p90 min max (microseconds), the least peak resident set
// of its runs (kB), then the path, tab-separated. --once runs COMMAND once where asked,
// untimed, and ends with its status (a wrapper such as strace, for one). Built statically,
// this process stays smaller than the programs, whose peak would otherwise include its pages
// from before exec.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum place { kNone, kTyped, kAfter };

struct settings {
  enum place at;
  const char* keys;
  char* shown;  // the expected report with "\n" as "\r\n", or NULL: not checked
  char echo[64];
};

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

// What the terminal echoes for the keys with its default ECHO and ECHOCTL: a control
// character as ^ and its letter, anything else as it is.
static void echoOf(const char* keys, char* echo, size_t size) {
  size_t used = 0;
  for (const char* key = keys; *key != '\0' && used + 3 <= size; ++key) {
    const unsigned char byte = (unsigned char)*key;
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
      echo[used++] = '^';
      echo[used++] = (char)(byte ^ 0x40);
    } else {
      echo[used++] = (char)byte;
    }
  }
  echo[used] = '\0';
}

// Whether `shown` starts with `report`, with what is left of `echo` allowed in between, in
// its order.
static bool matchesFrom(const char* shown, const char* report, const char* echo) {
  if (*report == '\0') {
    return true;
  }
  if (*shown == '\0') {
    return false;
  }
  if (*shown == *report && matchesFrom(shown + 1, report + 1, echo)) {
    return true;
  }
  return *echo != '\0' && *shown == *echo && matchesFrom(shown + 1, report, echo + 1);
}

// The report somewhere in what the terminal showed; the part of the echo that came before it
// is simply skipped, the rest may fall inside it.
static bool showsReport(const char* shown, const char* report, const char* echo) {
  for (; *shown != '\0'; ++shown) {
    for (const char* rest = echo;; ++rest) {
      if (matchesFrom(shown, report, rest)) {
        return true;
      }
      if (*rest == '\0') {
        break;
      }
    }
  }
  return false;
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

// The peak resident set of the last run, in kB, and its wait status.
static long lastPeak;
static int lastStatus;

// One run; the time in microseconds, or a negative number if it could not be spawned or
// waited for. With `master` at 0 or above, `keys` are written there right after the spawn.
static double spawnOnce(const struct launcher* launcher, char* const argv[], int master,
                        const char* keys) {
  pid_t child = 0;
  const double start = nowMicroseconds();
  const int failure =
      posix_spawnp(&child, argv[0], &launcher->actions, &launcher->attributes, argv, environ);
  if (failure != 0) {
    fprintf(stderr, "spawn_timer: %s: %s\n", argv[0], strerror(failure));
    return -1.0;
  }
  if (master >= 0 && write(master, keys, strlen(keys)) != (ssize_t)strlen(keys)) {
    perror("spawn_timer: typing");
  }
  struct rusage usage;
  while (wait4(child, &lastStatus, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("spawn_timer: wait4");
      return -1.0;
    }
  }
  const double elapsed = nowMicroseconds() - start;
  lastPeak = usage.ru_maxrss;
  return elapsed;
}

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
static double runAtTerminal(const struct settings* settings, char* const argv[]) {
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
  const size_t keys = strlen(settings->keys);
  int failure = setUp(&launcher, name);
  if (failure != 0) {
    fprintf(stderr, "spawn_timer: %s\n", strerror(failure));
  } else if (settings->at == kTyped && write(master, settings->keys, keys) != (ssize_t)keys) {
    perror("spawn_timer: typing");
  } else {
    elapsed = spawnOnce(&launcher, argv, settings->at == kAfter ? master : -1, settings->keys);
  }
  if (failure == 0) {
    tearDown(&launcher);
  }
  // Everything is in the master's buffer by now; the read ends with EIO, as no one holds
  // the slave any more.
  char shown[16384];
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
  if (elapsed >= 0.0 && settings->shown != NULL &&
      !showsReport(shown, settings->shown, settings->echo)) {
    fprintf(stderr, "spawn_timer: %s did not show the report at the terminal; it showed:\n%s\n",
            argv[0], shown);
    elapsed = -1.0;
  }
  return elapsed;
}

static double runOnce(const struct settings* settings, const struct launcher* quiet,
                      char* const argv[]) {
  return settings->at == kNone ? spawnOnce(quiet, argv, -1, "") : runAtTerminal(settings, argv);
}

// xorshift64*: the order of a round needs no more.
static uint64_t nextRandom(uint64_t* state) {
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  return *state * 2685821657736338717ULL;
}

static void shuffle(int* order, int count, uint64_t* state) {
  for (int i = count - 1; i > 0; --i) {
    const int j = (int)(nextRandom(state) % (uint64_t)(i + 1));
    const int kept = order[i];
    order[i] = order[j];
    order[j] = kept;
  }
}

static int usage(void) {
  fprintf(stderr,
          "usage: spawn_timer [--at none|typed|after] [--keys KEYS] [--expect EXPECTED] "
          "[--seed N] RUNS WARMUP PROGRAM...\n"
          "       spawn_timer [--at ...] [--keys KEYS] [--expect EXPECTED] --once COMMAND "
          "[ARG...]\n");
  return 2;
}

int main(int argc, char* argv[]) {
  struct settings settings = {kNone, "x", NULL, ""};
  uint64_t seed = (uint64_t)nowMicroseconds() | 1;
  bool once = false;
  int next = 1;
  for (; next < argc && strncmp(argv[next], "--", 2) == 0; ++next) {
    if (strcmp(argv[next], "--once") == 0) {
      once = true;
      ++next;
      break;
    }
    if (next + 1 >= argc) {
      return usage();
    }
    const char* value = argv[++next];
    if (strcmp(argv[next - 1], "--at") == 0) {
      if (strcmp(value, "none") == 0) {
        settings.at = kNone;
      } else if (strcmp(value, "typed") == 0) {
        settings.at = kTyped;
      } else if (strcmp(value, "after") == 0) {
        settings.at = kAfter;
      } else {
        return usage();
      }
    } else if (strcmp(argv[next - 1], "--keys") == 0) {
      settings.keys = value;
    } else if (strcmp(argv[next - 1], "--expect") == 0) {
      settings.shown = readReport(value);
      if (settings.shown == NULL) {
        return 1;
      }
    } else if (strcmp(argv[next - 1], "--seed") == 0) {
      seed = strtoull(value, NULL, 10) | 1;
    } else {
      return usage();
    }
  }
  echoOf(settings.keys, settings.echo, sizeof settings.echo);

  struct launcher quiet;
  if (settings.at == kNone) {
    const int failure = setUp(&quiet, NULL);
    if (failure != 0) {
      fprintf(stderr, "spawn_timer: %s\n", strerror(failure));
      return 1;
    }
  }

  if (once) {
    if (next >= argc) {
      return usage();
    }
    if (runOnce(&settings, &quiet, argv + next) < 0.0) {
      return 1;
    }
    return WIFEXITED(lastStatus) ? WEXITSTATUS(lastStatus) : 128 + WTERMSIG(lastStatus);
  }

  if (argc - next < 3) {
    return usage();
  }
  const long runs = strtol(argv[next], NULL, 10);
  const long warmup = strtol(argv[next + 1], NULL, 10);
  const int programs = argc - next - 2;
  char** paths = argv + next + 2;
  if (runs < 1 || warmup < 0) {
    fprintf(stderr, "spawn_timer: RUNS must be at least 1 and WARMUP at least 0\n");
    return 2;
  }

  double* samples = malloc(sizeof *samples * (size_t)runs * (size_t)programs);
  long* peaks = calloc((size_t)programs, sizeof *peaks);
  int* order = malloc(sizeof *order * (size_t)programs);
  if (samples == NULL || peaks == NULL || order == NULL) {
    perror("spawn_timer");
    return 1;
  }
  for (int p = 0; p < programs; ++p) {
    order[p] = p;
  }

  for (long round = -warmup; round < runs; ++round) {
    shuffle(order, programs, &seed);
    for (int turn = 0; turn < programs; ++turn) {
      const int p = order[turn];
      char* program[] = {paths[p], NULL};
      const double elapsed = runOnce(&settings, &quiet, program);
      if (elapsed < 0.0) {
        return 1;
      }
      if (!WIFEXITED(lastStatus) || WEXITSTATUS(lastStatus) != 0) {
        fprintf(stderr, "spawn_timer: %s: ended with status 0x%x\n", paths[p], lastStatus);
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
  free(order);
  free(peaks);
  free(samples);
  return 0;
}
