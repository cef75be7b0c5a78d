/* Runs in the guest: logs the bytes that the Linux console's tty delivers for each key press,
 * and runs keyprobe at that console, both driven over a serial port.
 *     console_recorder CONSOLE SERIAL KEYPROBE      (/dev/tty1 /dev/ttyS0 /keyprobe)
 * The driver writes lines to SERIAL:
 *     mark LABEL    the next key press starts here: answered "mark LABEL" once the console
 *                   is checked (its own VT in front, NumLock on)
 *     probe COUNT   the recording is over: keyprobe COUNT runs with CONSOLE as its
 *                   controlling terminal, its stdout read here; answered "probing"
 *     wait LABEL    answered "waiting LABEL" once keyprobe has the console in raw mode
 *                   again (it waits for a key), "not-waiting LABEL" after 10 s
 *     quit          the console's settings back, answered "end"
 * and reads, one line an event:
 *     ready numlock FLAGS UNAME   raw mode is on, NumLock set as the console's lock and
 *                              default (KDGKBLED's flags, in hex); the kernel's uname
 *     bytes HEX                what one read() of the console returned
 *     code N                   a line keyprobe printed
 *     exit STATUS              keyprobe ended
 *     vt N                     a press had put VT N in front: VT 1 is back in front
 *     numlock-off              a press had turned NumLock off: it is on again
 * The console is put in raw mode (no echo, no line input, no signal keys) and nothing is
 * written to it, so it delivers what it sends by default. */
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int serial = -1;

static void say(const char* format, ...) {
  char line[8192];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  if (length < 0) {
    return;
  }
  if ((size_t)length > sizeof line - 2) {
    length = (int)sizeof line - 2;
  }
  line[length++] = '\n';
  for (int done = 0; done < length;) {
    const ssize_t count = write(serial, line + done, (size_t)(length - done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return;
    }
    done += (int)count;
  }
}

static void raw(struct termios* settings) {
  settings->c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  settings->c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  settings->c_cc[VMIN] = 1;
  settings->c_cc[VTIME] = 0;
}

/* NumLock as the console's lock state and as its default, which a reset goes back to. */
static int numlock(int console) {
  char flags = 0;
  if (ioctl(console, KDGKBLED, &flags) != 0) {
    return -1;
  }
  if ((flags & (LED_NUM | LED_NUM << 4)) != (LED_NUM | LED_NUM << 4)) {
    flags = (char)(flags | LED_NUM | LED_NUM << 4);
    if (ioctl(console, KDSKBLED, (unsigned long)(unsigned char)flags) != 0) {
      return -1;
    }
    return 1;
  }
  return 0;
}

/* VT 1 in front, and NumLock on: a press may have switched either. */
static void check_console(int console) {
  struct vt_stat state;
  if (ioctl(console, VT_GETSTATE, &state) == 0 && state.v_active != 1) {
    say("vt %d", state.v_active);
    ioctl(console, VT_ACTIVATE, 1);
    ioctl(console, VT_WAITACTIVE, 1);
  }
  if (numlock(console) == 1) {
    say("numlock-off");
  }
}

static pid_t start_keyprobe(const char* console_path, const char* keyprobe, const char* count,
                            int* output) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    /* A session of its own, whose controlling terminal the console becomes on opening. */
    setsid();
    const int console = open(console_path, O_RDWR);
    if (console < 0 || ioctl(console, TIOCSCTTY, 0) != 0) {
      _exit(126);
    }
    dup2(console, 0);
    dup2(pipe_ends[1], 1);
    close(console);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execl(keyprobe, keyprobe, count, (char*)NULL);
    _exit(127);
  }
  close(pipe_ends[1]);
  *output = pipe_ends[0];
  return pid;
}

static int waiting_for_key(int console) {
  struct termios settings;
  return tcgetattr(console, &settings) == 0 && !(settings.c_lflag & ICANON);
}

static double now(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: console_recorder CONSOLE SERIAL KEYPROBE\n");
    return 2;
  }
  const int console = open(argv[1], O_RDWR | O_NOCTTY);
  serial = open(argv[2], O_RDWR | O_NOCTTY);
  if (console < 0 || serial < 0) {
    perror("console_recorder: open");
    return 1;
  }
  struct termios line;
  if (tcgetattr(serial, &line) == 0) {
    cfmakeraw(&line);
    cfsetspeed(&line, B115200);
    tcsetattr(serial, TCSANOW, &line);
  }
  struct termios found;
  if (tcgetattr(console, &found) != 0) {
    perror("console_recorder: tcgetattr");
    return 1;
  }
  struct termios recording = found;
  raw(&recording);
  tcsetattr(console, TCSANOW, &recording);
  const int set = numlock(console);
  char flags = 0;
  ioctl(console, KDGKBLED, &flags);
  struct utsname kernel;
  uname(&kernel);
  say("ready %s %02x %s %s %s", set < 0 ? "numlock-failed" : "numlock", (unsigned char)flags,
      kernel.sysname, kernel.release, kernel.version);

  int recording_on = 1;
  int probe_output = -1;
  pid_t probe = -1;
  char pending[4096];
  size_t pending_length = 0;
  char probe_pending[4096];
  size_t probe_length = 0;
  for (;;) {
    struct pollfd watched[3] = {
        {serial, POLLIN, 0}, {recording_on ? console : -1, POLLIN, 0}, {probe_output, POLLIN, 0}};
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (watched[1].revents & POLLIN) {
      unsigned char chunk[1024];
      const ssize_t count = read(console, chunk, sizeof chunk);
      if (count > 0) {
        char hex[2 * sizeof chunk + 1];
        for (ssize_t i = 0; i < count; ++i) {
          snprintf(hex + 2 * i, 3, "%02x", chunk[i]);
        }
        say("bytes %s", hex);
      }
    }
    if (watched[2].revents & (POLLIN | POLLHUP)) {
      const ssize_t count =
          read(probe_output, probe_pending + probe_length, sizeof probe_pending - probe_length - 1);
      if (count > 0) {
        probe_length += (size_t)count;
        char* start = probe_pending;
        char* end;
        while ((end = memchr(start, '\n', probe_length - (size_t)(start - probe_pending)))) {
          *end = '\0';
          say("code %s", start);
          start = end + 1;
        }
        probe_length -= (size_t)(start - probe_pending);
        memmove(probe_pending, start, probe_length);
      } else {
        close(probe_output);
        probe_output = -1;
        int status = 0;
        waitpid(probe, &status, 0);
        say("exit %d", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        probe = -1;
      }
    }
    if (watched[0].revents & POLLIN) {
      const ssize_t count =
          read(serial, pending + pending_length, sizeof pending - pending_length - 1);
      if (count <= 0) {
        continue;
      }
      pending_length += (size_t)count;
      char* start = pending;
      char* end;
      while ((end = memchr(start, '\n', pending_length - (size_t)(start - pending)))) {
        *end = '\0';
        if (end > start && end[-1] == '\r') {
          end[-1] = '\0';
        }
        if (strncmp(start, "mark ", 5) == 0) {
          check_console(console);
          say("%s", start);
        } else if (strncmp(start, "probe ", 6) == 0 && probe < 0) {
          recording_on = 0;
          tcsetattr(console, TCSANOW, &found);
          tcflush(console, TCIFLUSH);
          probe = start_keyprobe(argv[1], argv[3], start + 6, &probe_output);
          say(probe < 0 ? "probe-failed" : "probing");
        } else if (strncmp(start, "wait ", 5) == 0) {
          const double give_up = now() + 10;
          while (!waiting_for_key(console) && now() < give_up) {
            usleep(2000);
          }
          check_console(console);
          say("%s %s", waiting_for_key(console) ? "waiting" : "not-waiting", start + 5);
        } else if (strcmp(start, "quit") == 0) {
          if (probe > 0) {
            kill(probe, SIGTERM);
            waitpid(probe, NULL, 0);
          }
          tcsetattr(console, TCSANOW, &found);
          say("end");
          return 0;
        }
        start = end + 1;
      }
      pending_length -= (size_t)(start - pending);
      memmove(pending, start, pending_length);
    }
  }
  tcsetattr(console, TCSANOW, &found);
  return 1;
}
