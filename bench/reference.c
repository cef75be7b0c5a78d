// The same job in plain C, as the yardstick for start-up: the three measures, each line
// flushed, then the terminal for the key wait; without a terminal the run ends there.
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

struct point {
  double x, y;
};

static double length(struct point a, struct point b) {
  return sqrt(pow(b.x - a.x, 2.0) + pow(b.y - a.y, 2.0));
}

int main(void) {
  const struct point first = {2.0, 3.0};
  const struct point opposite = {5.0, 7.0};
  const struct point corner = {opposite.x, first.y};
  const double width = length(first, corner);
  const double height = length(corner, opposite);

  const float perimeter = (float)(2.0 * (width + height));
  const float area = (float)(width * height);
  const float diagonal = (float)length(first, opposite);

  printf("Il perimetro del rettangolo e':  %g\r\n", perimeter);
  fflush(stdout);
  printf("L'area del rettangolo e':  %g\r\n", area);
  fflush(stdout);
  printf("La diagonale del rettangolo e':  %g\r\n", diagonal);
  fflush(stdout);

  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    return 0;
  }
  // A bare wait for one byte, so the reference is complete at a terminal too.
  struct termios found;
  if (tcgetattr(tty, &found) == 0) {
    struct termios raw = found;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(tty, TCSANOW, &raw) == 0) {
      unsigned char byte;
      const ssize_t got = read(tty, &byte, 1);
      (void)got;
      tcsetattr(tty, TCSANOW, &found);
    }
  }
  close(tty);
  return 0;
}
