#pragma once

#include <string>
#include <string_view>

#include "report_fixture.h"

namespace e2e {

// What the program writes to standard output, byte for byte.
inline constexpr std::string_view kReport = test_fixtures::kReport;

// As the master side of a terminal shows it: output processing (ONLCR) turns each "\n" into
// "\r\n", so a line written with "\r\n" arrives as "\r\r\n".
inline std::string asShownByTerminal(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') {
      shown += '\r';
    }
    shown += c;
  }
  return shown;
}

}  // namespace e2e
