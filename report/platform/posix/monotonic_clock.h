#pragma once

#include <time.h>

#include <chrono>

namespace report::platform {

// std::chrono::steady_clock from the C library's clock_gettime, inline: steady_clock::now()
// itself lives in the shared C++ runtime library, which the program does without.
struct MonotonicClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

}  // namespace report::platform
