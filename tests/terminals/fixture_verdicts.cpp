// Checks recorded fixtures against the key chart: fixture_verdicts [--cells] FIXTURE...
// Each press's bytes go through the decoder and the key wait, and the press is
//   right           the wait gives the chart's codes for the key in its state;
//   terminal limit  the terminal sent nothing, or bytes that another key sends too (in this
//                   terminal, or in others: the readings of recorded_presses.cpp), which the
//                   wait reads as that other key;
//   decoder fault   the bytes are this key's alone, and the wait reads them wrongly: the
//                   replay of the fixture fails on them.
// Prints a table, one row a fixture, which also counts the limits whose bytes no other key of
// the same terminal sends; --cells also prints each press that is not right.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "recorded_presses.h"

namespace {

using recorded::Codes;
using recorded::Press;
using recorded::Replay;

// Bytes that this terminal sends for this key alone, but another terminal for another key.
constexpr std::string_view kElsewhere = "another key's bytes in another terminal";

struct Verdict {
  std::string_view kind;  // "right", "limit" or "fault"
  std::string_view why;
  Codes got;
};

Verdict judge(const Press& press, const std::vector<Press>& presses,
              const std::map<std::string, int>& senders) {
  const Codes want = recorded::expectedCodes(press.key, press.state).value_or(Codes{});
  if (press.bytes.empty()) {
    return want.empty() ? Verdict{"right", "", {}} : Verdict{"limit", "sends nothing", {}};
  }
  const Replay got = recorded::replay(press.bytes);
  if (got.unread == 0 && got.codes == want) {
    return {"right", "", got.codes};
  }
  if (senders.at(press.bytes) > 1) {
    return {"limit", "another press sends the same", got.codes};
  }
  if (recorded::eightBitMeta(press, presses)) {
    return {"limit", "the character with the eighth bit set", got.codes};
  }
  if (recorded::sharedReading(press.bytes)) {
    return {"limit", kElsewhere, got.codes};
  }
  return {"fault", got.unread != 0 ? "read as more than one key" : "read wrongly", got.codes};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  const bool cells = !paths.empty() && paths.front() == "--cells";
  if (cells) {
    paths.erase(paths.begin());
  }
  if (paths.empty()) {
    std::cerr << "usage: fixture_verdicts [--cells] FIXTURE...\n";
    return 2;
  }
  try {
    std::vector<std::string> rows;
    for (const std::string& path : paths) {
      const std::vector<Press> presses = recorded::readFixture(path);
      std::map<std::string, int> senders;
      for (const Press& press : presses) {
        ++senders[press.bytes];
      }
      std::map<std::string_view, int> count;
      const std::string name = std::filesystem::path(path).stem().string();
      for (const Press& press : presses) {
        const Verdict verdict = judge(press, presses, senders);
        ++count[verdict.kind];
        count["elsewhere"] += verdict.why == kElsewhere ? 1 : 0;
        if (cells && verdict.kind != "right") {
          std::cout << name << ' ' << press.state << ' ' << press.key << ' ' << press.hex << ' '
                    << verdict.kind << " (" << verdict.why << "): gives "
                    << recorded::describe(verdict.got) << ", the chart "
                    << recorded::describe(
                           recorded::expectedCodes(press.key, press.state).value_or(Codes{}))
                    << '\n';
        }
      }
      std::ostringstream row;
      row << std::left << std::setw(26) << name << " | " << std::right << std::setw(5)
          << count["right"] << " | " << std::setw(13) << count["fault"] << " | " << std::setw(14)
          << count["limit"] << " | " << std::setw(20) << count["elsewhere"] << " | "
          << presses.size();
      rows.push_back(row.str());
    }
    std::cout
        << std::left << std::setw(26) << "set-up"
        << " | right | decoder fault | terminal limit | of them, this one's alone | presses\n";
    for (const std::string& row : rows) {
      std::cout << row << '\n';
    }
  } catch (const std::exception& error) {
    std::cerr << "fixture_verdicts: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
