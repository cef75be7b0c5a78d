#include "report/report.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>

namespace report {

namespace {

struct Line {
  std::string_view label;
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
bool wroteNothing(const std::error_code& failure) {
  return failure == std::errc::interrupted ||
         failure == std::errc::resource_unavailable_try_again ||
         failure == std::errc::operation_would_block;
}

}  // namespace

std::ostream& StandardOutput::stream() {
  return std::cout;
}

std::error_code StandardOutput::takeFailure() {
  const int reason = errno;
  if (std::cout && std::ferror(stdout) == 0) {
    return {};
  }
  std::cout.clear();
  std::clearerr(stdout);
  return {reason != 0 ? reason : EIO, std::generic_category()};
}

std::error_code writeReport(ReportOutput& out, const geometry::Rectangle& rectangle,
                            std::string_view lineEnd) {
  for (const Line& line : kLines) {
    const float value = (rectangle.*line.measure)();
    for (;;) {
      errno = 0;
      out.stream() << line.label << static_cast<double>(value) << lineEnd << std::flush;
      const std::error_code failure = out.takeFailure();
      if (!failure) {
        break;
      }
      if (!wroteNothing(failure) ||
          (failure != std::errc::interrupted && !out.waitUntilWritable())) {
        return failure;
      }
    }
  }
  return {};
}

}  // namespace report
