// Prints, for a recorded fixture, the codes keyprobe should print for each press whose bytes
// no other press of that terminal sent: KEY STATE CODES, the codes separated by commas.
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "recorded_presses.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fixture_codes FIXTURE\n";
    return 2;
  }
  try {
    const std::vector<recorded::Press> presses = recorded::readFixture(argv[1]);
    std::map<std::string, int> senders;
    for (const recorded::Press& press : presses) {
      ++senders[press.bytes];
    }
    for (const recorded::Press& press : presses) {
      if (!press.bytes.empty() && senders[press.bytes] == 1) {
        std::cout << press.key << ' ' << press.state << ' '
                  << recorded::describe(recorded::expectedReading(press, presses)) << '\n';
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "fixture_codes: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
