// Prints, for each press of a recorded fixture, the key table's codes for its key in its
// state: KEY STATE CODES, the codes separated by commas ("nothing" for none).
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

#include "recorded_presses.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: chart_codes FIXTURE\n";
    return 2;
  }
  try {
    for (const recorded::Press& press : recorded::readFixture(argv[1])) {
      const std::optional<recorded::Codes> codes = recorded::expectedCodes(press.key, press.state);
      if (!codes) {
        std::cerr << "chart_codes: " << argv[1] << ":" << press.line << ": unknown key or state\n";
        return 1;
      }
      std::cout << press.key << ' ' << press.state << ' ' << recorded::describe(*codes) << '\n';
    }
  } catch (const std::exception& error) {
    std::cerr << "chart_codes: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
