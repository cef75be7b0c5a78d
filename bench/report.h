// The job every peer of the benchmark does before its key wait: the three measures, a line
// at a time, each line written at once (three writes, at a terminal and elsewhere).
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include <math.h>
#include <stdio.h>

struct point {
  double x, y;
};

static double length(struct point a, struct point b) {
  return sqrt(pow(b.x - a.x, 2.0) + pow(b.y - a.y, 2.0));
}

// 0, or 1 if standard output failed.
static int writeReport(void) {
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
  return fflush(stdout) != 0 || ferror(stdout);
}

#endif
