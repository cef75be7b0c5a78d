// The text format that the fixtures share: one record a line, its words separated by blanks;
// empty lines and lines that start with # are left out.
#pragma once

#include <string>
#include <vector>

namespace fixture {

struct Line {
  std::vector<std::string> words;
  int number = 0;
};

// The records of a file, in its order; throws std::runtime_error when it cannot be read.
std::vector<Line> read(const std::string& path);

// Throws std::runtime_error naming the place and what the line should have been.
[[noreturn]] void reject(const std::string& path, const Line& line, const std::string& format);

}  // namespace fixture
