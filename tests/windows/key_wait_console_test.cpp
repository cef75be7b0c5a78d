// The key wait over the real Win32 console: records are written into the console's input
// buffer, and the wait, through the console the program opens, turns them into codes.
#include <windows.h>

#include <array>
#include <iostream>
#include <string>
#include <string_view>

#include "checks.h"
#include "report/key_wait.h"
#include "system_console.h"

namespace {

using wintest::down;
using wintest::focusGained;
using wintest::mouseWheel;
using wintest::Record;
using wintest::up;

using Input = wintest::List<Record, 5>;

constexpr DWORD kCooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// Records are written before the first wait, as typed ahead, or once the wait has put the
// console in its raw mode, as typed while it waits.
enum class Typed { ahead, duringWait };

struct Case {
  std::string_view name;
  DWORD mode;  // the console's mode before the waits, which each wait must leave as it was
  Input input;
  wintest::List<int, 3> codes;  // one per wait, in order
  DWORD left = 0;               // records still in the buffer after the last wait
  Typed typed = Typed::ahead;
};

constexpr std::array kCases{
    Case{"a", kCooked, {down('A', 'a')}, {97}},
    Case{"Esc", kCooked, {down(VK_ESCAPE, 0x1B)}, {27}},
    Case{"e acute in the code page, as a signed byte", kCooked, {down(VK_OEM_7, '\xE9')}, {-23}},
    Case{"F1, then its scan code", kCooked, {down(VK_F1)}, {0, 59}},
    Case{"Ctrl+Up, then its scan code",
         ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT,
         {down(VK_UP, 0, LEFT_CTRL_PRESSED)},
         {0, 141}},
    Case{"Shift+F5 with no mode bit set", 0, {down(VK_F5, 0, SHIFT_PRESSED)}, {0, 88}},
    Case{"a release, a mouse wheel and a focus change are skipped",
         kCooked,
         {up('A', 'a'), mouseWheel(), focusGained(), down('B', 'b')},
         {98}},
    Case{"Shift and Ctrl alone are skipped",
         kCooked,
         {down(VK_SHIFT, 0, SHIFT_PRESSED), down(VK_CONTROL, 0, LEFT_CTRL_PRESSED | SHIFT_PRESSED),
          up(VK_CONTROL, 0, SHIFT_PRESSED), down('Z', 'Z', SHIFT_PRESSED)},
         {90}},
    Case{"the scan code comes before the next key, and each wait takes one key",
         kCooked,
         {down(VK_F1), up(VK_F1), down('C', 'c'), down('D', 'd')},
         {0, 59, 99},
         1},
    // With processed input still on, the console would end this process instead.
    Case{"Ctrl+C typed during the wait is a key",
         kCooked,
         {down(VK_CONTROL, 0, LEFT_CTRL_PRESSED), down('C', 0x03, LEFT_CTRL_PRESSED)},
         {3},
         0,
         Typed::duringWait},
};

// Writes the records from a second thread as soon as the console is in raw mode, or at the
// deadline, so that the wait never blocks for good.
struct Typist {
  const wintest::ConsoleInputHandle& buffer;
  const Input& input;
  bool sawRawMode = false;
  bool wrote = false;

  static DWORD WINAPI run(void* self) {
    auto& typist = *static_cast<Typist*>(self);
    typist.sawRawMode = wintest::waitUntilRaw(typist.buffer);
    typist.wrote = typist.buffer.write(typist.input);
    return 0;
  }
};

void runCase(const Case& test, report::platform::SystemConsole& console,
             const wintest::ConsoleInputHandle& buffer, wintest::Checks& checks) {
  const std::string where(test.name);
  if (!buffer.setMode(test.mode) || !buffer.flush() ||
      (test.typed == Typed::ahead && !buffer.write(test.input))) {
    checks.that(false, where, "setting up the console");
    return;
  }
  const DWORD before = buffer.mode();

  Typist typist{buffer, test.input};
  const wintest::OwnedHandle thread(test.typed == Typed::duringWait
                                        ? CreateThread(nullptr, 0, Typist::run, &typist, 0, nullptr)
                                        : nullptr);
  report::KeyWait wait(console);
  for (const int code : test.codes) {
    checks.equal(where, "code", wait.waitForKey(), code);
    checks.equal(where, "console mode after the wait", buffer.mode(), before);
  }
  if (test.typed == Typed::duringWait) {
    WaitForSingleObject(thread.get(), INFINITE);
    checks.that(typist.sawRawMode, where, "the console is in raw mode (0) during the wait");
    checks.that(typist.wrote, where, "writing the records");
  }
  checks.equal(where, "records left unread", buffer.pending(), test.left);
}

}  // namespace

int main() {
  const wintest::ConsoleInputHandle buffer;
  if (!buffer.isOpen()) {
    std::cout << "FAILED: no console to write records into (run with a terminal on stderr)"
              << std::endl;
    return 1;
  }
  wintest::Checks checks;
  // Opened as the program opens it, for the whole run.
  report::platform::SystemConsole console;
  for (const Case& test : kCases) {
    runCase(test, console, buffer, checks);
  }
  return checks.exitCode();
}
