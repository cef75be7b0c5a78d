#include <cstdio>
#include <cstring>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "report/key_wait.h"
#include "report/platform/console.h"
#include "report/report.h"

int main(int /*argc*/, char* /*argv*/[]) {
  // Opened first and closed last, as the console input is for the whole run.
  report::platform::SystemConsole console;

  const geometry::Point first(2.0F, 3.0F);
  const geometry::Point opposite(5.0F, 7.0F);
  const geometry::Rectangle rectangle(first, opposite);

  report::StandardOutput output(report::platform::waitUntilOutputWritable);
  const int failure = report::writeReport(output, rectangle, report::platform::kLineEnd);
  if (failure != 0) {
    std::fprintf(stderr, "rectangle: cannot write to standard output: %s\n",
                 std::strerror(failure));
  }

  // The console stays open until a key, so a window opened for this run can be read; the
  // key itself is not used.
  report::KeyWait(console).waitForKey();
  return failure != 0 ? 1 : 0;
}
