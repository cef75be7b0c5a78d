// rectangle.exe at a console, as a user starts it: records are written into the console's
// input buffer, the program runs in this console with its output to a pipe, and must end
// on the first key press, leave the rest of the input and the console's mode alone, and
// never read standard input.
#include <windows.h>

#include <array>
#include <iostream>
#include <string>
#include <string_view>

#include "checks.h"
#include "report_fixture.h"

namespace {

using wintest::down;
using wintest::mouseWheel;
using wintest::OwnedHandle;
using wintest::Record;
using wintest::up;

using test_fixtures::kReport;
constexpr std::string_view kStandardInput = "typed into standard input\n";
constexpr DWORD kCooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
constexpr DWORD kDeadlineMs = 10'000;

struct Case {
  std::string_view name;
  DWORD mode;
  wintest::List<Record, 5> input;
  DWORD left;  // records still in the buffer when the program has ended
  WORD next;   // the virtual key of the first of them
};

constexpr std::array kCases{
    Case{"a key press", kCooked, {down('Q', 'q')}, 0, 0},
    Case{"a release, a mouse wheel and Shift do not end the wait; what follows the key stays",
         kCooked | ENABLE_MOUSE_INPUT,
         {up('A', 'a'), mouseWheel(), down(VK_SHIFT, 0, SHIFT_PRESSED),
          down('Q', 'Q', SHIFT_PRESSED), down('R', 'r')},
         1,
         'R'},
    Case{"an extended key ends the wait",
         ENABLE_WINDOW_INPUT,
         {down(VK_F1), up(VK_F1), down('R', 'r')},
         2,
         VK_F1},
};

struct Run {
  bool started = false;
  bool ended = false;
  DWORD status = 0;
  std::string output;
  DWORD inputLeft = 0;  // bytes of standard input the program left unread
};

// One run of the program in this console, standard output and error to one pipe and a line
// waiting in standard input.
Run runProgram(const std::string& program) {
  Run run;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle inputRead, inputWrite, outputRead, outputWrite;
  if (!CreatePipe(inputRead.out(), inputWrite.out(), &inherited, 0) ||
      !CreatePipe(outputRead.out(), outputWrite.out(), &inherited, 0)) {
    return run;
  }
  SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  WriteFile(inputWrite.get(), kStandardInput.data(), static_cast<DWORD>(kStandardInput.size()),
            &written, nullptr);
  inputWrite.reset();

  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead.get();
  startup.hStdOutput = outputWrite.get();
  startup.hStdError = outputWrite.get();
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return run;
  }
  run.started = true;
  const OwnedHandle processHandle(process.hProcess);
  const OwnedHandle threadHandle(process.hThread);
  outputWrite.reset();

  if (WaitForSingleObject(processHandle.get(), kDeadlineMs) != WAIT_OBJECT_0) {
    TerminateProcess(processHandle.get(), 99);
    WaitForSingleObject(processHandle.get(), kDeadlineMs);
  } else {
    run.ended = true;
  }
  GetExitCodeProcess(processHandle.get(), &run.status);

  std::array<char, 512> chunk{};
  DWORD got = 0;
  while (
      ReadFile(outputRead.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
      got > 0) {
    run.output.append(chunk.data(), got);
  }
  PeekNamedPipe(inputRead.get(), nullptr, 0, nullptr, &run.inputLeft, nullptr);
  return run;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cout << "usage: rectangle_console_test PATH-TO-RECTANGLE.EXE" << std::endl;
    return 2;
  }
  const std::string program = argv[1];
  wintest::Checks checks;
  const wintest::ConsoleInputHandle buffer;
  if (!buffer.isOpen()) {
    std::cout << "FAILED: no console to write records into (run with a terminal on stderr)"
              << std::endl;
    return 1;
  }

  for (const Case& test : kCases) {
    const std::string where(test.name);
    if (!buffer.setMode(test.mode) || !buffer.flush() || !buffer.write(test.input)) {
      checks.that(false, where, "setting up the console");
      continue;
    }
    const DWORD before = buffer.mode();
    const Run run = runProgram(program);
    if (!run.started) {
      checks.that(false, where, "starting " + program);
      continue;
    }
    checks.that(run.ended, where, "the program ends on the key");
    checks.equal(where, "exit status", run.status, DWORD{0});
    checks.equal(where, "output", run.output, std::string(kReport));
    checks.equal(where, "bytes left in standard input", run.inputLeft,
                 static_cast<DWORD>(kStandardInput.size()));
    checks.equal(where, "console mode afterwards", buffer.mode(), before);
    checks.equal(where, "records left", buffer.pending(), test.left);
    INPUT_RECORD next{};
    if (test.left > 0 && buffer.peek(next)) {
      checks.equal(where, "first record left (virtual key)", next.Event.KeyEvent.wVirtualKeyCode,
                   test.next);
    }
  }
  return checks.exitCode();
}
