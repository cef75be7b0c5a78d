// Text as a terminal sends it, at a pseudo-terminal that is the program's controlling
// terminal: characters in the encoding that the locale names, and a paste that a program left
// bracketed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "executables.h"
#include "expected_report.h"

namespace e2e {
namespace {

// Sets the locale variables for the programs started while it lives, and puts back what
// they were.
class LocaleVariables {
 public:
  struct Values {
    const char* lcAll = nullptr;  // unset when null
    const char* lcCtype = nullptr;
    const char* lang = nullptr;
    bool builtLocales = false;  // LOCPATH names the locales built for the tests
  };
  explicit LocaleVariables(const Values& values) {
    set("LC_ALL", values.lcAll);
    set("LC_CTYPE", values.lcCtype);
    set("LANG", values.lang);
    set("LOCPATH", values.builtLocales ? kTestLocales : nullptr);
  }
  ~LocaleVariables() {
    for (const Saved& saved : saved_) {
      if (saved.value) {
        setenv(saved.name, saved.value->c_str(), 1);
      } else {
        unsetenv(saved.name);
      }
    }
  }
  LocaleVariables(const LocaleVariables&) = delete;
  LocaleVariables& operator=(const LocaleVariables&) = delete;

 private:
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<Saved> saved_;
};

struct TextCase {
  const char* name;
  LocaleVariables::Values locale;
  std::string bytes;  // in one write
  std::vector<int> codes;
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name;
}

// C and POSIX, and no locale at all, are read as UTF-8: what a terminal sends there today.
// A byte that no other follows is still a key by itself once the escape wait has passed, as
// from a terminal in ISO-8859-1.
const TextCase kTextCases[] = {
    {"AGraveInC", {.lcAll = "C"}, "\xe0", {-32}},
    {"EGraveInPosix", {.lang = "POSIX"}, "\xe8", {-24}},
    {"OGraveInLcCtype", {.lcCtype = "C", .lang = "C.UTF-8"}, "\xf2", {-14}},
    {"EightBitMetaInC", {.lcAll = "C"}, "\xe1", {-31}},
    {"LcAllOverLang", {.lcAll = "C", .lang = "C.UTF-8"}, "\xec", {-20}},
    {"Utf8InCIsOneKey", {.lcAll = "C"}, "\xc3\xa9", {-23}},
    {"Utf8InPosixIsOneKey", {.lang = "POSIX"}, "\xe2\x82\xac", {'?'}},
    {"Utf8WithNoLocaleIsOneKey", {}, "\xc3\xa8", {-24}},
    {"EmptyLcAllIsPassedOver", {.lcAll = "", .lang = "C"}, "\xc3\xa8", {-24}},
    // A single-byte locale: each byte a key.
    {"EGraveInIso88591", {.lang = "it_IT.ISO-8859-1", .builtLocales = true}, "\xe8", {-24}},
    {"Utf8InIso88591IsTwoKeys",
     {.lang = "it_IT.ISO-8859-1", .builtLocales = true},
     "\xc3\xa9",
     {-61, -87}},
    // A legacy multi-byte locale: one character one key, its code the Latin-1 one or '?'.
    // EUC-JP's あ, and è from JIS X 0212.
    {"HiraganaInEucJp", {.lang = "ja_JP.EUC-JP", .builtLocales = true}, "\xa4\xa2", {'?'}},
    {"EGraveInEucJp", {.lcAll = "ja_JP.EUC-JP", .builtLocales = true}, "\x8f\xab\xb2", {-24}},
    {"LoneLeadInEucJp", {.lang = "ja_JP.EUC-JP", .builtLocales = true}, "\xa4", {-92}},
    {"BrokenLeadInEucJp",
     {.lang = "ja_JP.EUC-JP", .builtLocales = true},
     "\xa4"
     "a",
     {-92, 97}},
    // In UTF-8 a lead byte that nothing continues is a character by itself, and a byte that
    // breaks a character is the next key.
    {"EAcuteInUtf8", {.lcAll = "C.UTF-8"}, "\xc3\xa9", {-23}},
    {"LoneLeadInUtf8", {.lcAll = "C.UTF-8"}, "\xe0", {-32}},
    {"BrokenLeadInUtf8",
     {.lcAll = "C.UTF-8"},
     "\xc3"
     "a",
     {-61, 97}},
};

std::string shown(const std::vector<int>& codes) {
  std::string text;
  for (const int code : codes) {
    text += std::to_string(code) + "\r\n";
  }
  return text;
}

class InTheLocale : public testing::TestWithParam<TextCase> {};

TEST_P(InTheLocale, EachCharacterIsAKey) {
  const TextCase& c = GetParam();
  if (const std::string why = localeLimit(c.name, c.locale.builtLocales); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const LocaleVariables locale(c.locale);
  ChildProcess child({.program = kKeyprobe, .arguments = {std::to_string(c.codes.size())}});
  ASSERT_TRUE(child.waitForRawMode());
  child.type(c.bytes);
  const std::string expected = shown(c.codes);
  ASSERT_EQ(child.readTerminal(expected.size()), expected);
  ASSERT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
  EXPECT_EQ(child.pendingTerminalInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, InTheLocale, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The report is the same in every locale, and the program ends as well in one that it loads
// (from LOCPATH, as the sanitizers' leak check sees it) as in one it need not.
struct ReportCase {
  const char* name;
  LocaleVariables::Values locale;
  std::string key;
};

void PrintTo(const ReportCase& c, std::ostream* out) {
  *out << c.name;
}

const ReportCase kReportCases[] = {
    {"C", {.lcAll = "C"}, "\xe0"},
    {"Iso88591", {.lang = "it_IT.ISO-8859-1", .builtLocales = true}, "\xe0"},
    {"EucJp", {.lang = "ja_JP.EUC-JP", .builtLocales = true}, "\xa4\xa2"},
};

class TheReport : public testing::TestWithParam<ReportCase> {};

TEST_P(TheReport, IsUnchangedAndTheProgramEndsWell) {
  const ReportCase& c = GetParam();
  if (const std::string why = localeLimit(c.name, c.locale.builtLocales); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const LocaleVariables locale(c.locale);
  ChildProcess child({.program = kRectangle, .error = ErrorOutput::kTerminal});
  ASSERT_TRUE(child.waitForRawMode());
  const std::string shown = asShownByTerminal(kReport);
  EXPECT_EQ(child.readTerminal(shown.size()), shown);
  child.type(c.key);
  ASSERT_EQ(child.waitForExit(), exitedWith(0)) << child.terminalOutputToEnd();
  EXPECT_EQ(child.pendingTerminalInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Locales, TheReport, testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A paste is one key press, and none of it is left to be typed at the shell: a pasted
// newline would run a command there.
TEST(BracketedPaste, EndsTheWaitAndLeavesNothingForTheShell) {
  const LocaleVariables locale({.lcAll = "C.UTF-8"});
  ChildProcess child({.program = kRectangle, .error = ErrorOutput::kTerminal});
  ASSERT_TRUE(child.waitForRawMode());
  const std::string shown = asShownByTerminal(kReport);
  EXPECT_EQ(child.readTerminal(shown.size()), shown);
  child.type("\x1b[200~rm -rf build\rls\r\x1b[201~");
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(settingsDifference(child.settingsAtStart(), child.terminalSettings()), "");
  EXPECT_EQ(child.pendingTerminalInput(), "");
  EXPECT_EQ(child.terminalOutputToEnd(), "");
}

// Its first character is è, in UTF-8 and in EUC-JP (from JIS X 0212).
const TextCase kPastes[] = {
    {"Utf8", {.lcAll = "C.UTF-8"}, "\xc3\xa8", {-24}},
    {"EucJp", {.lang = "ja_JP.EUC-JP", .builtLocales = true}, "\x8f\xab\xb2", {-24}},
};

class PasteInTheLocale : public testing::TestWithParam<TextCase> {};

TEST_P(PasteInTheLocale, GivesItsFirstCharacter) {
  const TextCase& c = GetParam();
  if (const std::string why = localeLimit(c.name, c.locale.builtLocales); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const LocaleVariables locale(c.locale);
  ChildProcess child({.program = kKeyprobe, .arguments = {"2"}});
  ASSERT_TRUE(child.waitForRawMode());
  child.type("\x1b[200~" + c.bytes + " vero\r\x1b[201~");
  EXPECT_EQ(child.readTerminal(5), shown(c.codes));
  ASSERT_TRUE(child.waitForRawMode());
  child.type("z");
  EXPECT_EQ(child.readTerminal(5), "122\r\n");
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(child.pendingTerminalInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Locales, PasteInTheLocale, testing::ValuesIn(kPastes),
                         [](const auto& info) { return std::string(info.param.name); });

// xterm's UTF-8 mouse mode (1005), left on: a value past 95 is two bytes.
TEST(Utf8MouseReport, GivesNoCodeAndLeavesNothing) {
  ChildProcess child({.program = kKeyprobe, .arguments = {"1"}});
  ASSERT_TRUE(child.waitForRawMode());
  child.type(
      "\x1b[M \xc2\x80\xc3\x90"
      "a");
  EXPECT_EQ(child.readTerminal(4), "97\r\n");
  EXPECT_EQ(child.waitForExit(), exitedWith(0));
  EXPECT_EQ(child.pendingTerminalInput(), "");
}

}  // namespace
}  // namespace e2e
