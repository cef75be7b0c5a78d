#include "report/report.h"

#include <array>
#include <cerrno>

namespace report {

namespace {

struct Line {
  const char* label;
  float (geometry::Rectangle::*measure)() const;
};

constexpr std::array<Line, 3> kLines{{
    {"Il perimetro del rettangolo e':  ", &geometry::Rectangle::perimeter},
    {"L'area del rettangolo e':  ", &geometry::Rectangle::area},
    {"La diagonale del rettangolo e':  ", &geometry::Rectangle::diagonal},
}};

// A write that failed with one of these wrote nothing (a terminal stopped by XOFF has no
// room at all; a pipe takes a short line whole or not at all) and the C stream dropped the
// line: it is written again.
bool wroteNothing(int failure) {
  return failure == EINTR || failure == EAGAIN || failure == EWOULDBLOCK;
}

}  // namespace

int StandardOutput::takeFailure() {
  const int reason = errno;
  if (std::ferror(stdout) == 0) {
    return 0;
  }
  std::clearerr(stdout);
  return reason != 0 ? reason : EIO;
}

int writeReport(ReportOutput& out, const geometry::Rectangle& rectangle, std::string_view lineEnd) {
  for (const Line& line : kLines) {
    const float value = (rectangle.*line.measure)();
    for (;;) {
      errno = 0;
      std::FILE* const stream = out.stream();
      std::fprintf(stream, "%s%g%.*s", line.label, static_cast<double>(value),
                   static_cast<int>(lineEnd.size()), lineEnd.data());
      std::fflush(stream);
      const int failure = out.takeFailure();
      if (failure == 0) {
        break;
      }
      if (!wroteNothing(failure) || (failure != EINTR && !out.waitUntilWritable())) {
        return failure;
      }
    }
  }
  return 0;
}

}  // namespace report
