// Prints the code of each key through the same console and key wait as the program, one
// decimal number a line: for tests, and for checking what a terminal sends.
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>

#include "report/key_wait.h"
#include "system_console.h"

namespace {

std::optional<unsigned> parseCount(int argc, char* argv[]) {
  if (argc == 1) {
    return 1;
  }
  if (argc != 2) {
    return std::nullopt;
  }
  const char* end = argv[1] + std::strlen(argv[1]);
  unsigned count = 0;
  const auto [stop, error] = std::from_chars(argv[1], end, count);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return count;
}

// The console claimed for the whole run, raw, taken once and given back once: between two
// keys the terminal stays raw, so a key typed early is neither echoed nor a signal. It also
// tells a wait that ended for want of a console from the key whose code is -1 (character
// 0xFF).
class ClaimedConsole final : public report::ConsoleInput {
 public:
  explicit ClaimedConsole(report::ConsoleInput& console) : console_(console) {
    there_ = console_.getMode(found_);
    claimed_ = there_ && console_.setMode(0);
  }
  ~ClaimedConsole() { giveBack(); }
  ClaimedConsole(const ClaimedConsole&) = delete;
  ClaimedConsole& operator=(const ClaimedConsole&) = delete;

  // Whether there was a terminal at all, and whether it was taken: one that hangs up while
  // it is being taken was there, and is lost as during a wait.
  bool there() const { return there_; }
  bool claimed() const { return claimed_; }
  bool lost() const { return lost_; }
  void giveBack() {
    if (claimed_) {
      console_.setMode(found_);
      claimed_ = false;
    }
  }

  bool getMode(report::ConsoleMode& mode) override {
    mode = found_;
    return claimed_;
  }
  bool setMode(report::ConsoleMode /*mode*/) override { return claimed_; }
  bool readRecord(report::InputRecord& record) override {
    lost_ = lost_ || !console_.readRecord(record);
    return !lost_;
  }

 private:
  report::ConsoleInput& console_;
  report::ConsoleMode found_ = 0;
  bool there_ = false;
  bool claimed_ = false;
  bool lost_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  const std::optional<unsigned> count = parseCount(argc, argv);
  if (!count) {
    std::cerr << "usage: keyprobe [COUNT]\n";
    return 2;
  }
  report::platform::SystemConsole console;
  ClaimedConsole claimed(console);
  if (!claimed.there()) {
    // The program's own wait returns at once here; a tool that shows codes would show none.
    std::cerr << "keyprobe: no terminal to read keys from\n";
    return 1;
  }
  if (!claimed.claimed()) {
    return 0;  // the terminal went away, or cannot be had in the foreground, as in a wait
  }
  report::KeyWait wait(claimed);
  for (unsigned i = 0; i < *count; ++i) {
    const int code = wait.waitForKey();
    if (claimed.lost()) {
      break;  // no console any more: the terminal closed
    }
    std::cout << code << std::endl;
    if (!std::cout) {
      claimed.giveBack();
      std::cerr << "keyprobe: cannot write to standard output\n";
      return 1;
    }
  }
  return 0;  // the terminal is given back on the way out, as far as it is still there
}
