#include <iostream>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "line_end.h"
#include "output_wait.h"
#include "report/key_wait.h"
#include "report/report.h"
#include "system_console.h"

int main(int /*argc*/, char* /*argv*/[]) {
  // Opened first and closed last, as the console input is for the whole run.
  report::platform::SystemConsole console;

  const geometry::Point first(2.0F, 3.0F);
  const geometry::Point opposite(5.0F, 7.0F);
  const geometry::Rectangle rectangle(first, opposite);

  report::StandardOutput output(report::platform::waitUntilOutputWritable);
  const std::error_code failure =
      report::writeReport(output, rectangle, report::platform::kLineEnd);
  if (failure) {
    std::cerr << "rectangle: cannot write to standard output: " << failure.message() << '\n';
  }

  // The console stays open until a key, so a window opened for this run can be read; the
  // key itself is not used.
  report::KeyWait(console).waitForKey();
  return failure ? 1 : 0;
}
