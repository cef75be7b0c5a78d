// The reader of the key chart rejects each line of fixtures/bad_chart_lines.txt, as the
// Python one does (tests/bios_chart_test.py), and reads the line that the bad ones differ
// from.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bios_chart.h"
#include "fixtures.h"

namespace {

// What is wrong and the line, for each case of the table.
std::vector<std::pair<std::string, std::string>> badLines() {
  std::ifstream in(test_fixtures::kBadChartLines);
  EXPECT_TRUE(in) << "cannot read " << test_fixtures::kBadChartLines;
  std::vector<std::pair<std::string, std::string>> cases;
  for (std::string line; std::getline(in, line);) {
    // The text before the first tab says why the line is bad, and the rest is the line itself; a
    // row without a tab is no case.
    const std::size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) {
      continue;
    }
    std::string text;
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      // A backslash at the end of the line sees '\0' here and is copied as it is, like one before
      // any other letter: A\s0x41 gives "A 0x41", while A\n stays as written.
      const char next = i + 1 < line.size() ? line[i + 1] : '\0';
      if (line[i] == '\\' && (next == 's' || next == 't')) {
        text += next == 's' ? ' ' : '\t';
        ++i;
      } else {
        text += line[i];
      }
    }
    cases.emplace_back(line.substr(0, tab), text);
  }
  return cases;
}

class ChartReader : public testing::Test {
 protected:
  std::vector<bios_chart::Key> readAlone(const std::string& line) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // read() opens it; opening also truncates what an earlier call left.
    std::ofstream(path_) << line << '\n';
    return bios_chart::read(path_.string());
  }
  void TearDown() override { std::filesystem::remove(path_); }

 private:
  // Named after the running test, so that tests run at the same time in separate processes do not
  // share a file.
  std::filesystem::path path_ =
      std::filesystem::path(test_fixtures::kScratch) /
      (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
};

TEST_F(ChartReader, ReadsTheLineTheBadOnesDifferFrom) {
  const std::vector<bios_chart::Key> keys = readAlone("A 0x41 97 65 1 0;30");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].name, "A");
  EXPECT_EQ(keys[0].virtualKey, 0x41);
  const std::array<bios_chart::Codes, bios_chart::kStateCount> codes = {
      bios_chart::Codes{97}, bios_chart::Codes{65}, bios_chart::Codes{1}, bios_chart::Codes{0, 30}};
  EXPECT_EQ(keys[0].codes, codes);
}

TEST_F(ChartReader, RejectsEachBadLine) {
  const auto cases = badLines();
  // With no cases the loop below would pass without checking anything.
  EXPECT_FALSE(cases.empty());
  for (const auto& [why, line] : cases) {
    EXPECT_THROW(readAlone(line), std::runtime_error) << why << ": \"" << line << '"';
  }
}

}  // namespace
