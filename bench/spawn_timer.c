// Times whole runs of programs, from spawn to exit. Each child starts a new session, so it
// has no controlling terminal, and reads and writes /dev/null. The programs take turns
// (A, B, A, B, ...) so that drift in the machine's state falls on all of them alike.
//
// usage: spawn_timer RUNS WARMUP PROGRAM...
// prints, per program: median p10 p90 min max (microseconds), then the path, tab-separated.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static int setUp(struct launcher* launcher) {
  int failure = posix_spawn_file_actions_init(&launcher->actions);
  if (failure == 0) {
    failure = posix_spawn_file_actions_addopen(&launcher->actions, STDIN_FILENO, "/dev/null",
                                               O_RDONLY, 0);
  }
  if (failure == 0) {
    failure = posix_spawn_file_actions_addopen(&launcher->actions, STDOUT_FILENO, "/dev/null",
                                               O_WRONLY, 0);
  }
  if (failure == 0) {
    failure = posix_spawnattr_init(&launcher->attributes);
  }
  if (failure == 0) {
    failure = posix_spawnattr_setflags(&launcher->attributes, POSIX_SPAWN_SETSID);
  }
  return failure;
}

// One run; the time in microseconds, or a negative number if it did not exit with 0.
static double runOnce(const struct launcher* launcher, char* path) {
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
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      perror("spawn_timer: waitpid");
      return -1.0;
    }
  }
  const double elapsed = nowMicroseconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_timer: %s: ended with status 0x%x\n", path, status);
    return -1.0;
  }
  return elapsed;
}

int main(int argc, char* argv[]) {
  if (argc < 4) {
    fprintf(stderr, "usage: spawn_timer RUNS WARMUP PROGRAM...\n");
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
  const int failure = setUp(&launcher);
  if (failure != 0) {
    fprintf(stderr, "spawn_timer: %s\n", strerror(failure));
    return 1;
  }

  double* samples = malloc(sizeof *samples * (size_t)runs * (size_t)programs);
  if (samples == NULL) {
    perror("spawn_timer");
    return 1;
  }

  for (long round = -warmup; round < runs; ++round) {
    for (int p = 0; p < programs; ++p) {
      const double elapsed = runOnce(&launcher, paths[p]);
      if (elapsed < 0.0) {
        return 1;
      }
      if (round >= 0) {
        samples[(size_t)p * (size_t)runs + (size_t)round] = elapsed;
      }
    }
  }

  for (int p = 0; p < programs; ++p) {
    double* own = samples + (size_t)p * (size_t)runs;
    qsort(own, (size_t)runs, sizeof *own, compareDoubles);
    printf("%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%s\n", percentile(own, (size_t)runs, 50.0),
           percentile(own, (size_t)runs, 10.0), percentile(own, (size_t)runs, 90.0), own[0],
           own[runs - 1], paths[p]);
  }
  free(samples);
  return 0;
}
