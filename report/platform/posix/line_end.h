#pragma once

#include <string_view>

namespace report::platform {

// Nothing translates the newline here, so the carriage return is written by hand: the
// output is the same bytes as on Windows.
inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace report::platform
