// The program's key table against the BIOS chart as its documentation gives it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "bios_chart.h"
#include "report/keys/key_chart.h"

namespace {

using namespace report::keys;

// Pointers to the cell members, in the order of bios_chart::kStateNames, so that one state index
// picks the same column in both tables.
constexpr KeyCode ChartRow::* kColumns[bios_chart::kStateCount] = {
    &ChartRow::plain, &ChartRow::shift, &ChartRow::ctrl, &ChartRow::alt};

// Brings a cell into the form parseCell produces, including the signed byte: a character code of
// 200 becomes -56 on both sides.
bios_chart::Codes codesOf(const KeyCode& code) {
  if (!code.present) {
    return {};
  }
  return code.extended ? bios_chart::Codes{0, code.value}
                       : bios_chart::Codes{static_cast<std::int8_t>(code.value)};
}

// Comparing these texts keeps failures readable, and no two valid cells share one: {0, 59} gives
// "0;59", {59} gives "59".
std::string describe(const bios_chart::Codes& codes) {
  if (codes.empty()) {
    return "nothing";
  }
  return codes.size() == 2 ? "0;" + std::to_string(codes[1]) : std::to_string(codes[0]);
}

// One row a key, in the chart's order, and every cell the documented code.
TEST(KeyChart, EveryCellIsTheDocumentedCode) {
  const std::vector<bios_chart::Key>& documented = bios_chart::chart();
  // A fatal check, because the loop indexes both tables with the same i.
  ASSERT_EQ(kKeyChart.size(), documented.size());
  std::set<std::uint16_t> seen;
  for (std::size_t i = 0; i < documented.size(); ++i) {
    const bios_chart::Key& key = documented[i];
    const ChartRow& row = kKeyChart[i];
    EXPECT_TRUE(seen.insert(row.virtualKey).second)
        << "two rows for key 0x" << std::hex << row.virtualKey;
    if (row.virtualKey != key.virtualKey) {
      ADD_FAILURE() << "row " << i << ": key 0x" << std::hex << row.virtualKey << ", want "
                    << key.name << " (0x" << key.virtualKey << ")";
      // The cells of a different key would only add misleading failures, so the row is reported
      // once and skipped.
      continue;
    }
    for (std::size_t state = 0; state < bios_chart::kStateCount; ++state) {
      EXPECT_EQ(describe(codesOf(row.*kColumns[state])), describe(key.codes[state]))
          << key.name << " " << bios_chart::kStateNames[state]
          << " (bios_key_chart.txt:" << key.line << ")";
    }
  }
}

}  // namespace
