#pragma once

#include <string_view>

namespace report::platform {

// Standard output is in text mode: the runtime writes the newline as CR LF.
inline constexpr std::string_view kLineEnd = "\n";

}  // namespace report::platform
