/*
 * Reads the key chart into rows of a name, a virtual-key code and one code list per shift state,
 * for tests to look up. Each data line goes through parseCell once per state, and a missing,
 * surplus or malformed cell ends the whole read with the path and line number. Both lookups search
 * the one table that chart() loads on first use, so the pointers they return stay good until
 * static objects are destroyed.
 */
#include "bios_chart.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fixtures.h"

namespace bios_chart {

namespace {

// 97 a character code, 0;59 an extended one, - none.
bool parseCell(const std::string& text, Codes& codes) {
  if (text == "-") {
    codes.clear();
    return true;
  }
  std::size_t used = 0;
  try {
    if (text.starts_with("0;")) {
      // used counts from after the prefix, hence the size less 2: 0;59 gives {0, 59}, while 0;59x
      // stops at 2 of 3 characters and is refused.
      const int scan = std::stoi(text.substr(2), &used);
      codes = {0, scan};
      return used == text.size() - 2 && scan > 0 && scan < 256;
    }
    const int code = std::stoi(text, &used);
    // A key wait gives a character code as a signed byte.
    codes = {static_cast<std::int8_t>(code)};
    // The range is checked on the unsigned reading: 200 passes although it is stored as -56.
    return used == text.size() && code > 0 && code < 256;
  } catch (const std::logic_error&) {
    // std::stoi throws invalid_argument without digits and out_of_range on overflow; both derive
    // from logic_error.
    return false;
  }
}

}  // namespace

std::vector<Key> read(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::vector<Key> keys;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    Key key;
    std::string virtualKey;
    std::string cells[kStateCount];
    std::string rest;
    fields >> key.name >> virtualKey;
    bool ok = !fields.fail() && virtualKey.starts_with("0x");
    for (std::string& cell : cells) {
      ok = ok && static_cast<bool>(fields >> cell);
    }
    if (ok) {
      key.virtualKey = static_cast<std::uint16_t>(std::stoul(virtualKey, nullptr, 16));
      for (std::size_t state = 0; state < kStateCount; ++state) {
        ok = ok && parseCell(cells[state], key.codes[state]);
      }
    }
    // With all six fields read, another extraction succeeds only if a seventh follows.
    if (!ok || fields >> rest) {
      throw std::runtime_error(path + ":" + std::to_string(number) +
                               ": not KEY VK PLAIN SHIFT CTRL ALT");
    }
    key.line = number;
    keys.push_back(key);
  }
  return keys;
}

const std::vector<Key>& chart() {
  static const std::vector<Key> keys = read(test_fixtures::kBiosChart);
  return keys;
}

const Key* find(std::string_view name) {
  const auto key =
      std::find_if(chart().begin(), chart().end(), [&](const Key& k) { return k.name == name; });
  return key == chart().end() ? nullptr : &*key;
}

const Key* find(std::uint16_t virtualKey) {
  const auto key = std::find_if(chart().begin(), chart().end(),
                                [&](const Key& k) { return k.virtualKey == virtualKey; });
  return key == chart().end() ? nullptr : &*key;
}

std::size_t stateIndex(std::string_view name) {
  return static_cast<std::size_t>(std::find(std::begin(kStateNames), std::end(kStateNames), name) -
                                  std::begin(kStateNames));
}

}  // namespace bios_chart
