#pragma once

#include <ostream>
#include <string_view>
#include <system_error>

#include "geometry/rectangle.h"

namespace report {

// Writes the perimeter, area and diagonal as three labelled lines, each measure computed
// before its label is written and each line flushed. Stops at the first failed write and
// returns what failed; an empty code when all three lines went out.
std::error_code writeReport(std::ostream& out, const geometry::Rectangle& rectangle,
                            std::string_view lineEnd);

}  // namespace report
