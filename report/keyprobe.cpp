// Prints the code of each key through the same console and key wait as the program, one
// decimal number a line: for tests, and for checking what a terminal sends.
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>

#include "report/key_wait.h"
#include "system_console.h"

namespace {

std::optional<unsigned> parseCount(int argc, char* argv[]) {
  if (argc == 1) {
    return 1;
  }
  if (argc != 2) {
    return std::nullopt;
  }
  const char* end = argv[1] + std::strlen(argv[1]);
  unsigned count = 0;
  const auto [stop, error] = std::from_chars(argv[1], end, count);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return count;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::optional<unsigned> count = parseCount(argc, argv);
  if (!count) {
    std::cerr << "usage: keyprobe [COUNT]\n";
    return 2;
  }
  report::platform::SystemConsole console;
  report::KeyWait wait(console);
  for (unsigned i = 0; i < *count; ++i) {
    std::cout << wait.waitForKey() << std::endl;
  }
  return 0;
}
