#include "report/report.h"

#include <array>
#include <cerrno>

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

}  // namespace

std::error_code writeReport(std::ostream& out, const geometry::Rectangle& rectangle,
                            std::string_view lineEnd) {
  for (const Line& line : kLines) {
    const float value = (rectangle.*line.measure)();
    errno = 0;
    out << line.label << static_cast<double>(value) << lineEnd << std::flush;
    if (!out) {
      return {errno != 0 ? errno : EIO, std::generic_category()};
    }
  }
  return {};
}

}  // namespace report
