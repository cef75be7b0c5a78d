// The IBM PC BIOS key chart as the BIOS documentation gives it
// (tests/fixtures/bios_key_chart.txt): the codes that the tests expect of a key wait,
// written down apart from the program's own table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace bios_chart {

// The codes a key wait returns for one press: one code, 0 and a scan code, or none.
using Codes = std::vector<int>;

// The chart's columns, as the fixtures name the shift states.
inline constexpr std::string_view kStateNames[] = {"plain", "shift", "ctrl", "alt"};
inline constexpr std::size_t kStateCount = std::size(kStateNames);

struct Key {
  std::string name;
  std::uint16_t virtualKey = 0;
  std::array<Codes, kStateCount> codes;  // by the index of kStateNames
  int line = 0;
};

// The rows of a chart file, in its order; throws std::runtime_error on a line it cannot read.
std::vector<Key> read(const std::string& path);

// The chart of tests/fixtures, read once.
const std::vector<Key>& chart();

// The key of that name or virtual-key code, or null.
const Key* find(std::string_view name);
const Key* find(std::uint16_t virtualKey);

// The index of the state in kStateNames, or kStateCount.
std::size_t stateIndex(std::string_view name);

}  // namespace bios_chart
