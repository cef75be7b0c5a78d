// The report's lines through an output whose writes fail as a device's do: a failure that
// wrote nothing is waited out and the line written again, whole and once; any other stops
// the report and is returned.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "posix/expected_report.h"
#include "report/report.h"

namespace {

// Each flushed line meets the next failure in the script (0: none). A failed line is
// dropped, as the C stream drops what a failed write did not take.
class ScriptedOutput final : public report::ReportOutput {
 public:
  ScriptedOutput(std::vector<int> failures, bool canWait)
      : failures_(std::move(failures)), canWait_(canWait) {}

  std::ostream& stream() override { return pending_; }
  std::error_code takeFailure() override {
    const int failure = next_ < failures_.size() ? failures_[next_] : 0;
    ++next_;
    if (failure == 0) {
      written_ += pending_.str();
    }
    pending_.str("");
    return {failure, std::generic_category()};
  }
  bool waitUntilWritable() override {
    ++waits_;
    return canWait_;
  }

  const std::string& written() const { return written_; }
  int waits() const { return waits_; }

 private:
  std::vector<int> failures_;
  bool canWait_;
  std::ostringstream pending_;
  std::string written_;
  std::size_t next_ = 0;
  int waits_ = 0;
};

struct OutputCase {
  const char* name;
  std::vector<int> failures;  // one an attempt at a line, in order
  bool canWait;
  int reason;         // what the report returns, 0 for none
  std::size_t lines;  // of the report that got out
  int waits;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

const OutputCase kOutputCases[] = {
    {"AllWritten", {}, true, 0, 3, 0},
    {"HeldOnce", {EAGAIN}, true, 0, 3, 1},
    {"HeldAtEachLine", {EAGAIN, 0, EAGAIN, EAGAIN, 0, EWOULDBLOCK}, true, 0, 3, 4},
    {"Interrupted", {0, EINTR, EINTR}, true, 0, 3, 0},
    {"HeldAndCannotWait", {0, EAGAIN}, false, EAGAIN, 1, 1},
    {"HungUpAtTheSecondLine", {0, EIO}, true, EIO, 1, 0},
    {"HungUpWhileHeld", {EAGAIN, EIO}, true, EIO, 0, 1},
    {"FullDevice", {ENOSPC}, true, ENOSPC, 0, 0},
    {"Closed", {EBADF}, true, EBADF, 0, 0},
};

// The first `count` lines of the report, each with its line end.
std::string firstLines(std::size_t count) {
  const std::string_view report = e2e::kReport;
  std::size_t end = 0;
  for (std::size_t line = 0; line < count; ++line) {
    end = report.find('\n', end) + 1;
  }
  return std::string(report.substr(0, end));
}

class Report : public testing::TestWithParam<OutputCase> {};

TEST_P(Report, WritesEachLineOnceAndReturnsWhatStoppedIt) {
  const OutputCase& c = GetParam();
  ScriptedOutput output(c.failures, c.canWait);
  const geometry::Rectangle rectangle(geometry::Point(2.0F, 3.0F), geometry::Point(5.0F, 7.0F));
  const std::error_code failure = report::writeReport(output, rectangle, "\r\n");
  EXPECT_EQ(failure.value(), c.reason) << failure.message();
  EXPECT_EQ(output.written(), firstLines(c.lines));
  EXPECT_EQ(output.waits(), c.waits);
}

INSTANTIATE_TEST_SUITE_P(Cases, Report, testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
