// With no console to open, the wait gives -1 at once, on every call, and never blocks.
#include <windows.h>

#include <array>
#include <iostream>
#include <string>
#include <string_view>

#include "checks.h"
#include "report/key_wait.h"
#include "system_console.h"

namespace {

struct Case {
  std::string_view name;
  // Passed to the SystemConsole constructor as the name to open.
  const char* device;
};

// The first two names fail to open; NUL does open, so its -1 has to come from a later step that
// finds it is no console.
constexpr std::array kCases{
    Case{"the console input, in a process with no console", "CONIN$"},
    Case{"a device that does not exist", R"(\\.\rectangle-no-such-device)"},
    Case{"a device that opens but is no console", "NUL"},
};

}  // namespace

int main() {
  {
    // Checked first because with a console present CONIN$ would open, and the first case would
    // then wait for a real key.
    const wintest::ConsoleInputHandle console;
    if (console.isOpen()) {
      std::cout << "FAILED: this process has a console; run it with no terminal on any "
                   "standard stream"
                << std::endl;
      return 1;
    }
  }
  wintest::Checks checks;
  for (const Case& test : kCases) {
    const std::string where(test.name);
    report::platform::SystemConsole console(test.device);
    report::KeyWait wait(console);
    checks.equal(where, "first wait", wait.waitForKey(), -1);
    // Asks the same object again, so state left behind by the first failure would show here.
    checks.equal(where, "second wait", wait.waitForKey(), -1);
  }
  return checks.exitCode();
}
