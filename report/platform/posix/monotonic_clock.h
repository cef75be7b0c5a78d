#pragma once

#include <time.h>

#include <chrono>

namespace report::platform {

// Now, as a std::chrono::steady_clock time, from the C library's clock_gettime, inline:
// steady_clock::now() itself lives in the shared C++ runtime library, which the program does
// without. Every time the console reads comes from here, so that all are on one scale.
inline std::chrono::steady_clock::time_point monotonicNow() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

}  // namespace report::platform
