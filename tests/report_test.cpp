// The report's lines through an output whose writes fail as a device's do: a failure that
// wrote nothing is waited out and the line written again, whole and once; any other stops
// the report and is returned. And the measures as C's "%g" writes them, on every target.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "report/report.h"
#include "report_fixture.h"

namespace {

// A temporary file as the C stream; each flushed line meets the next failure in the script
// (0: none). A failed line is dropped, as the C stream drops what a failed write did not
// take.
class ScriptedOutput final : public report::ReportOutput {
 public:
  ScriptedOutput(std::vector<int> failures, bool canWait)
      : file_(std::tmpfile()), failures_(std::move(failures)), canWait_(canWait) {}
  ~ScriptedOutput() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }
  ScriptedOutput(const ScriptedOutput&) = delete;
  ScriptedOutput& operator=(const ScriptedOutput&) = delete;

  bool opened() const { return file_ != nullptr; }

  std::FILE* stream() override { return file_; }
  int takeFailure() override {
    const int failure = next_ < failures_.size() ? failures_[next_] : 0;
    ++next_;
    const std::string line = sinceLastTaken();
    if (failure == 0) {
      written_ += line;
    }
    return failure;
  }
  bool waitUntilWritable() override {
    ++waits_;
    return canWait_;
  }

  const std::string& written() const { return written_; }
  int waits() const { return waits_; }

 private:
  // What the stream took since the last call.
  std::string sinceLastTaken() {
    const long end = std::ftell(file_);
    std::string taken(static_cast<std::size_t>(end - taken_), '\0');
    std::fseek(file_, taken_, SEEK_SET);
    taken.resize(std::fread(taken.data(), 1, taken.size(), file_));
    std::fseek(file_, end, SEEK_SET);
    taken_ = end;
    return taken;
  }

  std::FILE* file_;
  std::vector<int> failures_;
  bool canWait_;
  std::string written_;
  long taken_ = 0;
  std::size_t next_ = 0;
  int waits_ = 0;
};

const geometry::Rectangle kRectangle(geometry::Point(2.0F, 3.0F), geometry::Point(5.0F, 7.0F));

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
  const std::string_view report = test_fixtures::kReport;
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
  ASSERT_TRUE(output.opened()) << std::strerror(errno);
  const int failure = report::writeReport(output, kRectangle, "\r\n");
  EXPECT_EQ(failure, c.reason) << std::strerror(failure);
  EXPECT_EQ(output.written(), firstLines(c.lines));
  EXPECT_EQ(output.waits(), c.waits);
}

INSTANTIATE_TEST_SUITE_P(Cases, Report, testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The measures of a rectangle as the C standard's "%g" writes them: six significant digits,
// no trailing zeros; an exponent of at least two digits where it is below -4 or from 6 up.
struct NumberCase {
  const char* name;
  geometry::Point first;
  geometry::Point opposite;
  const char* perimeter;
  const char* area;
  const char* diagonal;
};

void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << c.name;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const NumberCase kNumberCases[] = {
    {"Whole", {2, 3}, {5, 7}, "14", "12", "5"},
    {"Zero", {1, 1}, {1, 1}, "0", "0", "0"},
    // 1.5, 0.125 and the float nearest sqrt(0.3125), 0.559016995...
    {"Fractions", {0, 0}, {0.5F, 0.25F}, "1.5", "0.125", "0.559017"},
    // Six digits whole; a seventh rounds into an exponent.
    {"SixDigits", {0, 0}, {61728, 0}, "123456", "0", "61728"},
    {"SevenDigits", {0, 0}, {617284, 0}, "1.23457e+06", "0", "617284"},
    // 4e6, the float nearest 1e12 (999999995904) and the one nearest sqrt(2e12), 1414213.625.
    {"Large", {0, 0}, {1e6F, 1e6F}, "4e+06", "1e+12", "1.41421e+06"},
    // From 1e-4 down an exponent, which has two digits however small.
    {"Small", {0, 0}, {0.001F, 0.01F}, "0.022", "1e-05", "0.0100499"},
    {"Tiny", {0, 0}, {1e-10F, 1e-10F}, "4e-10", "1e-20", "1.41421e-10"},
    {"PastTheLargestFloat", {0, 0}, {3e38F, 3e38F}, "inf", "inf", "inf"},
    {"NotANumber", {kNaN, 0}, {1, 1}, "nan", "nan", "nan"},
};

class Number : public testing::TestWithParam<NumberCase> {};

TEST_P(Number, IsWrittenAsPercentG) {
  const NumberCase& c = GetParam();
  ScriptedOutput output({}, true);
  ASSERT_TRUE(output.opened()) << std::strerror(errno);
  ASSERT_EQ(report::writeReport(output, geometry::Rectangle(c.first, c.opposite), "\n"), 0);
  EXPECT_EQ(output.written(), std::string("Il perimetro del rettangolo e':  ") + c.perimeter +
                                  "\nL'area del rettangolo e':  " + c.area +
                                  "\nLa diagonale del rettangolo e':  " + c.diagonal + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, Number, testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
