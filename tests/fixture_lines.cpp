#include "fixture_lines.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fixture {

std::vector<Line> read(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::vector<Line> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text[0] == '#') {
      continue;
    }
    // A line of blanks alone is a record with no words, which no format has.
    Line line{{}, number};
    std::istringstream fields(text);
    for (std::string word; fields >> word;) {
      line.words.push_back(word);
    }
    lines.push_back(line);
  }
  return lines;
}

void reject(const std::string& path, const Line& line, const std::string& format) {
  throw std::runtime_error(path + ":" + std::to_string(line.number) + ": not " + format);
}

}  // namespace fixture
