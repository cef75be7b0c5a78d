#pragma once

#include <ostream>
#include <string_view>
#include <system_error>

#include "geometry/rectangle.h"

namespace report {

// Where the report goes: a stream, and what it alone cannot tell of the device under it.
class ReportOutput {
 public:
  virtual std::ostream& stream() = 0;
  // After a line was flushed: the error it met on its way to the OS, if any. Clears it, so
  // that the line can be written again.
  virtual std::error_code takeFailure() = 0;
  // After a write that would have blocked: until the output can take more. False when it
  // cannot wait.
  virtual bool waitUntilWritable() = 0;

 protected:
  ~ReportOutput() = default;
};

// Standard output through std::cout as it is set up at start. A terminal's standard output
// is line-buffered: a failed write of a line lands in the C stream's error flag, not in the
// C++ stream's state, so both are read.
class StandardOutput final : public ReportOutput {
 public:
  // `waitWritable` blocks until standard output can take more; false when it cannot.
  explicit StandardOutput(bool (*waitWritable)()) : waitWritable_(waitWritable) {}
  std::ostream& stream() override;
  std::error_code takeFailure() override;
  bool waitUntilWritable() override { return waitWritable_(); }

 private:
  bool (*waitWritable_)();
};

// Writes the perimeter, area and diagonal as three labelled lines, each measure computed
// before its label is written and each line flushed. A line that found the output unable to
// take it yet, or was interrupted, is written again once it can be; the report stops at the
// first other failure and returns it; an empty code when all three lines went out.
std::error_code writeReport(ReportOutput& out, const geometry::Rectangle& rectangle,
                            std::string_view lineEnd);

}  // namespace report
