// The job as an ncurses program does it: the report, then newterm, cbreak, noecho and one
// getch, and endwin to give the terminal back.
#include <curses.h>

#include "report.h"

int main(void) {
  if (writeReport() != 0) {
    return 1;
  }
  SCREEN* screen = newterm(NULL, stdout, stdin);
  if (screen == NULL) {
    return 1;
  }
  cbreak();
  noecho();
  getch();
  endwin();
  delscreen(screen);
  return 0;
}
