// The console's take and give-back, with its control handler, over the real Win32 console.
// Wine does not deliver Ctrl+Break, so the handler is called as the system would call it, on
// a thread of its own.
#include <windows.h>

#include <array>
#include <atomic>
#include <iostream>
#include <string>
#include <string_view>

#include "checks.h"
#include "console_claim.h"
#include "report/key_wait.h"
#include "system_console.h"

namespace {

using report::platform::console_claim::onControlEvent;

constexpr DWORD kCooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

struct Event {
  std::string_view name;
  DWORD type;
};
constexpr std::array kEvents{
    Event{"Ctrl+C", CTRL_C_EVENT},          Event{"Ctrl+Break", CTRL_BREAK_EVENT},
    Event{"close", CTRL_CLOSE_EVENT},       Event{"logoff", CTRL_LOGOFF_EVENT},
    Event{"shutdown", CTRL_SHUTDOWN_EVENT},
};

// Removing a handler that is not installed fails, so a removal that works shows it was; it
// is installed again at once.
bool handlerInstalled() {
  if (!SetConsoleCtrlHandler(onControlEvent, FALSE)) {
    return false;
  }
  SetConsoleCtrlHandler(onControlEvent, TRUE);
  return true;
}

struct HandlerResult {
  BOOL returned = TRUE;
  DWORD modeAfter = 0;
};

struct HandlerCall {
  const wintest::ConsoleInputHandle& buffer;
  DWORD event;
  HandlerResult result;

  static DWORD WINAPI run(void* self) {
    auto& call = *static_cast<HandlerCall*>(self);
    call.result.returned = onControlEvent(call.event);
    call.result.modeAfter = call.buffer.mode();
    return 0;
  }
};

// Calls the handler on a thread of its own, as the system does, and waits for it.
HandlerResult raise(const wintest::ConsoleInputHandle& buffer, DWORD event) {
  HandlerCall call{buffer, event, {}};
  const wintest::OwnedHandle thread(CreateThread(nullptr, 0, HandlerCall::run, &call, 0, nullptr));
  WaitForSingleObject(thread.get(), INFINITE);
  return call.result;
}

// Each event on a taken console puts the found mode back, but not over a mode something else
// set meanwhile, and leaves the event to the default handling.
void eachEventPutsTheFoundModeBack(const wintest::ConsoleInputHandle& buffer,
                                   wintest::Checks& checks) {
  const report::platform::SystemConsole console;
  for (const Event& event : kEvents) {
    for (const DWORD changedTo : {DWORD{0}, DWORD{ENABLE_WINDOW_INPUT}}) {
      const std::string where =
          std::string(event.name) + ", console mode changed to " + std::to_string(changedTo);
      buffer.setMode(kCooked);
      DWORD found = 0;
      const HANDLE handle =
          CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      checks.that(report::platform::console_claim::take(handle, found), where,
                  "taking the console");
      checks.equal(where, "found mode", found, kCooked);
      checks.equal(where, "mode once taken", buffer.mode(), DWORD{0});
      checks.that(handlerInstalled(), where, "the handler is installed while taken");
      buffer.setMode(changedTo);
      const HandlerResult result = raise(buffer, event.type);
      checks.equal(where, "handler's answer (FALSE: on to the default handling)", result.returned,
                   BOOL{FALSE});
      const DWORD left = changedTo == 0 ? kCooked : changedTo;
      checks.equal(where, "mode when the handler returns", result.modeAfter, left);
      checks.that(report::platform::console_claim::giveBack(found), where,
                  "giving back after the event");
      checks.that(!handlerInstalled(), where, "the handler is removed when given back");
      checks.equal(where, "mode after the give-back", buffer.mode(), left);
      CloseHandle(handle);
    }
  }
}

// Outside the wait nothing is taken, and the handler changes nothing.
void eventsOutsideTheWaitChangeNothing(const wintest::ConsoleInputHandle& buffer,
                                       wintest::Checks& checks) {
  for (const Event& event : kEvents) {
    const std::string where = std::string(event.name) + " outside the wait";
    buffer.setMode(ENABLE_WINDOW_INPUT);
    checks.that(!handlerInstalled(), where, "no handler installed");
    const HandlerResult result = raise(buffer, event.type);
    checks.equal(where, "handler's answer", result.returned, BOOL{FALSE});
    checks.equal(where, "mode", result.modeAfter, DWORD{ENABLE_WINDOW_INPUT});
  }
}

// During a key wait: sees the console raw and the handler installed, raises the event, then
// types a key so that the wait ends.
struct DuringWait {
  const wintest::ConsoleInputHandle& buffer;
  DWORD event;
  bool sawRawMode = false;
  bool installed = false;
  HandlerResult result;
  bool typed = false;

  static DWORD WINAPI run(void* self) {
    auto& during = *static_cast<DuringWait*>(self);
    during.sawRawMode = wintest::waitUntilRaw(during.buffer);
    during.installed = handlerInstalled();
    if (during.event != 0) {
      during.result.returned = onControlEvent(during.event);
      during.result.modeAfter = during.buffer.mode();
    }
    during.typed = during.buffer.write(wintest::List<wintest::Record, 1>{wintest::down('Q', 'q')});
    return 0;
  }
};

void theWaitInstallsAndRemovesTheHandler(const wintest::ConsoleInputHandle& buffer,
                                         wintest::Checks& checks) {
  report::platform::SystemConsole console;
  for (const DWORD event : {DWORD{0}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}}) {
    const std::string where =
        event == 0 ? std::string("a key wait") : "a key wait with event " + std::to_string(event);
    buffer.setMode(kCooked);
    buffer.flush();
    DuringWait during{buffer, event, false, false, {}, false};
    const wintest::OwnedHandle thread(
        CreateThread(nullptr, 0, DuringWait::run, &during, 0, nullptr));
    const int code = report::KeyWait(console).waitForKey();
    WaitForSingleObject(thread.get(), INFINITE);
    checks.that(during.sawRawMode, where, "the console is raw during the wait");
    checks.that(during.installed, where, "the handler is installed during the wait");
    checks.that(during.typed, where, "typing the key");
    checks.equal(where, "code", code, int{'q'});
    if (event != 0) {
      checks.equal(where, "handler's answer", during.result.returned, BOOL{FALSE});
      checks.equal(where, "mode when the handler returns", during.result.modeAfter, kCooked);
    }
    checks.that(!handlerInstalled(), where, "the handler is removed after the wait");
    checks.equal(where, "mode after the wait", buffer.mode(), kCooked);
  }
}

// Another program in the same console sets its own mode while the wait holds it, then sends
// the key: the wait ends on the key and leaves that mode, with no event and with one.
struct OtherProgram {
  const wintest::ConsoleInputHandle& buffer;
  DWORD event;
  bool sawRawMode = false;
  DWORD set = 0;  // as the console reports it once set
  HandlerResult result;
  bool typed = false;

  static constexpr DWORD kMode = ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;

  static DWORD WINAPI run(void* self) {
    auto& other = *static_cast<OtherProgram*>(self);
    other.sawRawMode = wintest::waitUntilRaw(other.buffer);
    other.buffer.setMode(kMode);
    other.set = other.buffer.mode();
    if (other.event != 0) {
      other.result.returned = onControlEvent(other.event);
      other.result.modeAfter = other.buffer.mode();
    }
    other.typed = other.buffer.write(wintest::List<wintest::Record, 1>{wintest::down('Q', 'q')});
    return 0;
  }
};

void aModeSetByAnotherProgramStays(const wintest::ConsoleInputHandle& buffer,
                                   wintest::Checks& checks) {
  report::platform::SystemConsole console;
  for (const DWORD event : {DWORD{0}, DWORD{CTRL_BREAK_EVENT}}) {
    const std::string where = "another program's mode, event " + std::to_string(event);
    buffer.setMode(kCooked);
    buffer.flush();
    OtherProgram other{buffer, event, false, 0, {}, false};
    const wintest::OwnedHandle thread(
        CreateThread(nullptr, 0, OtherProgram::run, &other, 0, nullptr));
    const int code = report::KeyWait(console).waitForKey();
    WaitForSingleObject(thread.get(), INFINITE);
    checks.that(other.sawRawMode, where, "the console is raw during the wait");
    checks.that(other.typed, where, "typing the key");
    checks.equal(where, "code", code, int{'q'});
    checks.that(other.set != 0, where, "the other program's mode is set");
    if (event != 0) {
      checks.equal(where, "mode when the handler returns", other.result.modeAfter, other.set);
    }
    checks.that(!handlerInstalled(), where, "the handler is removed after the wait");
    checks.equal(where, "mode after the wait", buffer.mode(), other.set);
  }
}

// Events racing with the wait's own take and give-back never leave the console raw.
struct Hammer {
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};

  static DWORD WINAPI run(void* self) {
    auto& hammer = *static_cast<Hammer*>(self);
    while (!hammer.stop.load()) {
      onControlEvent(CTRL_BREAK_EVENT);
      hammer.calls.fetch_add(1);
    }
    return 0;
  }
};

void eventsRacingTheWaitLeaveTheFoundMode(const wintest::ConsoleInputHandle& buffer,
                                          wintest::Checks& checks) {
  constexpr int kRounds = 2'000;
  const std::string where = "events racing take and give-back";
  buffer.setMode(kCooked);
  const HANDLE handle =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  Hammer hammer;
  const wintest::OwnedHandle thread(CreateThread(nullptr, 0, Hammer::run, &hammer, 0, nullptr));
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    DWORD found = 0;
    if (!report::platform::console_claim::take(handle, found) || found != kCooked ||
        !report::platform::console_claim::giveBack(found) || buffer.mode() != kCooked) {
      ++failures;
    }
  }
  hammer.stop.store(true);
  WaitForSingleObject(thread.get(), INFINITE);
  CloseHandle(handle);
  checks.equal(where, "rounds that did not end in the found mode", failures, 0);
  checks.that(hammer.calls.load() > 0, where, "the handler ran");
  checks.that(!handlerInstalled(), where, "no handler left installed");
  checks.equal(where, "mode at the end", buffer.mode(), kCooked);
}

}  // namespace

int main() {
  const wintest::ConsoleInputHandle buffer;
  if (!buffer.isOpen()) {
    std::cout << "FAILED: no console (run with a terminal on stderr)" << std::endl;
    return 1;
  }
  wintest::Checks checks;
  eachEventPutsTheFoundModeBack(buffer, checks);
  eventsOutsideTheWaitChangeNothing(buffer, checks);
  theWaitInstallsAndRemovesTheHandler(buffer, checks);
  aModeSetByAnotherProgramStays(buffer, checks);
  eventsRacingTheWaitLeaveTheFoundMode(buffer, checks);
  return checks.exitCode();
}
