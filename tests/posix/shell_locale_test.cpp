// A character typed at the wait, at an interactive bash, in the locales users have: none set
// (as under env -i, cron, a container), C, a single-byte one and a legacy multi-byte one. The
// whole character is the key, and none of it reaches the shell to spoil the next command.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "executables.h"

namespace e2e {
namespace {

struct ShellCase {
  const char* name;
  std::vector<std::string> environment;  // all of it, as env -i gives it
  bool builtLocale;                      // names one of the locales built for the tests
  std::string typed;                     // one character, in one write
};

void PrintTo(const ShellCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kLocales = std::string("LOCPATH=") + kTestLocales;

const ShellCase kShellCases[] = {
    {"NoLocaleEGrave", {}, false, "\xc3\xa8"},
    {"NoLocaleEAcute", {}, false, "\xc3\xa9"},
    {"LcAllCOverUtf8", {"LC_ALL=C", "LANG=C.UTF-8"}, false, "\xc3\xa8"},
    {"LangPosix", {"LANG=POSIX"}, false, "\xe2\x82\xac"},
    // ISO-8859-1's è, and EUC-JP's あ and (from JIS X 0212) è.
    {"Iso88591EGrave", {"LANG=it_IT.ISO-8859-1", kLocales}, true, "\xe8"},
    {"EucJpHiragana", {"LANG=ja_JP.EUC-JP", kLocales}, true, "\xa4\xa2"},
    {"EucJpEGrave", {"LC_ALL=ja_JP.EUC-JP", kLocales}, true, "\x8f\xab\xb2"},
};

// Reads the terminal until `text` has come or the deadline passed, and returns all of it.
std::string readUntil(ChildProcess& child, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  std::string seen;
  while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    const std::string more = child.readTerminal(1);
    if (more.empty()) {
      break;
    }
    seen += more;
  }
  return seen;
}

class AtAShell : public testing::TestWithParam<ShellCase> {};

TEST_P(AtAShell, TheNextCommandRuns) {
  const ShellCase& c = GetParam();
  if (kUnderEmulator) {
    GTEST_SKIP() << "bash is the build machine's, and the test starts each program under the "
                    "emulator";
  }
  if (const std::string why = localeLimit(c.name, c.builtLocale); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // Without line editing bash reads in canonical mode, so that raw mode is the program's.
  std::vector<std::string> arguments{"-i", "PATH=/usr/bin:/bin", "TERM=dumb"};
  arguments.insert(arguments.end(), c.environment.begin(), c.environment.end());
  arguments.insert(arguments.end(), {"bash", "--norc", "--noprofile", "--noediting", "-i"});
  ChildProcess shell(
      {.program = "/usr/bin/env", .arguments = arguments, .error = ErrorOutput::kTerminal});
  // The marker is worked out by the shell, so that its echo does not stand for it.
  shell.type(std::string(kRectangle) + "; echo back-$((1+1))\r");
  ASSERT_TRUE(shell.waitForRawMode());
  shell.type(c.typed);
  const std::string ended = readUntil(shell, "back-2");
  ASSERT_NE(ended.find("back-2"), std::string::npos) << ended;
  shell.type("echo ran-$((6*7))\r");
  const std::string ran = readUntil(shell, "ran-42");
  EXPECT_NE(ran.find("ran-42"), std::string::npos) << ran;
  EXPECT_EQ(ran.find("not found"), std::string::npos) << ran;
  shell.type("exit\r");
  EXPECT_EQ(shell.waitForExit(), exitedWith(0));
}

INSTANTIATE_TEST_SUITE_P(Locales, AtAShell, testing::ValuesIn(kShellCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
