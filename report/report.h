#pragma once

#include <cstdio>
#include <string_view>

#include "geometry/rectangle.h"

namespace report {

// Where the report goes: a C stream, and what it alone cannot tell of the device under it.
class ReportOutput {
 public:
  virtual std::FILE* stream() = 0;
  // After a line was flushed: the error (an errno value) it met on its way to the OS, 0 for
  // none. Clears it, so that the line can be written again.
  virtual int takeFailure() = 0;
  // After a write that would have blocked: until the output can take more. False when it
  // cannot wait.
  virtual bool waitUntilWritable() = 0;

 protected:
  ReportOutput() = default;
  ReportOutput(const ReportOutput&) = default;
  ReportOutput& operator=(const ReportOutput&) = default;
  ~ReportOutput() = default;
};

// Standard output as it is set up at start. A failed write lands in the stream's error flag;
// errno, cleared before each line, tells which.
class StandardOutput final : public ReportOutput {
 public:
  // `waitWritable` blocks until standard output can take more; false when it cannot.
  explicit StandardOutput(bool (*waitWritable)()) : waitWritable_(waitWritable) {}
  std::FILE* stream() override { return stdout; }
  int takeFailure() override;
  bool waitUntilWritable() override { return waitWritable_(); }

 private:
  bool (*waitWritable_)();
};

// Writes the perimeter, area and diagonal as three labelled lines, each measure computed
// before its label is written and each line flushed. A measure is written as C's "%g" writes
// it (six significant digits, exponent of at least two digits), the same on every target. A
// line that found the output unable to take it yet, or was interrupted, is written again
// once it can be; the report stops at the first other failure and returns it (an errno
// value); 0 when all three lines went out.
int writeReport(ReportOutput& out, const geometry::Rectangle& rectangle, std::string_view lineEnd);

}  // namespace report
