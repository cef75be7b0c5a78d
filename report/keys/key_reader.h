#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "report/keys/key_event.h"
#include "report/keys/terminal_decoder.h"

namespace report::keys {

// Where a terminal's bytes come from: the terminal device, a script in the tests, a fuzzer's
// input. The reader below decides when to wait and for how long; a source only waits, reads
// and tells the time.
class ByteSource {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait : std::uint8_t { kReady, kTimedOut, kFailed };

  // Until a byte can be read, or the deadline when there is one. Without one (between key
  // presses) it returns only when a byte came or the source failed.
  virtual Wait waitReadable(std::optional<Clock::time_point> deadline) = 0;
  // The bytes there now, at most into.size(): how many (0 when a signal came or another
  // reader took them), or none when the source failed (hung up, an error, the end).
  virtual std::optional<std::size_t> read(std::span<unsigned char> into) = 0;
  virtual Clock::time_point now() const = 0;
  // How often the process was continued: a wait that a stop made late must not count as
  // the escape wait running out.
  virtual std::uint32_t continues() const { return 0; }

 protected:
  ByteSource() = default;
  ByteSource(const ByteSource&) = default;
  ByteSource& operator=(const ByteSource&) = default;
  ~ByteSource() = default;
};

// What one read gives: a key press, or a sequence that was no key (a report, a mouse event).
struct Decoded {
  bool isKey = false;
  KeyEvent key;
};

// The one loop from a terminal's bytes to key presses: each byte fed to the decoder (again,
// when it begins the next key press), the escape wait inside a key press, and its expiry.
// It reads one byte at a time, so that whatever follows a key press stays for the next
// reader, but inside a paste as many as cannot reach past the paste's end.
class KeyReader {
 public:
  // How long ESC, or any unfinished key press, waits for its next byte.
  static constexpr std::chrono::milliseconds kEscapeWait{30};

  explicit KeyReader(TerminalDecoder decoder = TerminalDecoder()) : decoder_(decoder) {}

  // None when the source failed.
  std::optional<Decoded> next(ByteSource& source);

  // Between key presses, with nothing read ahead.
  bool idle() const { return decoder_.idle() && begin_ == end_; }
  // Bytes read and not yet fed: the start of the next key press.
  std::size_t inHand() const { return end_ - begin_; }

 private:
  bool refill(ByteSource& source);

  TerminalDecoder decoder_;
  std::array<unsigned char, TerminalDecoder::kLongestRead> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool filledLast_ = false;  // the last read filled what it asked for: more is likely there
};

}  // namespace report::keys
