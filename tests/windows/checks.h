#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iostream>
#include <string_view>

namespace wintest {

// A short list with its capacity fixed, so that case tables can be constexpr.
template <class T, std::size_t N>
struct List {
  std::array<T, N> items{};
  std::size_t size = 0;

  constexpr List(std::initializer_list<T> values) {
    for (const T& value : values) {
      items[size++] = value;
    }
  }
  constexpr const T* begin() const { return items.data(); }
  constexpr const T* end() const { return items.data() + size; }
};

// One console input record, as a test writes it into the console's input buffer.
struct Record {
  enum class Kind { keyDown, keyUp, mouse, focus };
  Kind kind = Kind::keyDown;
  WORD virtualKey = 0;
  char character = 0;
  DWORD controlKeyState = 0;
};

constexpr Record down(WORD virtualKey, char character = 0, DWORD state = 0) {
  return {Record::Kind::keyDown, virtualKey, character, state};
}
constexpr Record up(WORD virtualKey, char character = 0, DWORD state = 0) {
  return {Record::Kind::keyUp, virtualKey, character, state};
}
constexpr Record mouseWheel() {
  return {Record::Kind::mouse};
}
constexpr Record focusGained() {
  return {Record::Kind::focus};
}

inline INPUT_RECORD toInputRecord(const Record& record) {
  INPUT_RECORD input{};
  switch (record.kind) {
    case Record::Kind::keyDown:
    case Record::Kind::keyUp: {
      input.EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = input.Event.KeyEvent;
      key.bKeyDown = record.kind == Record::Kind::keyDown ? TRUE : FALSE;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = record.virtualKey;
      key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyA(record.virtualKey, MAPVK_VK_TO_VSC));
      key.uChar.AsciiChar = record.character;
      key.dwControlKeyState = record.controlKeyState;
      break;
    }
    case Record::Kind::mouse:
      // Read as a key record, this one would be F9 going down.
      input.EventType = MOUSE_EVENT;
      input.Event.MouseEvent.dwMousePosition = {3, 1};
      input.Event.MouseEvent.dwButtonState = static_cast<DWORD>(WHEEL_DELTA) << 16;
      input.Event.MouseEvent.dwEventFlags = MOUSE_WHEELED;
      break;
    case Record::Kind::focus:
      input.EventType = FOCUS_EVENT;
      input.Event.FocusEvent.bSetFocus = TRUE;
      break;
  }
  return input;
}

// The last line of a run that found nothing wrong. The drivers look for it, as a process that
// a console event ends may still have status 0.
inline constexpr std::string_view kAllPassed = "all passed";

// Collects the failed checks of a run and prints each as it happens, so that one run shows
// every broken case.
class Checks {
 public:
  template <class T>
  void equal(std::string_view where, std::string_view what, const T& got, const T& want) {
    if (!(got == want)) {
      fail(where, what) << ": got " << got << ", want " << want << std::endl;
    }
  }
  void that(bool ok, std::string_view where, std::string_view what) {
    if (!ok) {
      fail(where, what) << std::endl;
    }
  }
  int exitCode() const {
    if (failed_) {
      return 1;
    }
    std::cout << kAllPassed << std::endl;
    return 0;
  }

 private:
  std::ostream& fail(std::string_view where, std::string_view what) {
    failed_ = true;
    return std::cout << "FAILED " << where << ": " << what;
  }

  bool failed_ = false;
};

// Closes the handle it owns.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A second handle to the console input, for writing records into it and reading its mode
// from outside the code under test.
class ConsoleInputHandle {
 public:
  ConsoleInputHandle()
      : handle_(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {}
  ~ConsoleInputHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  ConsoleInputHandle(const ConsoleInputHandle&) = delete;
  ConsoleInputHandle& operator=(const ConsoleInputHandle&) = delete;

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  DWORD mode() const {
    DWORD mode = 0;
    GetConsoleMode(handle_, &mode);
    return mode;
  }
  bool setMode(DWORD mode) const { return SetConsoleMode(handle_, mode) != FALSE; }

  bool flush() const { return FlushConsoleInputBuffer(handle_) != FALSE; }

  // Adds the records to the buffer, in order.
  template <std::size_t N>
  bool write(const List<Record, N>& records) const {
    for (const Record& record : records) {
      const INPUT_RECORD input = toInputRecord(record);
      DWORD written = 0;
      if (!WriteConsoleInputA(handle_, &input, 1, &written) || written != 1) {
        return false;
      }
    }
    return true;
  }

  DWORD pending() const {
    DWORD count = 0;
    GetNumberOfConsoleInputEvents(handle_, &count);
    return count;
  }

  // The first record still in the buffer, left there.
  bool peek(INPUT_RECORD& record) const {
    DWORD count = 0;
    return PeekConsoleInputA(handle_, &record, 1, &count) && count == 1;
  }

 private:
  HANDLE handle_;
};

// Waits, up to a deadline, for the code under test to put the console in raw mode (0), as a
// wait does; false when it never did.
inline bool waitUntilRaw(const ConsoleInputHandle& buffer) {
  constexpr int kPollMs = 10;
  constexpr int kDeadlineMs = 5'000;
  for (int waited = 0; waited < kDeadlineMs; waited += kPollMs) {
    if (buffer.mode() == 0) {
      return true;
    }
    Sleep(kPollMs);
  }
  return false;
}

}  // namespace wintest
