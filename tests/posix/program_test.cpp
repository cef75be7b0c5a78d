// The program with no terminal at all, as a script or a service runs it: the report goes out
// at once, the wait returns at once, and a write failure is reported.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "executables.h"
#include "expected_report.h"

namespace e2e {
namespace {

struct QuietCase {
  const char* name;
  std::vector<std::string> arguments;
  Input input;
  std::string pipedInput;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const QuietCase& c, std::ostream* out) {
  *out << c.name;
}

const QuietCase kQuietCases[] = {
    {"NoArguments", {}, Input::kNull, ""},
    {"Help", {"--help"}, Input::kNull, ""},
    {"UnknownOption", {"-x"}, Input::kNull, ""},
    {"EmptyArgument", {""}, Input::kNull, ""},
    {"NonAsciiArgument", {"\xc3\xa9"}, Input::kNull, ""},
    {"LongArgument", {std::string(100'000, 'a')}, Input::kNull, ""},
    {"SeveralArguments", {"1", "2", "--", "x y"}, Input::kNull, ""},
    // A key waiting in standard input must not be taken for the key press.
    {"PipedInputLeftUnread", {}, Input::kPipe, "k\nmore lines\n\x1b[A"},
    {"PipedInputWithArguments", {"--help"}, Input::kPipe, "q"},
};

class WithoutTerminal : public testing::TestWithParam<QuietCase> {};

TEST_P(WithoutTerminal, WritesExactlyTheReportAndEndsAtOnce) {
  const QuietCase& c = GetParam();
  ChildProcess child({.program = kRectangle,
                      .arguments = c.arguments,
                      .terminal = Terminal::kNone,
                      .input = c.input,
                      .pipedInput = c.pipedInput,
                      .output = Output::kFile,
                      .error = ErrorOutput::kFile});
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(child.outputFile(), kReport);
  EXPECT_EQ(child.errorFile(), "");
  if (c.input == Input::kPipe) {
    EXPECT_EQ(child.unreadPipedInput(), c.pipedInput);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutTerminal, testing::ValuesIn(kQuietCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  Output output;
  int reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

const FailureCase kFailureCases[] = {
    {"FullDevice", Output::kFull, ENOSPC},
    {"ClosedStream", Output::kClosed, EBADF},
};

class UnwritableOutput : public testing::TestWithParam<FailureCase> {};

TEST_P(UnwritableOutput, IsReportedOnStandardErrorWithStatusOne) {
  const FailureCase& c = GetParam();
  ChildProcess child({.program = kRectangle,
                      .terminal = Terminal::kNone,
                      .input = Input::kNull,
                      .output = c.output,
                      .error = ErrorOutput::kFile});
  EXPECT_EQ(child.waitForExit(), exitedWith(1));
  EXPECT_EQ(child.errorFile(), "rectangle: cannot write to standard output: " +
                                   std::generic_category().message(c.reason) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableOutput, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
