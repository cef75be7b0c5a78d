#include "bios_chart.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "fixture_lines.h"
#include "fixtures.h"

namespace bios_chart {

namespace {

// The whole text in digits of the base, with no sign, from 1 to `highest`.
bool parseDigits(std::string_view text, int base, int highest, int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  return !text.empty() && text[0] != '-' && error == std::errc() && stop == end && value >= 1 &&
         value <= highest;
}

// A code in decimal, as the chart writes it: no leading zero.
bool parseCode(std::string_view text, int& code) {
  return !text.starts_with('0') && parseDigits(text, 10, 255, code);
}

// 97 a character code, 0;59 an extended one, - none.
bool parseCell(std::string_view text, Codes& codes) {
  if (text == "-") {
    codes.clear();
    return true;
  }
  int code = 0;
  if (text.starts_with("0;")) {
    const bool ok = parseCode(text.substr(2), code);
    codes = {0, code};
    return ok;
  }
  const bool ok = parseCode(text, code);
  // A key wait gives a character code as a signed byte.
  codes = {static_cast<std::int8_t>(code)};
  return ok;
}

// KEY VK PLAIN SHIFT CTRL ALT, the virtual-key code as 0x and two hex digits, 0x01 to 0xFE.
bool parseRow(const std::vector<std::string>& words, Key& key) {
  if (words.size() != 2 + kStateCount) {
    return false;
  }
  key.name = words[0];
  const std::string_view virtualKey = words[1];
  int code = 0;
  if (virtualKey.size() != 4 || !virtualKey.starts_with("0x") ||
      !parseDigits(virtualKey.substr(2), 16, 0xFE, code)) {
    return false;
  }
  key.virtualKey = static_cast<std::uint16_t>(code);
  for (std::size_t state = 0; state < kStateCount; ++state) {
    if (!parseCell(words[2 + state], key.codes[state])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<Key> read(const std::string& path) {
  std::vector<Key> keys;
  for (const fixture::Line& line : fixture::read(path)) {
    Key key;
    if (!parseRow(line.words, key)) {
      fixture::reject(path, line, "KEY VK PLAIN SHIFT CTRL ALT");
    }
    key.line = line.number;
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
